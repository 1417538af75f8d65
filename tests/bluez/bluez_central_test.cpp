// The BlueZ backend of the Bluetooth layer against a fake BlueZ on a private bus, and its
// pure helpers. Skipped when dbus-daemon is missing.
#include "fake_bluez.h"
#include "private_bus.h"

#include <ble/central.h>
#include <bluez_model.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ble::ManagerState;

// Records every callback as one line of text.
class Recorder : public ble::CentralDelegate {
public:
    bool waitFor(const std::string& line, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const auto& l : lines_)
                if (l == line) return true;
            return false;
        });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The first line that begins with `prefix`, and when it came.
    struct Seen {
        std::string line;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Seen> waitForStart(const std::string& prefix, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<Seen> seen;
        changed_.wait_for(lock, limit, [&] {
            for (std::size_t i = 0; i < lines_.size() && !seen; ++i)
                if (lines_[i].starts_with(prefix)) seen = Seen{lines_[i], times_[i]};
            return seen.has_value();
        });
        return seen;
    }
    std::optional<ble::Characteristic> gateway;
    std::optional<ble::Service> service;
    ble::Advertisement lastAdvertisement;

    void centralDidUpdateState(ManagerState s) override { add("state " + std::to_string(static_cast<int>(s))); }
    void didDiscoverPeripheral(const ble::PeripheralId& p, const std::string& name, const ble::Advertisement& ad,
                               int) override {
        {
            std::lock_guard lock(mutex_);
            lastAdvertisement = ad;
        }
        add("discovered " + p + " " + name);
    }
    void didConnectPeripheral(const ble::PeripheralId& p) override { add("connected " + p); }
    void didFailToConnectPeripheral(const ble::PeripheralId& p, const std::string&) override { add("failed " + p); }
    void didDisconnectPeripheral(const ble::PeripheralId& p, const std::string& e) override {
        add("disconnected " + p + (e.empty() ? "" : " (lost)"));
    }
    void didDiscoverServices(const ble::PeripheralId&, const std::optional<std::vector<ble::Service>>& s,
                             const std::string&) override {
        if (s && !s->empty()) {
            std::lock_guard lock(mutex_);
            service = s->front();
        }
        add("services " + std::to_string(s ? s->size() : -1));
    }
    void didDiscoverCharacteristics(const ble::PeripheralId&, const ble::Service&,
                                    const std::optional<std::vector<ble::Characteristic>>& c,
                                    const std::string&) override {
        if (c && !c->empty()) {
            std::lock_guard lock(mutex_);
            gateway = c->front();
        }
        add("characteristics " + std::to_string(c ? c->size() : -1));
    }
    void didUpdateNotificationState(const ble::PeripheralId&, const ble::Characteristic&, bool on,
                                    const std::string& e) override {
        add(std::string("notify ") + (on ? "on" : "off") + (e.empty() ? std::string() : " " + e));
    }
    void didUpdateValue(const ble::PeripheralId&, const ble::Characteristic&, const std::optional<ble::Bytes>& v,
                        const std::string&) override {
        add("value " + (v ? std::string(v->begin(), v->end()) : std::string("(none)")));
    }
    void didWriteValue(const ble::PeripheralId&, const ble::Characteristic&, const std::string& e) override {
        add("written" + (e.empty() ? std::string() : " " + e));
    }
    void didModifyServices(const ble::PeripheralId& p) override { add("modified " + p); }

private:
    void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
            times_.push_back(std::chrono::steady_clock::now());
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::chrono::steady_clock::time_point> times_;  // when each line came
};

// Waits for the radio, finds the gateway "Orvanta-GW" at `device` and connects to it.
::testing::AssertionResult scanAndConnect(ble::Central& central, Recorder& recorder, const std::string& device) {
    if (!recorder.waitFor("state 5")) return ::testing::AssertionFailure() << "the radio did not power on";
    central.scanForPeripherals({});
    if (!recorder.waitFor("discovered " + device + " Orvanta-GW"))
        return ::testing::AssertionFailure() << device << " was not discovered";
    central.connect(device);
    if (!recorder.waitFor("connected " + device)) return ::testing::AssertionFailure() << device << " did not connect";
    return ::testing::AssertionSuccess();
}

