// The simulated radio: gateway peripherals that speak the gateway protocol, and the centrals
// that reach them. One radio per process, shared by every central and the control interface.
#include "../backend.h"

#include <ble/framing.h>
#include <ble/sim_control.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace blesim {
namespace {

using ble::Bytes;
using ble::CentralDelegate;
using ble::Characteristic;
using ble::ManagerState;
using ble::PeripheralId;
using ble::Service;
using ble::Uuid;

// The filters and the table compare parsed Uuid values, not text, so the upper case here matches a
// caller that writes the same identifier in lower case.
const char* const kGatewayService = "00000001-1E3C-FAD4-74E2-97A033F1BFAA";
const char* const kGatewayCharacteristic = "00000002-1e3c-fad4-74e2-97a033f1bfaa";
const char* const kFramedMark = "00000003-1e3c-fad4-74e2-97a033f1bfaa";
const char* const kDeviceInformation = "180A";
const char* const kManufacturerName = "2A29";
// A request whose selector is 110 gets the list of stored channels from answer(), unless a test
// has scripted a reply or silence for that selector.
constexpr int kAttachedChannelsSelector = 110;
constexpr int kRssi = -58;
// The system bus's default limit of replies one connection may await.
constexpr int kMaxPendingCalls = 128;

// Error texts worded as a platform stack words them.
const char* const kLinkLost = "The connection has timed out unexpectedly.";
const char* const kPoweredOff = "Bluetooth was powered off.";
const char* const kRemoved = "The peripheral is no longer in range.";
const char* const kNotConnected = "The peripheral is not connected.";
const char* const kLimitsExceeded =
    "org.freedesktop.DBus.Error.LimitsExceeded: The maximum number of pending replies per connection has been reached";
const char* const kRefused = "org.bluez.Error.NotPermitted: Write not permitted";
const char* const kRefusedDisconnect = "The peripheral has disconnected.";

// Where one central's callbacks go. A callback runs holding `mutex`, so a central destroyed
// on another thread waits for one in flight; the lock is recursive so a central can be
// destroyed from inside its own callback.
struct Gate {
    // Lock order is this mutex first, then the radio's `mutex_`: a callback runs holding the gate
    // and may call back into the radio. Code that holds `mutex_` must therefore not wait for a
    // gate.
    std::recursive_mutex mutex;
    // Cleared by the central's destructor. Callbacks still queued at that moment find it false and
    // return without a call.
    bool open = true;
    // Weak, so queued callbacks do not keep the delegate alive; post() locks it just for the
    // length of one call.
    std::weak_ptr<CentralDelegate> delegate;
};

// One row of the table that services() builds. The `gateway` flag decides whether setNotify() and
// write() accept the characteristic.
struct CharacteristicDef {
    Characteristic characteristic;
    bool gateway = false;  // write with response and notify; the others are read-only
};

struct ServiceDef {
    Service service;
    std::vector<CharacteristicDef> characteristics;
};

// A simulated peripheral. `link`, `notifying` and `joiner` belong to one connection and are
// cleared by unlink(); channels, scripted replies, recorded requests, `refusing` and `generation`
// outlive it.
struct Gateway {
    GatewaySpec look;  // how it appears on the air
    PeripheralId id;
    // Headers of 12 lines each, as addChannel() checks. channelHeader() and attachRecord() rely on
    // that length without testing it again.
    std::vector<std::vector<std::string>> channels;
    // Scripted answers by selector. setReply() and setSilent() keep a selector in at most one of
    // `replies` and `silent`.
    std::map<int, std::vector<std::string>> replies;
    std::set<int> silent;
    // Requests in order of arrival, kept until takeRequests() hands them over and empties the
    // list.
    std::vector<std::string> requests;
    std::uint64_t link = 0;  // the connected central, 0 for none
    bool notifying = false;
    bool refusing = false;  // serves another host
    ble::framing::Joiner joiner;  // the request being joined from its pieces
    unsigned generation = 0;  // bumped when services are modified: older handles go stale
};

// What the radio remembers of one central, from addCentral() to removeCentral(). An id without an
// entry gets no callbacks.
struct CentralEntry {
    std::shared_ptr<Gate> gate;
    bool scanning = false;
    // An empty filter lets every service through, see wanted().
    std::vector<Uuid> scanFilter;
    std::set<PeripheralId> reported;  // one report per peripheral per scan, as without duplicates
    int pendingWrites = 0;  // writes whose answer has not reached the central yet
};

// Puts line breaks between the lines and none after the last: "a", "b" becomes "a\nb". An empty
// list and a list of one empty line both give an empty text.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    // An empty text has no lines; without this test the loop would return one empty line. A
    // trailing break does count: "a\n" gives "a" and an empty line.
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A number at the start of a line, as the gateway's firmware reads one.
std::optional<long> leadingInt(const std::string& line) {
    // Skips blanks, takes an optional sign, then digits, and ignores what follows: "  -12abc"
    // gives -12, while "abc", "-" and a blank line give nothing.
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return std::nullopt;
    bool negative = false;
    // The increment steps past the sign whichever it is; `negative` is set just for a minus.
    if (line[i] == '+' || line[i] == '-') negative = line[i++] == '-';
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return std::nullopt;
    long v = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        // Tested before the multiplication, so the largest result is 100000000 * 10 + 9 =
        // 1000000009. That fits a 32-bit long, and also the int that answer() casts it to.
        if (v > 100000000) return std::nullopt;
        v = v * 10 + (line[i] - '0');
    }
    return negative ? -v : v;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Extends a 12-line header to the 14-line record a central receives. The push in addChannel() and
// the list in answer() both use it, so the two agree on the format.
std::vector<std::string> attachRecord(const std::vector<std::string>& header) {
    std::vector<std::string> lines = header;
    lines.push_back("6");
    lines.push_back("134");
    return lines;
}

// Two lower-case digits per byte, high half first: 0x1e gives "1e". services() uses the text to
// build handle ids.
std::string hexOf(const Uuid& uuid) {
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (const auto b : uuid.data()) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The public methods lock `mutex_`, apart from waitIdle(); the private ones expect it held. The
// mutex is not recursive, so a public method that locks it must not call another that does.
// Results reach centrals through post(), not from inside the call that caused them.
class Radio final : public Control, public std::enable_shared_from_this<Radio> {
public:
    Radio() : executor_(ble::detail::mainExecutor()) {}

    // --- Centrals -------------------------------------------------------------------------

    std::uint64_t addCentral(std::weak_ptr<CentralDelegate> delegate, std::shared_ptr<Gate>& gate) {
        gate = std::make_shared<Gate>();
        gate->delegate = std::move(delegate);
        std::lock_guard lock(mutex_);
        // Ids start at 1, which leaves 0 free to mean "no link", and are not reused, so a late
        // call with an old id cannot hit a newer central.
        const std::uint64_t id = ++lastCentral_;
        centrals_[id].gate = gate;
        // The entry must already be in the map, since post() looks up the gate there. The state is
        // captured now, under the lock, so a later change by setRadio() is queued behind it.
        post(id, [state = stateLocked()](CentralDelegate& d) { d.centralDidUpdateState(state); });
        return id;
    }

    // The central is gone: its links end without a word to anyone.
    void removeCentral(std::uint64_t central) {
        std::lock_guard lock(mutex_);
        // Without this a gateway would keep the id of a central that no longer exists, and
        // connect() would turn every other central away.
        for (auto& [name, g] : gateways_)
            if (g.link == central) unlink(g);
        centrals_.erase(central);
    }

    ManagerState state() {
        std::lock_guard lock(mutex_);
        return stateLocked();
    }

    void scan(std::uint64_t central, const std::vector<Uuid>& services) {
        std::lock_guard lock(mutex_);
        auto it = centrals_.find(central);
        if (it == centrals_.end()) return;
        if (!radioOn_) {
            ble::log("ble: scan ignored: the radio is off");
            return;
        }
        it->second.scanning = true;
        it->second.scanFilter = services;
        // Starting a scan again forgets earlier reports, so the gateways on the air are reported
        // once more. Those added later are reported by addGateway() while the scan runs.
        it->second.reported.clear();
        for (auto& [name, g] : gateways_) report(it->first, it->second, g);
    }

    void stopScan(std::uint64_t central) {
        std::lock_guard lock(mutex_);
        // Just the flag changes: reports already queued still arrive, and the next scan() replaces
        // the filter and the reported set.
        if (auto it = centrals_.find(central); it != centrals_.end()) it->second.scanning = false;
    }

    // Radio off: ignored, as a stack ignores calls made before it is powered on. Unknown
    // peripheral, or one linked to another central (a gateway takes one link): a failure.
    void connect(std::uint64_t central, const PeripheralId& peripheral) {
        std::lock_guard lock(mutex_);
        if (!radioOn_) {
            ble::log("ble: connect ignored: the radio is off");
            return;
        }
        Gateway* g = byId(peripheral);
        if (!g) {
            post(central, [peripheral](CentralDelegate& d) {
                d.didFailToConnectPeripheral(peripheral, "The specified device could not be found.");
            });
            return;
        }
        if (g->link != 0 && g->link != central) {
            post(central, [peripheral](CentralDelegate& d) {
                d.didFailToConnectPeripheral(peripheral, "The peripheral is connected to another central.");
            });
            return;
        }
        // The link exists from here on, before the callback has run. A central that is already
        // linked passes the test above too and hears of the connection again, its subscription
        // untouched.
        g->link = central;
        post(central, [peripheral](CentralDelegate& d) { d.didConnectPeripheral(peripheral); });
    }

    void cancel(std::uint64_t central, const PeripheralId& peripheral) {
        std::lock_guard lock(mutex_);
        Gateway* g = byId(peripheral);
        // A central can end its own link and no other; in any other case nothing happens and no
        // callback comes.
        if (!g || g->link != central) return;
        unlink(*g);
        // The empty error marks a disconnect the central asked for; lose() sends a text instead.
        post(central, [peripheral](CentralDelegate& d) { d.didDisconnectPeripheral(peripheral, ""); });
    }

    void discoverServices(std::uint64_t central, const PeripheralId& peripheral, const std::vector<Uuid>& filter) {
        std::lock_guard lock(mutex_);
        Gateway* g = byId(peripheral);
        if (!g || g->link != central) {
            post(central, [peripheral](CentralDelegate& d) {
                // No list at all means failure. An empty list, as sent below, means that no
                // service matched the filter.
                d.didDiscoverServices(peripheral, std::nullopt, kNotConnected);
            });
            return;
        }
        std::vector<Service> found;
        for (const auto& s : services(*g))
            if (wanted(filter, s.service.uuid)) found.push_back(s.service);
        post(central, [peripheral, found](CentralDelegate& d) { d.didDiscoverServices(peripheral, found, ""); });
    }

    void discoverCharacteristics(std::uint64_t central, const PeripheralId& peripheral, const Service& service,
                                 const std::vector<Uuid>& filter) {
        std::lock_guard lock(mutex_);
        Gateway* g = byId(peripheral);
        std::optional<std::vector<Characteristic>> found;
        std::string error;
        if (!g || g->link != central) {
            error = kNotConnected;
        } else {
            for (const auto& s : services(*g)) {
                // The id contains the gateway's generation, so a service discovered before
                // modifyServices() matches nothing here and ends in the error below.
                if (s.service.id != service.id) continue;
                // Creates the list once the service is known, so a valid service without a
                // matching characteristic yields an empty list and not an error.
                found.emplace();
                for (const auto& c : s.characteristics)
                    if (wanted(filter, c.characteristic.uuid)) found->push_back(c.characteristic);
            }
            if (!found) error = "The service is not valid.";
        }
        post(central, [peripheral, service, found, error](CentralDelegate& d) {
            d.didDiscoverCharacteristics(peripheral, service, found, error);
        });
    }

    void setNotify(std::uint64_t central, const PeripheralId& peripheral, const Characteristic& characteristic,
                   bool enabled) {
        std::lock_guard lock(mutex_);
        Gateway* g = byId(peripheral);
        std::string error;
        bool state = false;
        if (!g || g->link != central) {
            error = kNotConnected;
        } else if (const auto c = find(*g, characteristic.id); !c) {
            error = "The characteristic is not valid.";
        } else if (!c->gateway) {
            error = "The request is not supported.";
        } else {
            // From here on sendMessage() delivers. Messages produced while this is false are
            // dropped, not kept for a later subscriber.
            g->notifying = enabled;
            state = enabled;
        }
        // Success and failure share this callback; after a failure `state` is still false and
        // `error` says why.
        post(central, [peripheral, characteristic, state, error](CentralDelegate& d) {
            d.didUpdateNotificationState(peripheral, characteristic, state, error);
        });
    }

    void write(std::uint64_t central, const PeripheralId& peripheral, const Characteristic& characteristic,
               const Bytes& value, ble::WriteType type) {
        std::lock_guard lock(mutex_);
        Gateway* g = byId(peripheral);
        const auto c = g && g->link == central ? find(*g, characteristic.id) : std::nullopt;
        std::string error;
        if (!g || g->link != central)
            error = kNotConnected;
        else if (!c)
            error = "The characteristic is not valid.";
        else if (!c->gateway)
            error = "Writing is not permitted.";
        else if (type != ble::WriteType::WithResponse)
            error = "Writing without response is not permitted.";
        // Reached with a non-empty `error` in each case, since the chain above ends by rejecting
        // this write type. Such writes do not count towards the pending limit.
        if (type == ble::WriteType::WithoutResponse) {
            // No callback confirms a write without response, nor reports its failure.
            ble::log("ble: write without response dropped: " + error);
            return;
        }
        const auto entry = centrals_.find(central);
        // Up to 128 writes may await their answer; the 129th is refused. The refused one is not
        // counted, so its callback does not lower the count either.
        if (entry != centrals_.end() && entry->second.pendingWrites >= kMaxPendingCalls) {
            // The bus refuses the call itself: the value goes nowhere.
            post(central, [peripheral, characteristic](CentralDelegate& d) {
                d.didWriteValue(peripheral, characteristic, kLimitsExceeded);
            });
            return;
        }
        // An error found earlier keeps its own text; the refusal is reported just for a write that
        // would otherwise have succeeded.
        if (error.empty() && g->refusing) error = kRefused;
        // Writes that fail with an error count as well, because their answer is queued too. The
        // callback below takes the count back.
        if (entry != centrals_.end()) ++entry->second.pendingWrites;
        post(central, [this, central, peripheral, characteristic, error](CentralDelegate& d) {
            {
                // The lock covers the count alone and is released before the delegate is called,
                // because the delegate may call into the radio, which would lock `mutex_` again.
                // The entry is looked up afresh since the central may have been removed meanwhile.
                std::lock_guard lock(mutex_);
                if (const auto it = centrals_.find(central); it != centrals_.end()) --it->second.pendingWrites;
            }
            d.didWriteValue(peripheral, characteristic, error);
        });
        // A refusing gateway lets the link come up and ends it at the first write with response,
        // even one that failed for another reason. The write's answer is queued first, so the
        // central hears it before the disconnect.
        if (g && g->link == central && g->refusing) {
            lose(*g, kRefusedDisconnect);
            return;
        }
        if (!error.empty()) return;
        // The stack sends at most one attribute value; what is longer is lost.
        const std::string written(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(value.size(), ble::framing::kMaximumValue)));
        // Without framing the value is one whole request. The write's answer is already queued, so
        // the central gets it before the notifications that reply to the request.
        if (!g->look.framing) return take(*g, written);
        // A write longer than one packet arrives as a long write: pieces of MTU - 5 bytes at
        // their offsets, each handed over as it comes, as a peripheral under BlueZ sees them.
        const std::size_t mtu = linkMtu(*g);
        // With an MTU of 185, a value of 400 bytes is too long for one packet and is cut at 180:
        // pieces of 180, 180 and 40 bytes.
        const std::size_t piece = written.size() <= ble::framing::pieceLength(mtu) ? written.size() : mtu - 5;
        std::size_t offset = 0;
        // The test comes last so that an empty value still reaches the joiner once.
        do {
            const std::string part = written.substr(offset, piece);
            offset += part.size();
            // The joiner returns a request when a piece completes it; until then the pieces stay
            // in it, across several writes if need be.
            if (auto request = g->joiner.add(part)) take(*g, *request);
        } while (offset < written.size());
    }

    // --- Control --------------------------------------------------------------------------

    void setRadio(bool on) override {
        std::lock_guard lock(mutex_);
        // Setting the state it already has produces no callbacks.
        if (on == radioOn_) return;
        radioOn_ = on;
        for (auto& [id, c] : centrals_) {
            if (!on) c.scanning = false;  // a scan does not survive power loss
            // Each central's new state is queued ahead of the disconnects below, so a linked
            // central learns that the radio is off before it learns that its link is gone.
            post(id, [state = stateLocked()](CentralDelegate& d) { d.centralDidUpdateState(state); });
        }
        if (!on)
            for (auto& [name, g] : gateways_) lose(g, kPoweredOff);
    }

    bool radioOn() override {
        std::lock_guard lock(mutex_);
        return radioOn_;
    }

    bool addGateway(const GatewaySpec& gateway) override {
        std::lock_guard lock(mutex_);
        // A name already in use leaves the existing gateway as it is.
        if (gateways_.count(gateway.name)) return false;
        Gateway& g = gateways_[gateway.name];
        g.look = gateway;
        // reset() does not restart the counter, so a gateway added again under the same name gets
        // a new id and old ids stay unknown.
        g.id = "sim-peripheral-" + std::to_string(++lastPeripheral_);
        for (auto& [id, c] : centrals_)
            if (c.scanning) report(id, c, g);
        return true;
    }

    bool addChannel(const std::string& gateway, const std::vector<std::string>& header) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        if (!g || header.size() != 12) return false;
        g->channels.push_back(header);
        // The result is ignored on purpose of the return value: the channel is stored either way,
        // and a central that was not subscribed finds it in the attached list later.
        sendMessage(*g, join(attachRecord(header)));
        return true;
    }

