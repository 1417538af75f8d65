// The Bluetooth side of one gateway connection: finds the peripheral by name, connects,
// finds the gateway characteristic, writes one request and waits for its reply, and hands
// every message and the loss of the link to TransportCallbacks. With a gateway that offers
// the framing mark, messages go both ways in pieces that fit the link (ble/framing.h); a
// request's pieces are written one at a time, each once the stack has confirmed the one
// before, so no request can run into the stack's limit of pending calls. Its Bluetooth work
// and callbacks run on the Bluetooth layer's serial executor; connect and send are called on
// the calculation thread and block it (bounded by their time-outs, through the clock), and
// both end at once when the link is lost, a write is refused or Bluetooth is unavailable.
#pragma once

#include "host/clock.h"
#include "remote/gateway_uuids.h"

#include <ble/central.h>
#include <ble/framing.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class BluetoothManager final : public ble::CentralDelegate, public std::enable_shared_from_this<BluetoothManager> {
public:
    static constexpr const char* kServiceUuid = gateway_uuid::kService;
    static constexpr const char* kCharacteristicUuid = gateway_uuid::kCharacteristic;
    static constexpr std::chrono::milliseconds kConnectTimeout{30'000};
    static constexpr std::chrono::milliseconds kPauseAfterConnect{2'000};
    static constexpr std::chrono::milliseconds kReplyTimeout{15'000};

    // Whether a received message is the reply to the request waiting (the protocol says).
    using ReplyRule = bool (*)(const std::string& message);
    // initWithDeviceName: a transport that looks for the peripheral `deviceName`; a message
    // `isReply` accepts ends the request waiting.
    static std::shared_ptr<BluetoothManager> create(const std::string& deviceName, ReplyRule isReply);
    ~BluetoothManager() override;

    // How a connect ended.
    enum class ConnectOutcome {
        Connected,
        TimedOut,     // no gateway characteristic within 30 s
        Unavailable,  // Bluetooth itself cannot be used (no backend, no bus, no adapter, off)
        LinkLost,     // the link went during the pause after connecting
        StackFailed,  // the Bluetooth stack failed the connect (its error: lastError())
    };
    // Blocks until the gateway characteristic is found (then pauses 2 s), 30 s passed, or
    // the radio reports that it cannot be used (at once: no scan is made).
    ConnectOutcome connectOutcome();
    bool connect() { return connectOutcome() == ConnectOutcome::Connected; }
    // Why Bluetooth is unavailable, once a connect ended Unavailable.
    std::string unavailableReason() const;
    // Ends a usable link; the cancellation reports no link loss. A request waiting ends.
    void disconnect();

    // How a request ended.
    enum class Failure {
        None,          // answered: `reply` holds the reply
        TimedOut,      // no reply within 15 s of the last piece's write, or no progress
        LinkLost,      // the link was lost (or closed) before the reply
        WriteRefused,  // the stack answered a write with an error (`detail`)
        TooLong,       // longer than the gateway takes: nothing was sent
        Cut,           // the reply filled the link's largest notification: taken as cut
    };
    struct Exchange {
        Failure failure = Failure::None;
        std::string reply;
        std::string detail;
    };
    // Writes `message` and waits for a message the reply rule accepts. The 15 s reply
    // time-out counts from the confirmation of the last piece's write. A request that ends
    // without its reply (a time-out, a refused write) closes the link; its loss is not
    // reported (the connection, which sees the outcome, reports it).
    Exchange exchange(const std::string& message);

    // Whether a write error names the gateway refusing this host (it serves another one).
    static bool isRefusal(const std::string& writeError);

    bool connected() const { return connected_.load(); }
    std::string lastError() const;
    const std::string& connectionName() const { return connectionName_; }

    // ---- ble::CentralDelegate (on the executor) ----
    void centralDidUpdateState(ble::ManagerState state) override;
    void didDiscoverPeripheral(const ble::PeripheralId& peripheral, const std::string& name,
                               const ble::Advertisement& advertisement, int rssi) override;
    void didConnectPeripheral(const ble::PeripheralId& peripheral) override;
    void didFailToConnectPeripheral(const ble::PeripheralId& peripheral, const std::string& error) override;
    void didDisconnectPeripheral(const ble::PeripheralId& peripheral, const std::string& error) override;
    void didDiscoverServices(const ble::PeripheralId& peripheral, const std::optional<std::vector<ble::Service>>& services,
                             const std::string& error) override;
    void didDiscoverCharacteristics(const ble::PeripheralId& peripheral, const ble::Service& service,
                                    const std::optional<std::vector<ble::Characteristic>>& characteristics,
                                    const std::string& error) override;
    void didUpdateNotificationState(const ble::PeripheralId& peripheral, const ble::Characteristic& characteristic,
                                    bool enabled, const std::string& error) override;
    void didUpdateValue(const ble::PeripheralId& peripheral, const ble::Characteristic& characteristic,
                        const std::optional<ble::Bytes>& value, const std::string& error) override;
    void didWriteValue(const ble::PeripheralId& peripheral, const ble::Characteristic& characteristic,
                       const std::string& error) override;
    void didModifyServices(const ble::PeripheralId& peripheral) override;

private:
    BluetoothManager(std::string deviceName, ReplyRule isReply);

    // One request waiting for its reply: the first reply that arrives while it waits is its
    // reply, whatever arrives after it. Signalled on the reply, on a failure and on every
    // piece the stack confirms (guarded by mutex_).
    struct PendingReply {
        orvanta::Semaphore semaphore;
        std::optional<std::string> reply;
        bool cut = false;  // the reply filled the link's notification
        Failure failure = Failure::None;
        std::string detail;
        bool ended = false;  // the waiter has gone: pieces not yet written are dropped
    };
    // A request's pieces on their way out (executor only).
    struct Outgoing {
        std::shared_ptr<PendingReply> pending;
        std::vector<std::string> pieces;
        std::size_t next = 0;
    };

    void linkLost();
    // Closes the link after a request that ended without its reply, without reporting it.
    void abandonLink();
    // Ends the waiting request, if any, with `failure` (any thread).
    void failPending(Failure failure, const std::string& detail);
    // Writes the next piece when none is in flight (executor only).
    void writeNext();
    void connectEnded(ConnectOutcome outcome);
    void setLastError(const std::string& text);
    // Runs `work` on the executor with this object alive (dropped if it is gone by then).
    void onQueue(void (*work)(BluetoothManager&));

    const std::string connectionName_;
    const ReplyRule isReply_;
    mutable std::mutex mutex_;  // lastError_, response_, pending_, connectSemaphore_
    std::shared_ptr<orvanta::Semaphore> connectSemaphore_;
    std::optional<ConnectOutcome> connectEnd_;  // set by the executor when the connect ends early
    std::string unavailableReason_;
    std::shared_ptr<PendingReply> pending_;
    std::string lastError_;
    std::string response_;  // the last notification received
    std::atomic<bool> connected_{false};
    std::atomic<bool> userInitiatedConnect_{false};
    std::atomic<bool> connecting_{false};
    // Learnt with the characteristic: whether the gateway frames, and the link's MTU.
    std::atomic<bool> framed_{false};
    std::atomic<std::size_t> mtu_{ble::framing::kMinimumMtu};

    // Touched on the executor only.
    std::unique_ptr<ble::Central> centralManager_;
    ble::PeripheralId peripheral_;
    std::optional<ble::Characteristic> writableCharacteristic_;
    ble::framing::Joiner joiner_{ble::framing::kMessageLimit};
    std::deque<Outgoing> outgoing_;
    bool writing_ = false;  // a piece's write awaits the stack's answer
};