// Connects to the gateway at `device` and finds its characteristic (recorder.gateway).
::testing::AssertionResult connectToGateway(ble::Central& central, Recorder& recorder, const std::string& device) {
    if (auto connected = scanAndConnect(central, recorder, device); !connected) return connected;
    central.discoverServices(device, {});
    if (!recorder.waitFor("services 1")) return ::testing::AssertionFailure() << "no gateway service";
    ble::SerialExecutor::main().waitIdle();
    central.discoverCharacteristics(device, *recorder.service, {});
    if (!recorder.waitFor("characteristics 1")) return ::testing::AssertionFailure() << "no gateway characteristic";
    ble::SerialExecutor::main().waitIdle();
    return ::testing::AssertionSuccess();
}

class BluezCentralTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ORVANTA_BLE_BACKEND", "bluez", 1);
        unsetenv("ORVANTA_BLE_ADAPTER");
    }
    void TearDown() override {
        unsetenv("ORVANTA_BLE_BACKEND");
        unsetenv("ORVANTA_BLE_ADAPTER");
    }
};

TEST_F(BluezCentralTest, WithoutABusTheRadioIsUnsupported) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanta-test-bus", 1);
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    EXPECT_TRUE(recorder->waitFor("state 2"));
    EXPECT_EQ(central->state(), ManagerState::Unsupported);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(BluezCentralTest, WithoutBluezTheRadioIsUnsupported) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    EXPECT_TRUE(recorder->waitFor("state 2"));
}

TEST_F(BluezCentralTest, AnUnusableRadioNamesTheMissingPiece) {
    struct Case {
        const char* what;
        bool bus;
        bool bluez;
        int adapter;  // -1 none, 0 off, 1 on
        const char* wantedAdapter;
        ManagerState state;
        std::string reason;
    };
    const Case cases[] = {
        {"no system bus", false, false, -1, nullptr, ManagerState::Unsupported, "there is no system bus ("},
        {"no BlueZ on the bus", true, false, -1, nullptr, ManagerState::Unsupported,
         "BlueZ is not running on the system bus"},
        {"no adapter", true, true, -1, nullptr, ManagerState::Unsupported, "there is no Bluetooth adapter"},
        {"the named adapter missing", true, true, 1, "hci7", ManagerState::Unsupported,
         "there is no Bluetooth adapter hci7"},
        {"the adapter off", true, true, 0, nullptr, ManagerState::PoweredOff,
         "the Bluetooth adapter /org/bluez/hci0 is off"},
        {"the adapter on", true, true, 1, nullptr, ManagerState::PoweredOn, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<testbus::PrivateBus> bus;
        std::unique_ptr<testbus::FakeBluez> bluez;
        if (c.bus) {
            bus = std::make_unique<testbus::PrivateBus>();
            if (!bus->ok()) GTEST_SKIP() << "dbus-daemon is not available";
        } else {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanta-test-bus", 1);
        }
        if (c.bluez) {
            bluez = std::make_unique<testbus::FakeBluez>();
            if (c.adapter >= 0) bluez->addAdapter("hci0", c.adapter == 1);
        }
        if (c.wantedAdapter) setenv("ORVANTA_BLE_ADAPTER", c.wantedAdapter, 1);
        auto recorder = std::make_shared<Recorder>();
        auto central = ble::Central::create(recorder);
        EXPECT_TRUE(recorder->waitFor("state " + std::to_string(static_cast<int>(c.state))));
        if (c.reason.ends_with("(")) {
            EXPECT_TRUE(central->unavailableReason().starts_with(c.reason)) << central->unavailableReason();
        } else {
            EXPECT_EQ(central->unavailableReason(), c.reason);
        }
        central.reset();
        unsetenv("ORVANTA_BLE_ADAPTER");
        if (!c.bus) unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

TEST_F(BluezCentralTest, AdapterStateFollowsPowered) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", false);
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(recorder->waitFor("state 4"));
    bluez.setPowered("hci0", true);
    EXPECT_TRUE(recorder->waitFor("state 5"));
    EXPECT_EQ(central->state(), ManagerState::PoweredOn);
}

TEST_F(BluezCentralTest, TheNamedAdapterServesOrNone) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    bluez.addAdapter("hci1", true);
    const auto onHci0 = bluez.addDevice("hci0", "00_00_00_00_00_01", "Gateway-A", {});
    const auto onHci1 = bluez.addDevice("hci1", "00_00_00_00_00_02", "Gateway-B", {});
    setenv("ORVANTA_BLE_ADAPTER", "hci1", 1);
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(recorder->waitFor("state 5"));
    central->scanForPeripherals({});
    EXPECT_TRUE(recorder->waitFor("discovered " + onHci1 + " Gateway-B"));
    ble::SerialExecutor::main().waitIdle();
    for (const auto& line : recorder->lines()) EXPECT_NE(line, "discovered " + onHci0 + " Gateway-A");

    setenv("ORVANTA_BLE_ADAPTER", "hci7", 1);
    auto other = std::make_shared<Recorder>();
    auto none = ble::Central::create(other);
    EXPECT_TRUE(other->waitFor("state 2"));
}

TEST_F(BluezCentralTest, ConnectWriteNotifyAndLoseTheLink) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const auto device = bluez.addDevice("hci0", "0A_0B_0C_0D_0E_0F", "Orvanta-GW", {{0x0ab1, {0x01, 0x02}}});
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(recorder->waitFor("state 5"));

    central->scanForPeripherals({});
    ASSERT_TRUE(recorder->waitFor("discovered " + device + " Orvanta-GW"));
    ble::SerialExecutor::main().waitIdle();
    EXPECT_EQ(recorder->lastAdvertisement.localName, std::optional<std::string>("Orvanta-GW"));
    EXPECT_EQ(recorder->lastAdvertisement.manufacturerData, (std::optional<ble::Bytes>{{0xb1, 0x0a, 0x01, 0x02}}));
    central->stopScan();

    central->connect(device);
    ASSERT_TRUE(recorder->waitFor("connected " + device));
    central->discoverServices(device, {});
    ASSERT_TRUE(recorder->waitFor("services 1"));
    ble::SerialExecutor::main().waitIdle();
    ASSERT_TRUE(recorder->service);
    EXPECT_EQ(recorder->service->uuid, ble::Uuid::fromString("00000001-1E3C-FAD4-74E2-97A033F1BFAA"));
    central->discoverCharacteristics(device, *recorder->service, {});
    ASSERT_TRUE(recorder->waitFor("characteristics 1"));
    ble::SerialExecutor::main().waitIdle();
    ASSERT_TRUE(recorder->gateway);
    EXPECT_EQ(recorder->gateway->uuid, ble::Uuid::fromString("00000002-1e3c-fad4-74e2-97a033f1bfaa"));

    central->setNotifyValue(device, *recorder->gateway, true);
    ASSERT_TRUE(recorder->waitFor("notify on"));
    const std::string request = "\n\n\n\n\n\n\n\n\n\n\n\n3\n110\n";
    central->writeValue(device, *recorder->gateway, ble::Bytes(request.begin(), request.end()),
                        ble::WriteType::WithResponse);
    EXPECT_TRUE(recorder->waitFor("written"));
    EXPECT_TRUE(recorder->waitFor("value 0 responding"));
    const auto calls = bluez.calls(device);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "connect");
    EXPECT_EQ(calls[1], "start-notify");
    EXPECT_EQ(calls[2], "write request " + request);  // write with response

    bluez.notify(device, "unsolicited");
    EXPECT_TRUE(recorder->waitFor("value unsolicited"));

    bluez.dropLink(device);
    EXPECT_TRUE(recorder->waitFor("disconnected " + device + " (lost)"));

    // A second connect after the loss works as the first.
    central->connect(device);
    EXPECT_TRUE(recorder->waitFor("connected " + device));
}