    std::optional<std::vector<std::string>> channelHeader(const std::string& gateway, int serial, int hubPort,
                                                          int channel, int channelClass) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        if (!g) return std::nullopt;
        // Compares the first four lines as numbers. A line that does not start with one matches
        // nothing, and of several equal headers the one added first is returned.
        for (const auto& h : g->channels)
            if (leadingInt(h[0]) == serial && leadingInt(h[1]) == hubPort && leadingInt(h[2]) == channel &&
                leadingInt(h[3]) == channelClass)
                return h;
        return std::nullopt;
    }

    bool setReply(const std::string& gateway, int selector, const std::vector<std::string>& lines) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        if (!g) return false;
        // answer() looks at `silent` first, so a selector left there would hide the new reply.
        g->silent.erase(selector);
        g->replies[selector] = lines;
        return true;
    }

    bool setSilent(const std::string& gateway, int selector) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        if (!g) return false;
        g->replies.erase(selector);
        g->silent.insert(selector);
        return true;
    }

    bool send(const std::string& gateway, const std::vector<std::string>& lines) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        // False if the gateway is unknown, has no link, or its central has not subscribed.
        return g && sendMessage(*g, join(lines));
    }

    bool drop(const std::string& gateway) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        return g && lose(*g, kLinkLost);
    }

    bool refuseHost(const std::string& gateway, bool refuse) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        if (!g) return false;
        // An existing link stays up; the change shows at the next write with response.
        g->refusing = refuse;
        return true;
    }

    bool modifyServices(const std::string& gateway) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        if (!g || g->link == 0) return false;
        // The old handles are invalidated, and their subscription with them.
        ++g->generation;
        g->notifying = false;
        post(g->link, [id = g->id](CentralDelegate& d) { d.didModifyServices(id); });
        return true;
    }

    std::vector<std::string> takeRequests(const std::string& gateway) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        if (!g) return {};
        return std::exchange(g->requests, {});
    }

    bool connected(const std::string& gateway) override {
        std::lock_guard lock(mutex_);
        Gateway* g = byName(gateway);
        return g && g->link != 0;
    }

    bool hasGateway(const std::string& gateway) override {
        std::lock_guard lock(mutex_);
        return byName(gateway) != nullptr;
    }

    // Takes no lock: the queued answer to a write needs `mutex_`, so waiting while holding it
    // would never end.
    void waitIdle() override { executor_->waitIdle(); }

    void reset() override {
        std::lock_guard lock(mutex_);
        // Links are ended while the gateways still exist, so their centrals hear of the loss.
        // Centrals stay registered and running scans go on, reporting gateways added afterwards.
        for (auto& [name, g] : gateways_) lose(g, kRemoved);
        gateways_.clear();
        for (auto& [id, c] : centrals_) c.reported.clear();
        if (!radioOn_) {
            radioOn_ = true;
            for (auto& [id, c] : centrals_)
                post(id, [](CentralDelegate& d) { d.centralDidUpdateState(ManagerState::PoweredOn); });
        }
    }

