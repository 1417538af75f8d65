// Our Bluetooth LE layer: a central-role interface shaped like the platform APIs a gateway
// transport is written against (radio state, scanning, connect, service and characteristic
// discovery, notifications, write with response, cancel), with every callback delivered on
// one serial executor that plays the main dispatch queue.
//
// A backend serves it: the simulated radio of this library (gateway peripherals scripted
// through ble/sim_control.h) or, on Linux, BlueZ over D-Bus. Objects can appear and vanish,
// properties change and calls fail: every call may be answered by an error callback, or by
// nothing at all, and callers bound their waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ble {

using Bytes = std::vector<std::uint8_t>;

// The serial executor every callback of this layer runs on. Tasks run one at a time, in the
// order they were posted, on one thread of the layer's own, which runs only while there is work
// or until stop().
class SerialExecutor {
public:
    static SerialExecutor& main();
    virtual ~SerialExecutor() = default;
    // Queues `task` after every task queued before it. Safe from any thread, including from
    // inside a task.
    virtual void post(std::function<void()> task) = 0;
    // Blocks until the queue is empty and no task runs. Returns at once on the executor's own
    // thread (a task waiting for itself would never finish).
    virtual void waitIdle() = 0;
    // True when the queue is empty and no task runs (does not block).
    virtual bool idle() const = 0;
    virtual bool onExecutorThread() const = 0;
    // Runs the tasks queued so far, then ends the thread and drops later posts until start():
    // what owns the layer is shutting down. Does nothing on the executor's own thread.
    virtual void stop() = 0;
    // Takes posts again; the thread starts with the first of them.
    virtual void start() = 0;
};

// A 16-bit, 32-bit or 128-bit UUID as its bytes, most significant first.
class Uuid {
public:
    Uuid() = default;
    explicit Uuid(Bytes bytes) : bytes_(std::move(bytes)) {}
    // "0000", "00000001-1E3C-FAD4-74E2-97A033F1BFAA" (any case; dashes anywhere are skipped).
    // An unreadable text gives an empty UUID.
    static Uuid fromString(std::string_view text);
    const Bytes& data() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    bool operator==(const Uuid&) const = default;

private:
    Bytes bytes_;
};

// Radio state; the values are those of the platform's central manager state.
enum class ManagerState : int {
    Unknown = 0,
    Resetting = 1,
    Unsupported = 2,
    Unauthorized = 3,
    PoweredOff = 4,
    PoweredOn = 5,
};

// A peripheral, a service of it and a characteristic of that service, as the backend names
// them (opaque texts: a simulated handle, a BlueZ object path).
using PeripheralId = std::string;
struct Service {
    std::string id;
    Uuid uuid;
};
struct Characteristic {
    std::string id;
    Uuid uuid;
    // The link's ATT MTU as the stack reported it at discovery (23 until one is negotiated).
    std::uint16_t mtu = 23;
};

// What a peripheral advertises besides its GATT name.
struct Advertisement {
    std::optional<std::string> localName;
    std::optional<Bytes> manufacturerData;
};

enum class WriteType : int { WithResponse = 0, WithoutResponse = 1 };

// Callbacks of a central; all of them run on SerialExecutor::main(). An error text is empty
// on success.
class CentralDelegate {
public:
    virtual ~CentralDelegate() = default;
    virtual void centralDidUpdateState(ManagerState state) = 0;
    // `name` is the peripheral's GATT name (empty when it has none).
    virtual void didDiscoverPeripheral(const PeripheralId& peripheral, const std::string& name,
                                       const Advertisement& advertisement, int rssi) = 0;
    virtual void didConnectPeripheral(const PeripheralId& peripheral) = 0;
    virtual void didFailToConnectPeripheral(const PeripheralId& peripheral, const std::string& error) = 0;
    virtual void didDisconnectPeripheral(const PeripheralId& peripheral, const std::string& error) = 0;
    // No list (nullopt) when discovery failed.
    virtual void didDiscoverServices(const PeripheralId& peripheral, const std::optional<std::vector<Service>>& services,
                                     const std::string& error) = 0;
    virtual void didDiscoverCharacteristics(const PeripheralId& peripheral, const Service& service,
                                            const std::optional<std::vector<Characteristic>>& characteristics,
                                            const std::string& error) = 0;
    virtual void didUpdateNotificationState(const PeripheralId& peripheral, const Characteristic& characteristic,
                                            bool enabled, const std::string& error) = 0;
    // A notification (or a read). No value (nullopt) when it failed.
    virtual void didUpdateValue(const PeripheralId& peripheral, const Characteristic& characteristic,
                                const std::optional<Bytes>& value, const std::string& error) = 0;
    virtual void didWriteValue(const PeripheralId& peripheral, const Characteristic& characteristic,
                               const std::string& error) = 0;
    // The peripheral's services changed (services or characteristics removed or added).
    virtual void didModifyServices(const PeripheralId& peripheral) = 0;
};

// A central-role manager. Calls return at once and may be made from any thread; their
// outcomes reach the delegate later, on the executor. Creating one reports the radio state
// to the delegate. The central holds its delegate weakly: once the delegate is gone, or the
// central destroyed, no further callback reaches it.
// Destroying a central on another thread waits for a callback of it that is running at that
// moment, so it must not be destroyed while holding a lock that its callbacks take; it may be
// destroyed from inside one of its own callbacks.
class Central {
public:
    // The backend is chosen by ORVANTA_BLE_BACKEND: "sim" (the default) or "bluez".
    static std::unique_ptr<Central> create(std::weak_ptr<CentralDelegate> delegate);
    virtual ~Central() = default;

    virtual ManagerState state() const = 0;
    // Why the radio cannot be used while state() says so (no backend, no bus, no adapter, the
    // adapter off), as the backend knows it; empty when it can, or the backend cannot tell.
    virtual std::string unavailableReason() const { return {}; }
    // Scans for advertising peripherals; an empty service list means all of them.
    virtual void scanForPeripherals(const std::vector<Uuid>& services) = 0;
    virtual void stopScan() = 0;
    virtual void connect(const PeripheralId& peripheral) = 0;
    virtual void cancelConnection(const PeripheralId& peripheral) = 0;
    // An empty list means all services / characteristics.
    virtual void discoverServices(const PeripheralId& peripheral, const std::vector<Uuid>& services) = 0;
    virtual void discoverCharacteristics(const PeripheralId& peripheral, const Service& service,
                                         const std::vector<Uuid>& characteristics) = 0;
    virtual void setNotifyValue(const PeripheralId& peripheral, const Characteristic& characteristic, bool enabled) = 0;
    virtual void writeValue(const PeripheralId& peripheral, const Characteristic& characteristic, const Bytes& value,
                            WriteType type) = 0;
};

// The platform log (one line per call; standard error unless a sink is installed).
void log(const std::string& line);
// Installs `sink` for log lines (null restores standard error). Returns nothing; for tests.
void setLogSink(std::function<void(const std::string&)> sink);

}  // namespace ble
