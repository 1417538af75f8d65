#include "remote/bluetooth_manager.h"

#include "host/supp_func.h"
#include "remote/transport_callbacks.h"
#include "remote/uuid_text.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>
#include <utility>

namespace {

ble::SerialExecutor& queue() { return ble::SerialExecutor::main(); }

// Advertised bytes as the platform log shows data: "<0102abcd 0e>".
std::string describeData(const std::optional<ble::Bytes>& data) {
    if (!data) return "(null)";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "<";
    for (std::size_t i = 0; i < data->size(); ++i) {
        if (i && i % 4 == 0) text += ' ';
        text += kDigits[(*data)[i] >> 4];
        text += kDigits[(*data)[i] & 0x0f];
    }
    return text + ">";
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A message's text, or nothing when its bytes are not UTF-8 (such a message is no message
// of the protocol).
std::optional<std::string> utf8Text(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char c = bytes[i];
        std::size_t extra = 0;
        unsigned min = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1, min = 0x80, cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2, min = 0x800, cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + extra >= n) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (bytes[i + k] & 0x3f);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
        i += extra + 1;
    }
    return std::string(text);
}

}  // namespace

std::shared_ptr<BluetoothManager> BluetoothManager::create(const std::string& deviceName, ReplyRule isReply) {
    return std::shared_ptr<BluetoothManager>(new BluetoothManager(deviceName, isReply));
}

BluetoothManager::BluetoothManager(std::string deviceName, ReplyRule isReply)
    : connectionName_(std::move(deviceName)), isReply_(isReply) {}

BluetoothManager::~BluetoothManager() = default;

void BluetoothManager::onQueue(void (*work)(BluetoothManager&)) {
    queue().post([weak = weak_from_this(), work] {
        if (auto self = weak.lock()) work(*self);
    });
}

std::string BluetoothManager::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void BluetoothManager::setLastError(const std::string& text) {
    std::lock_guard lock(mutex_);
    lastError_ = text;
}

// ---- Calls from the calculation thread ----

BluetoothManager::ConnectOutcome BluetoothManager::connectOutcome() {
    auto semaphore = std::make_shared<orvanta::Semaphore>();
    {
        std::lock_guard lock(mutex_);
        connectSemaphore_ = semaphore;
        connectEnd_.reset();
    }
    userInitiatedConnect_ = true;
    queue().post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Creating the central reports the radio's state, which starts the scan.
        self->centralManager_ = ble::Central::create(self);
    });
    if (semaphore->wait_for(kConnectTimeout)) {
        std::optional<ConnectOutcome> early;
        {
            std::lock_guard lock(mutex_);
            early = connectEnd_;
        }
        if (early) return *early;
        orvanta::clock().sleep_for(kPauseAfterConnect);
        return connected_ ? ConnectOutcome::Connected : ConnectOutcome::LinkLost;
    }
    ble::log("Connection Timeout");
    onQueue([](BluetoothManager& self) {
        self.disconnect();
        if (self.centralManager_) self.centralManager_->stopScan();
    });
    return ConnectOutcome::TimedOut;
}

void BluetoothManager::connectEnded(ConnectOutcome outcome) {
    std::shared_ptr<orvanta::Semaphore> semaphore;
    {
        std::lock_guard lock(mutex_);
        if (!connectSemaphore_ || connectEnd_) return;
        connectEnd_ = outcome;
        semaphore = connectSemaphore_;
    }
    semaphore->signal();
}

std::string BluetoothManager::unavailableReason() const {
    std::lock_guard lock(mutex_);
    return unavailableReason_;
}

void BluetoothManager::disconnect() {
    failPending(Failure::LinkLost, "the connection was closed");
    // A connect still waiting ends now, as a lost link.
    connectEnded(ConnectOutcome::LinkLost);
    if (!connected_.exchange(false)) return;
    connecting_ = false;
    onQueue([](BluetoothManager& self) {
        if (self.centralManager_ && !self.peripheral_.empty()) self.centralManager_->cancelConnection(self.peripheral_);
    });
}