private:
    // Everything below runs with mutex_ held.

    ManagerState stateLocked() const { return radioOn_ ? ManagerState::PoweredOn : ManagerState::PoweredOff; }

    // Queues a callback for `central`. Posting under the lock keeps callbacks in the order of
    // the radio's own events; the call itself runs later, on the executor, without the lock.
    void post(std::uint64_t central, std::function<void(CentralDelegate&)> call) {
        const auto it = centrals_.find(central);
        if (it == centrals_.end()) return;
        // Holds the gate itself and not the map entry, which may be erased before the call runs.
        // This also keeps the mutex alive when a callback destroys its own central.
        executor_->post([gate = it->second.gate, call = std::move(call)] {
            // Held for the whole call, which is what makes a destructor on another thread wait.
            std::lock_guard hold(gate->mutex);
            if (!gate->open) return;
            const auto delegate = gate->delegate.lock();
            if (!delegate) return;
            // An exception from the delegate ends here and is logged, so it does not reach the
            // executor.
            try {
                call(*delegate);
            } catch (const std::exception& e) {
                ble::log(std::string("ble: a delegate callback failed: ") + e.what());
            } catch (...) {
                ble::log("ble: a delegate callback failed");
            }
        });
    }

    void report(std::uint64_t central, CentralEntry& c, const Gateway& g) {
        // The filter is tested against the gateway service even if the characteristic sits in
        // another one. The insert runs only after the filter has passed, so a gateway that was
        // filtered out is not marked as reported.
        if (!wanted(c.scanFilter, Uuid::fromString(kGatewayService)) || !c.reported.insert(g.id).second) return;
        ble::Advertisement ad;
        ad.localName = g.look.localName;
        if (!g.look.manufacturerData.empty()) ad.manufacturerData = Bytes(g.look.manufacturerData.begin(), g.look.manufacturerData.end());
        post(central, [id = g.id, name = g.look.name, ad](CentralDelegate& d) {
            d.didDiscoverPeripheral(id, name, ad, kRssi);
        });
    }

    // Tells nobody; cancel() and lose() queue their own callback. The joiner is reset so that half
    // a request from this link is not joined to the first piece of the next.
    static void unlink(Gateway& g) {
        g.link = 0;
        g.notifying = false;
        g.joiner.reset();
    }

    static std::size_t linkMtu(const Gateway& g) {
        // Raises a smaller MTU to the minimum. The comparison is made as int, before the cast, so
        // a negative value also ends at the minimum and not at a huge size.
        return static_cast<std::size_t>(std::max<int>(g.look.mtu, ble::framing::kMinimumMtu));
    }

    // One whole request: recorded, then answered.
    void take(Gateway& g, const std::string& request) {
        // Recorded before it is answered, so requests to a silent selector, or from a central that
        // has not subscribed, show up in takeRequests() as well.
        g.requests.push_back(request);
        for (const auto& message : answer(g, request)) sendMessage(g, message);
    }

    // One message of the gateway: in pieces when it frames, else whole.
    bool sendMessage(Gateway& g, const std::string& message) {
        if (g.link == 0 || !g.notifying) return false;
        if (!g.look.framing) return notify(g, message);
        // Framed messages are cut to the link's MTU here; unframed ones go to notify() whole,
        // which clips them.
        for (const auto& piece : ble::framing::cut(message, linkMtu(g))) notify(g, piece);
        return true;
    }

    // The link ends without the central asking: it hears of it with `error`.
    bool lose(Gateway& g, const std::string& error) {
        if (g.link == 0) return false;
        // Copied first, because unlink() sets `link` to 0 and the callback still has to find its
        // central.
        const std::uint64_t central = g.link;
        unlink(g);
        post(central, [id = g.id, error](CentralDelegate& d) { d.didDisconnectPeripheral(id, error); });
        return true;
    }

    // One notification from the gateway characteristic; only a subscribed central hears it,
    // and hears no more than MTU - 3 bytes of it.
    bool notify(Gateway& g, const std::string& message) {
        if (g.link == 0 || !g.notifying) return false;
        // With an MTU of 185 a message of 200 bytes arrives as its first 182; the rest is not
        // sent.
        const std::string carried = message.substr(0, ble::framing::pieceLength(linkMtu(g)));
        // The characteristic is looked up now, so the callback carries the id of the current
        // generation.
        post(g.link, [id = g.id, characteristic = gatewayCharacteristic(g), value = bytesOf(carried)](CentralDelegate& d) {
            d.didUpdateValue(id, characteristic, value, "");
        });
        return true;
    }

    // The messages the gateway answers a request with, in order.
    static std::vector<std::string> answer(const Gateway& g, const std::string& request) {
        const auto lines = splitLines(request);
        // The selector is the fourteenth line. A shorter request, or one whose line does not start
        // with a number, gets the plain acknowledgement at the end.
        const std::optional<long> selector = lines.size() >= 14 ? leadingInt(lines[13]) : std::nullopt;
        if (selector) {
            const int s = static_cast<int>(*selector);
            // Silence comes first, then a scripted reply, and the built-in list last, so a script
            // can replace the list. A scripted reply is sent alone, without the acknowledgement.
            if (g.silent.count(s)) return {};
            if (const auto it = g.replies.find(s); it != g.replies.end()) return {join(it->second)};
            if (s == kAttachedChannelsSelector) {
                // A heading, then 14 lines per channel: two channels make 1 + 28 = 29 lines,
                // joined into one message that follows the acknowledgement.
                std::vector<std::string> list{"SENDING ATTACHED PHIDGETS"};
                for (const auto& h : g.channels) {
                    const auto record = attachRecord(h);
                    list.insert(list.end(), record.begin(), record.end());
                }
                return {"0 responding", join(list)};
            }
        }
        return {"0 responding"};
    }

    // The gateway's GATT table: Device Information first, so that a caller has to pick the
    // gateway characteristic by its UUID.
    std::vector<ServiceDef> services(const Gateway& g) const {
        // Ids look like "sim-peripheral-1/0/service/" plus the hex digits. The table is rebuilt on
        // each call, and equal ids come out as long as the generation is unchanged.
        const std::string prefix = g.id + "/" + std::to_string(g.generation);
        auto serviceDef = [&](const Uuid& uuid) {
            return ServiceDef{Service{prefix + "/service/" + hexOf(uuid), uuid}, {}};
        };
        const auto mtu = static_cast<std::uint16_t>(linkMtu(g));
        auto characteristicDef = [&](const Uuid& uuid, bool gateway) {
            return CharacteristicDef{Characteristic{prefix + "/characteristic/" + hexOf(uuid), uuid, mtu}, gateway};
        };
        const Uuid gatewayService = Uuid::fromString(kGatewayService);
        // The service that carries the gateway characteristic; the specification may name another
        // than the gateway service.
        Uuid carrier = Uuid::fromString(g.look.characteristicService);
        if (carrier.empty()) carrier = gatewayService;

        std::vector<ServiceDef> table{serviceDef(Uuid::fromString(kDeviceInformation))};
        table.back().characteristics.push_back(characteristicDef(Uuid::fromString(kManufacturerName), false));
        // When another service is the carrier, the gateway service is still listed, but with no
        // characteristics.
        if (carrier != gatewayService) table.push_back(serviceDef(gatewayService));
        // The carrier may be Device Information, which is in the table already; it then gains the
        // characteristic and is not listed twice. In the usual case, with the gateway service as
        // carrier, nothing is found and it is appended below.
        auto it = std::find_if(table.begin(), table.end(), [&](const ServiceDef& s) { return s.service.uuid == carrier; });
        if (it == table.end()) it = table.insert(table.end(), serviceDef(carrier));
        it->characteristics.push_back(characteristicDef(Uuid::fromString(kGatewayCharacteristic), true));
        // Present just on gateways that frame their messages, in the same service as the gateway
        // characteristic.
        if (g.look.framing) it->characteristics.push_back(characteristicDef(Uuid::fromString(kFramedMark), false));
        return table;
    }

    // Returns a copy, since the table it searches is a temporary. An id from an earlier generation
    // or another gateway finds nothing.
    std::optional<CharacteristicDef> find(const Gateway& g, const std::string& characteristicId) const {
        for (const auto& s : services(g))
            for (const auto& c : s.characteristics)
                if (c.characteristic.id == characteristicId) return c;
        return std::nullopt;
    }

    Characteristic gatewayCharacteristic(const Gateway& g) const {
        for (const auto& s : services(g))
            for (const auto& c : s.characteristics)
                if (c.gateway) return c.characteristic;
        return {};
    }

    static bool wanted(const std::vector<Uuid>& filter, const Uuid& uuid) {
        return filter.empty() || std::find(filter.begin(), filter.end(), uuid) != filter.end();
    }

    // The pointer leads into the map and holds only while `mutex_` is held, because reset() clears
    // the map.
    Gateway* byName(const std::string& name) {
        const auto it = gateways_.find(name);
        return it == gateways_.end() ? nullptr : &it->second;
    }

    Gateway* byId(const PeripheralId& id) {
        for (auto& [name, g] : gateways_)
            if (g.id == id) return &g;
        return nullptr;
    }

    const std::shared_ptr<ble::SerialExecutor> executor_;
    std::mutex mutex_;
    bool radioOn_ = true;
    std::map<std::string, Gateway> gateways_;
    std::map<std::uint64_t, CentralEntry> centrals_;
    std::uint64_t lastCentral_ = 0;
    std::uint64_t lastPeripheral_ = 0;
};