// A piece of a request whose write BlueZ has not answered may still reach the gateway, so the
// central leaves the end of a write to BlueZ (its ATT time-out is 30 s) where other calls give
// up after 10 s. sd-bus times its calls on the real monotonic clock, which a test cannot drive:
// this case takes about 12 s of real time, waiting on conditions only.
TEST_F(BluezCentralTest, AWriteWaitsForBluezsLateAnswerWhereOtherCallsGiveUpAfterTenSeconds) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const auto device = bluez.addDevice("hci0", "0A_0B_0C_0D_0E_16", "Orvanta-GW", {});
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(connectToGateway(*central, *recorder, device));

    constexpr auto kLate = 12s;  // past the 10 s of other calls, well within BlueZ's 30 s
    bluez.setAnswerTime("WriteValue", kLate);
    bluez.setAnswerTime("StartNotify", kLate);
    const std::string piece = "2\n";
    const auto start = std::chrono::steady_clock::now();
    central->setNotifyValue(device, *recorder->gateway, true);
    central->writeValue(device, *recorder->gateway, ble::Bytes(piece.begin(), piece.end()),
                        ble::WriteType::WithResponse);

    const auto notify = recorder->waitForStart("notify ", 20s);
    ASSERT_TRUE(notify) << "StartNotify was never answered";
    EXPECT_TRUE(notify->line.starts_with("notify off org.freedesktop.DBus.Error.NoReply")) << notify->line;
    EXPECT_GE(notify->at - start, 10s) << "StartNotify gave up before its 10 s";

    const auto written = recorder->waitForStart("written", 20s);
    ASSERT_TRUE(written) << "the write was never answered";
    EXPECT_EQ(written->line, "written");
    EXPECT_GE(written->at - start, kLate);
    EXPECT_EQ(bluez.calls(device), (std::vector<std::string>{"connect", "start-notify", "write request " + piece}));
}