bool BluetoothManager::isRefusal(const std::string& writeError) {
    // BlueZ names the ATT error "org.bluez.Error.NotPermitted"; other stacks word it
    // "... not permitted".
    std::string lower = writeError;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("notpermitted") != std::string::npos || lower.find("not permitted") != std::string::npos;
}

BluetoothManager::Exchange BluetoothManager::exchange(const std::string& message) {
    // A gateway that does not frame would get the first 512 bytes and act on them; one that
    // frames takes messages up to the limit both sides share.
    if (message.size() > (framed_ ? ble::framing::kMessageLimit : ble::framing::kMaximumValue))
        return {Failure::TooLong, {}, {}};
    if (!connected_) return {Failure::LinkLost, {}, "not connected"};
    auto pending = std::make_shared<PendingReply>();
    {
        std::lock_guard lock(mutex_);
        response_.clear();
        pending_ = pending;
    }
    Outgoing out;
    out.pending = pending;
    // Each piece is one plain write: a long write would reach the gateway cut at places only
    // the stack knows.
    out.pieces = framed_ ? ble::framing::cut(message, mtu_) : std::vector<std::string>{message};
    queue().post([weak = weak_from_this(), out = std::move(out)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->outgoing_.push_back(std::move(out));
        self->writeNext();
    });
    // Every confirmed piece starts the time-out again, so it runs from the last piece's
    // confirmation; a stack that confirms nothing for that long ends the request too.
    for (;;) {
        const bool woken = pending->semaphore.wait_for(kReplyTimeout);
        std::lock_guard lock(mutex_);
        Exchange done;
        if (pending->reply) {
            done.reply = *pending->reply;
            if (pending->cut) done.failure = Failure::Cut;
        } else if (pending->failure != Failure::None) {
            done.failure = pending->failure;
            done.detail = pending->detail;
        } else if (!woken) {
            done.failure = Failure::TimedOut;
        } else {
            continue;  // a piece was confirmed
        }
        pending->ended = true;
        if (pending_ == pending) pending_.reset();
        // A reply names no request: one that ended without its reply could be answered late,
        // in the next request's wait; and a message abandoned part-written (a piece refused, or
        // one the stack still holds) would be joined to the next one by the gateway. Either
        // way the link is closed.
        if (done.failure == Failure::TimedOut || done.failure == Failure::WriteRefused) abandonLink();
        return done;
    }
}

void BluetoothManager::failPending(Failure failure, const std::string& detail) {
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->reply || pending_->failure != Failure::None) return;
    pending_->failure = failure;
    pending_->detail = detail;
    pending_->semaphore.signal();
}

void BluetoothManager::writeNext() {
    while (!writing_ && !outgoing_.empty()) {
        Outgoing& out = outgoing_.front();
        bool ended = false;
        {
            std::lock_guard lock(mutex_);
            ended = out.pending->ended || out.pending->reply || out.pending->failure != Failure::None;
        }
        if (ended || out.next >= out.pieces.size() || !centralManager_ || !writableCharacteristic_) {
            outgoing_.pop_front();
            continue;
        }
        const std::string& piece = out.pieces[out.next];
        writing_ = true;
        centralManager_->writeValue(peripheral_, *writableCharacteristic_, ble::Bytes(piece.begin(), piece.end()),
                                    ble::WriteType::WithResponse);
    }
}

// ---- Delegate (on the executor) ----