// Built at the first call; initialization of a local static is thread-safe, so centrals and the
// control interface get the same radio.
std::shared_ptr<Radio> radio() {
    static const std::shared_ptr<Radio> instance = std::make_shared<Radio>();
    return instance;
}

// A central of the simulated radio. It keeps the radio alive, so that a central released
// late (at unload, at exit) still finds it.
class SimCentral final : public ble::Central {
public:
    explicit SimCentral(std::weak_ptr<CentralDelegate> delegate) : radio_(radio()) {
        // addCentral() creates the gate and returns the id that identifies this central in its
        // later calls.
        id_ = radio_->addCentral(std::move(delegate), gate_);
    }

    ~SimCentral() override {
        {
            // If the destructor runs inside the central's own callback, this thread already holds
            // the recursive mutex and passes straight through.
            std::lock_guard hold(gate_->mutex);  // waits for a callback running elsewhere
            gate_->open = false;
        }
        // Called once the gate is closed, so no further callback starts. It ends the links of this
        // central and forgets its entry.
        radio_->removeCentral(id_);
    }

    ManagerState state() const override { return radio_->state(); }
    std::string unavailableReason() const override {
        return radio_->state() == ManagerState::PoweredOff ? "the Bluetooth adapter is off" : "";
    }
    void scanForPeripherals(const std::vector<Uuid>& services) override { radio_->scan(id_, services); }
    void stopScan() override { radio_->stopScan(id_); }
    void connect(const PeripheralId& p) override { radio_->connect(id_, p); }
    void cancelConnection(const PeripheralId& p) override { radio_->cancel(id_, p); }
    void discoverServices(const PeripheralId& p, const std::vector<Uuid>& services) override {
        radio_->discoverServices(id_, p, services);
    }
    void discoverCharacteristics(const PeripheralId& p, const Service& service,
                                 const std::vector<Uuid>& characteristics) override {
        radio_->discoverCharacteristics(id_, p, service, characteristics);
    }
    void setNotifyValue(const PeripheralId& p, const Characteristic& c, bool enabled) override {
        radio_->setNotify(id_, p, c, enabled);
    }
    void writeValue(const PeripheralId& p, const Characteristic& c, const Bytes& value, ble::WriteType type) override {
        radio_->write(id_, p, c, value, type);
    }

private:
    std::shared_ptr<Radio> radio_;
    std::shared_ptr<Gate> gate_;
    std::uint64_t id_ = 0;
};

}  // namespace

Control& control() { return *radio(); }

}  // namespace blesim

namespace ble::detail {

// The central registers itself while being constructed, so the first state callback is already
// queued when this returns.
std::unique_ptr<Central> createSimCentral(std::weak_ptr<CentralDelegate> delegate) {
    return std::make_unique<blesim::SimCentral>(std::move(delegate));
}

}  // namespace ble::detail