// A stalled write ends with its link: BlueZ fails it at once, as the central reports.
TEST_F(BluezCentralTest, AStalledWriteFailsAsSoonAsItsLinkDrops) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const auto device = bluez.addDevice("hci0", "0A_0B_0C_0D_0E_17", "Orvanta-GW", {});
    EXPECT_THROW(bluez.setAnswerTime("WriteValue", 30s), std::invalid_argument);  // BlueZ would have answered
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(connectToGateway(*central, *recorder, device));

    bluez.setAnswerTime("WriteValue", 29s);
    const std::string piece = "2\n";
    central->writeValue(device, *recorder->gateway, ble::Bytes(piece.begin(), piece.end()),
                        ble::WriteType::WithResponse);
    // The write has reached BlueZ before the link drops.
    for (int i = 0; i < 500 && bluez.calls(device).size() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(bluez.calls(device).back(), "write request " + piece);
    bluez.dropLink(device);

    const auto written = recorder->waitForStart("written", 5s);
    ASSERT_TRUE(written) << "the stalled write was not ended by the lost link";
    EXPECT_EQ(written->line, "written org.bluez.Error.Failed: Not connected");
    EXPECT_TRUE(recorder->waitFor("disconnected " + device + " (lost)"));
}

TEST_F(BluezCentralTest, RemovedCharacteristicModifiesServicesAndCancelDisconnects) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const auto device = bluez.addDevice("hci0", "0A_0B_0C_0D_0E_10", "Orvanta-GW", {});
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(scanAndConnect(*central, *recorder, device));
    bluez.removeCharacteristic(device);
    EXPECT_TRUE(recorder->waitFor("modified " + device));
    central->cancelConnection(device);
    EXPECT_TRUE(recorder->waitFor("disconnected " + device));
    const auto calls = bluez.calls(device);
    EXPECT_EQ(calls.back(), "disconnect");
}

TEST_F(BluezCentralTest, RemovingTheAdapterLosesTheLink) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const auto device = bluez.addDevice("hci0", "0A_0B_0C_0D_0E_11", "Orvanta-GW", {});
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(scanAndConnect(*central, *recorder, device));
    bluez.removeAdapter("hci0");
    EXPECT_TRUE(recorder->waitFor("disconnected " + device + " (lost)"));
    EXPECT_TRUE(recorder->waitFor("state 2"));
}

TEST_F(BluezCentralTest, PoweringOffLosesTheLink) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const auto device = bluez.addDevice("hci0", "0A_0B_0C_0D_0E_14", "Orvanta-GW", {});
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(scanAndConnect(*central, *recorder, device));
    bluez.setPowered("hci0", false);
    EXPECT_TRUE(recorder->waitFor("disconnected " + device + " (lost)"));
    EXPECT_TRUE(recorder->waitFor("state 4"));
}

TEST_F(BluezCentralTest, ACentralThatGoesAwayDisconnects) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const auto device = bluez.addDevice("hci0", "0A_0B_0C_0D_0E_13", "Orvanta-GW", {});
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    ASSERT_TRUE(scanAndConnect(*central, *recorder, device));
    central.reset();
    bool disconnected = false;
    for (int i = 0; i < 500 && !disconnected; ++i) {
        const auto calls = bluez.calls(device);
        disconnected = !calls.empty() && calls.back() == "disconnect";
        if (!disconnected) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(disconnected);
}