void BluetoothManager::centralDidUpdateState(ble::ManagerState state) {
    if (state != ble::ManagerState::PoweredOn) {
        setLastError("Bluetooth is not ready");
        // A radio that is off, missing or forbidden will not find the gateway: a waiting
        // connect ends now rather than after its time-out. An unknown or resetting radio
        // may still come up.
        const bool final = state == ble::ManagerState::PoweredOff || state == ble::ManagerState::Unsupported ||
                           state == ble::ManagerState::Unauthorized;
        if (final && userInitiatedConnect_.exchange(false)) {
            std::string reason = centralManager_ ? centralManager_->unavailableReason() : std::string();
            if (reason.empty()) {
                reason = state == ble::ManagerState::PoweredOff     ? "Bluetooth is off"
                         : state == ble::ManagerState::Unauthorized ? "the plug-in may not use Bluetooth"
                                                                    : "this machine has no usable Bluetooth";
            }
            {
                std::lock_guard lock(mutex_);
                unavailableReason_ = reason;
            }
            ble::log("Bluetooth unavailable: " + reason);
            connectEnded(ConnectOutcome::Unavailable);
        }
        return;
    }
    if (!userInitiatedConnect_.exchange(false) || !centralManager_) return;
    // Not filtered by the gateway service: a gateway is found by its name, and not every
    // gateway advertises the service.
    centralManager_->scanForPeripherals({});
}

void BluetoothManager::didDiscoverPeripheral(const ble::PeripheralId& peripheral, const std::string& name,
                                             const ble::Advertisement& advertisement, int) {
    ble::log(name.empty() ? "(null)" : name);
    ble::log("Local: name: " + advertisement.localName.value_or("(null)"));
    ble::log("Manufact. Data: " + describeData(advertisement.manufacturerData));
    const bool byName = !name.empty() && name == connectionName_;
    const bool byLocalName = advertisement.localName && *advertisement.localName == connectionName_;
    if (!byName && !byLocalName) return;
    if (!centralManager_) return;
    ble::log("Peripheral Discovered");
    peripheral_ = peripheral;
    centralManager_->connect(peripheral);
    centralManager_->stopScan();
}

void BluetoothManager::didConnectPeripheral(const ble::PeripheralId& peripheral) {
    if (connecting_.exchange(true)) return;
    ble::log("Peripheral Connected");
    if (centralManager_) centralManager_->discoverServices(peripheral, {});
}

void BluetoothManager::didFailToConnectPeripheral(const ble::PeripheralId&, const std::string& error) {
    // The scan has stopped, so nothing else would end the waiting connect before its time-out.
    setLastError(error.empty() ? "no reason given" : error);
    connectEnded(ConnectOutcome::StackFailed);
}

void BluetoothManager::didDiscoverServices(const ble::PeripheralId& peripheral,
                                           const std::optional<std::vector<ble::Service>>& services,
                                           const std::string&) {
    if (!services) {
        setLastError("Could not discover services");
        return;
    }
    ble::log("Services Discovered");
    for (const auto& service : *services) {
        ble::log("Service ID: " + upper(representativeString(service.uuid)));
        if (centralManager_) centralManager_->discoverCharacteristics(peripheral, service, {});
    }
}

void BluetoothManager::didDiscoverCharacteristics(const ble::PeripheralId& peripheral, const ble::Service&,
                                                  const std::optional<std::vector<ble::Characteristic>>& characteristics,
                                                  const std::string&) {
    if (!characteristics) {
        setLastError("Could not connect to the device");
        return;
    }
    // Whatever service carries it, the gateway characteristic is the link; a framing gateway
    // offers its mark beside it.
    const bool framed = std::any_of(characteristics->begin(), characteristics->end(), [](const auto& c) {
        return representativeString(c.uuid) == gateway_uuid::kFramedMark;
    });
    for (const auto& characteristic : *characteristics) {
        if (representativeString(characteristic.uuid) != kCharacteristicUuid) continue;
        ble::log("Characteristic Discovered");
        writableCharacteristic_ = characteristic;
        framed_ = framed;
        mtu_ = characteristic.mtu;
        joiner_.reset();
        if (centralManager_) centralManager_->setNotifyValue(peripheral, characteristic, true);
        // Usable before the waiting connect wakes, so that a disconnect right after it acts.
        connected_ = true;
        std::shared_ptr<orvanta::Semaphore> semaphore;
        {
            std::lock_guard lock(mutex_);
            semaphore = connectSemaphore_;
        }
        if (semaphore) semaphore->signal();
        ble::log("Connected");
    }
}

void BluetoothManager::didUpdateNotificationState(const ble::PeripheralId&, const ble::Characteristic&, bool,
                                                  const std::string&) {}

void BluetoothManager::didUpdateValue(const ble::PeripheralId&, const ble::Characteristic&,
                                      const std::optional<ble::Bytes>& value, const std::string&) {
    if (!value) return;
    std::optional<std::string> message;
    bool cut = false;
    if (framed_) {
        message = joiner_.add(std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
        if (joiner_.overflowed()) ble::log("A message too long to hold was dropped");
        if (!message) return;  // a piece of a message still coming
    } else {
        message.emplace(value->begin(), value->end());
        // The stack cuts what does not fit one notification, silently: a message that fills
        // one is taken as cut (one that fits exactly cannot be told apart).
        cut = message->size() >= ble::framing::pieceLength(mtu_);
    }
    ble::log("Message Received");
    if (cut) ble::log("A message filled the link's notification and is taken as cut: the gateway does not frame");
    // A cut message may end inside a character: it is judged by its lines, not its encoding.
    const std::optional<std::string> text = cut ? std::optional<std::string>(*message) : utf8Text(*message);
    const bool reply = text && isReply_ && isReply_(*text);
    {
        std::lock_guard lock(mutex_);
        response_ = text.value_or("");
        if (reply && pending_ && !pending_->reply && pending_->failure == Failure::None) {
            pending_->reply = *text;
            pending_->cut = cut;
            pending_->semaphore.signal();
        }
    }
    if (!text) return;
    TransportCallbacks::sharedInstance().messageReceived(*text, connectionName_, cut);
    ble::log("Received: " + *text);
}

void BluetoothManager::didWriteValue(const ble::PeripheralId&, const ble::Characteristic&, const std::string& error) {
    if (!writing_) return;  // no write of ours awaits an answer
    writing_ = false;
    if (!outgoing_.empty()) {
        Outgoing& out = outgoing_.front();
        if (!error.empty()) {
            ble::log("Write refused: " + error);
            // The rest of the message is not sent: the request has failed.
            {
                std::lock_guard lock(mutex_);
                if (!out.pending->reply && out.pending->failure == Failure::None) {
                    out.pending->failure = Failure::WriteRefused;
                    out.pending->detail = error;
                    out.pending->semaphore.signal();
                }
            }
            outgoing_.pop_front();
        } else {
            ++out.next;
            std::lock_guard lock(mutex_);
            if (!out.pending->ended) out.pending->semaphore.signal();
        }
    }
    writeNext();
}

void BluetoothManager::didDisconnectPeripheral(const ble::PeripheralId&, const std::string&) {
    // A connect still under way ends with it, without waiting out its time-out.
    if (!connected_ && connecting_) connectEnded(ConnectOutcome::LinkLost);
    linkLost();
}

void BluetoothManager::didModifyServices(const ble::PeripheralId&) { linkLost(); }

void BluetoothManager::abandonLink() {
    // From now on no request is sent on it, and no reply can be waited for. The loss is the
    // connection's to report, at once (see ConnectionManager::exchange): reported from here,
    // later, it could reach a new connection made under the same name meanwhile.
    if (!connected_.exchange(false)) return;
    connecting_ = false;
    ble::log("A request ended without its reply: the link is closed");
    onQueue([](BluetoothManager& self) {
        self.outgoing_.clear();
        self.writing_ = false;
        if (self.centralManager_ && !self.peripheral_.empty()) self.centralManager_->cancelConnection(self.peripheral_);
    });
}

void BluetoothManager::linkLost() {
    outgoing_.clear();
    writing_ = false;
    failPending(Failure::LinkLost, "the link was lost");
    if (!connected_.exchange(false)) return;
    ble::log("Disconnected");
    TransportCallbacks::sharedInstance().disconnected(connectionName_);
}