// Disconnecting and dropping the central, then connecting again at once, is how a gateway is
// reconnected; the new link must not meet the old one's teardown.
TEST_F(BluezCentralTest, ACentralIsGoneOnlyOnceItsDisconnectsAreDone) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    std::mutex logMutex;
    std::vector<std::string> log;
    ble::setLogSink([&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    });
    struct RestoreLog {
        ~RestoreLog() { ble::setLogSink(nullptr); }
    } restoreLog;  // on every path out, before the lines it writes to go
    struct Case {
        bool cancelFirst;
        const char* address;  // a device of its own: no case meets another's teardown
    };
    for (const Case c : {Case{true, "0A_0B_0C_0D_0E_14"}, Case{false, "0A_0B_0C_0D_0E_15"}}) {
        SCOPED_TRACE(c.cancelFirst ? "cancelled, then gone" : "gone while connected");
        const auto device = bluez.addDevice("hci0", c.address, "Orvanta-GW", {});
        bluez.setDisconnectTime(0ms);
        auto recorder = std::make_shared<Recorder>();
        auto central = ble::Central::create(recorder);
        ASSERT_TRUE(scanAndConnect(*central, *recorder, device));
        bluez.setDisconnectTime(300ms);
        if (c.cancelFirst) central->cancelConnection(device);
        central.reset();
        EXPECT_FALSE(bluez.connected(device));
    }
    std::lock_guard lock(logMutex);
    for (const auto& line : log) EXPECT_EQ(line.find("not answered in time"), std::string::npos) << line;
}

TEST_F(BluezCentralTest, NoCallbackAfterTheCentralIsGone) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    auto recorder = std::make_shared<Recorder>();
    auto central = ble::Central::create(recorder);
    central->scanForPeripherals({});
    central.reset();
    ble::SerialExecutor::main().waitIdle();
    const auto before = recorder->lines().size();
    bluez.addDevice("hci0", "0A_0B_0C_0D_0E_12", "Late", {});
    ble::SerialExecutor::main().waitIdle();
    EXPECT_EQ(recorder->lines().size(), before);
}

// ---- pure helpers ----

struct AdapterCase {
    std::vector<ble::bluez::AdapterView> adapters;
    std::string wanted;
    std::optional<std::string> chosen;
};

TEST(BluezModel, ChooseAdapter) {
    const std::vector<AdapterCase> cases = {
        {{}, "", std::nullopt},
        {{{"/org/bluez/hci1", true}, {"/org/bluez/hci0", true}}, "", "/org/bluez/hci0"},
        {{{"/org/bluez/hci0", false}, {"/org/bluez/hci1", true}}, "", "/org/bluez/hci1"},
        {{{"/org/bluez/hci0", false}, {"/org/bluez/hci1", false}}, "", "/org/bluez/hci0"},
        {{{"/org/bluez/hci0", true}, {"/org/bluez/hci1", false}}, "hci1", "/org/bluez/hci1"},
        {{{"/org/bluez/hci0", true}, {"/org/bluez/hci1", false}}, "/org/bluez/hci1", "/org/bluez/hci1"},
        {{{"/org/bluez/hci0", true}}, "hci2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ble::bluez::chooseAdapter(c.adapters, c.wanted), c.chosen) << c.wanted;
}

TEST(BluezModel, StateOf) {
    using ble::bluez::AdapterView;
    EXPECT_EQ(ble::bluez::stateOf(std::nullopt, false), ManagerState::Unsupported);
    EXPECT_EQ(ble::bluez::stateOf(std::nullopt, true), ManagerState::Unsupported);
    EXPECT_EQ(ble::bluez::stateOf(AdapterView{"/org/bluez/hci0", false}, true), ManagerState::PoweredOff);
    EXPECT_EQ(ble::bluez::stateOf(AdapterView{"/org/bluez/hci0", true}, true), ManagerState::PoweredOn);
}

TEST(BluezModel, ManufacturerBytesPutTheCompanyFirstLittleEndian) {
    EXPECT_EQ(ble::bluez::manufacturerBytes({}), std::nullopt);
    EXPECT_EQ(ble::bluez::manufacturerBytes({{0x1234, {0xaa}}}), (std::optional<ble::Bytes>{{0x34, 0x12, 0xaa}}));
    EXPECT_EQ(ble::bluez::manufacturerBytes({{0x0002, {}}, {0x0001, {0x05}}}),
              (std::optional<ble::Bytes>{{0x01, 0x00, 0x05}}));
}

TEST(BluezModel, IsAtOrBelow) {
    EXPECT_TRUE(ble::bluez::isAtOrBelow("/org/bluez/hci0/dev_1", "/org/bluez/hci0"));
    EXPECT_TRUE(ble::bluez::isAtOrBelow("/org/bluez/hci0", "/org/bluez/hci0"));
    EXPECT_FALSE(ble::bluez::isAtOrBelow("/org/bluez/hci01", "/org/bluez/hci0"));
    EXPECT_FALSE(ble::bluez::isAtOrBelow("/org/bluez", "/org/bluez/hci0"));
}

}  // namespace
