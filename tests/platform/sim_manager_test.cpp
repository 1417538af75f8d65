// The device manager on the simulator: attach and detach callbacks on the simulator's
// thread with a channel handle that answers the channel's identity, several managers,
// and close that stops callbacks.
#include "sim_test_support.h"

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace simtest;

namespace {

using ManagerPtr = Owned<_PhidgetManager>;

// What one manager callback saw of its channel.
struct Seen {
    bool attach;
    std::thread::id thread;
    phidsim::ChannelSpec channelSpec;
    int attached = -1;
    int identityCode = 0;  // first non-zero code of the identity getters
};

struct Recorder {
    std::mutex mutex;
    std::vector<Seen> seen;
    // Optional work done inside the callback (called on the simulator's thread).
    std::function<void(PhidgetHandle)> inside;

    static void read(Seen& s, PhidgetHandle ch) {
        auto check = [&](PhidgetReturnCode rc) {
            if (rc != EPHIDGET_OK && s.identityCode == 0) s.identityCode = rc;
        };
        int32_t serial = 0;
        Phidget_ChannelClass cls{};
        Phidget_ChannelSubclass sub{};
        Phidget_DeviceClass dcls{};
        Phidget_DeviceID id{};
        const char *className = nullptr, *name = nullptr, *label = nullptr;
        check(Phidget_getDeviceSerialNumber(ch, &serial));
        check(Phidget_getHubPort(ch, &s.channelSpec.hubPort));
        check(Phidget_getChannel(ch, &s.channelSpec.channel));
        check(Phidget_getChannelClass(ch, &cls));
        check(Phidget_getChannelSubclass(ch, &sub));
        check(Phidget_getDeviceClass(ch, &dcls));
        check(Phidget_getDeviceID(ch, &id));
        check(Phidget_getIsHubPortDevice(ch, &s.channelSpec.isHubPortDevice));
        check(Phidget_getIsRemote(ch, &s.channelSpec.isRemote));
        check(Phidget_getDeviceClassName(ch, &className));
        check(Phidget_getDeviceName(ch, &name));
        check(Phidget_getDeviceLabel(ch, &label));
        check(Phidget_getDeviceVersion(ch, &s.channelSpec.deviceVersion));
        check(Phidget_getAttached(ch, &s.attached));
        s.channelSpec.serialNumber = serial;
        s.channelSpec.channelClass = cls;
        s.channelSpec.channelSubclass = sub;
        s.channelSpec.deviceClass = dcls;
        s.channelSpec.deviceID = id;
        s.channelSpec.deviceClassName = className ? className : "";
        s.channelSpec.deviceName = name ? name : "";
        s.channelSpec.deviceLabel = label ? label : "";
    }
    static void onEvent(void* ctx, PhidgetHandle ch, bool attach) noexcept {
        auto* self = static_cast<Recorder*>(ctx);
        Seen s{attach, std::this_thread::get_id(), {}};
        read(s, ch);
        if (self->inside) self->inside(ch);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->seen.push_back(std::move(s));
    }
    static void onAttach(PhidgetManagerHandle, void* ctx, PhidgetHandle ch) noexcept { onEvent(ctx, ch, true); }
    static void onDetach(PhidgetManagerHandle, void* ctx, PhidgetHandle ch) noexcept { onEvent(ctx, ch, false); }

    std::vector<Seen> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(seen, {});
    }
};

class SimManagerTest : public SimTest {
protected:
    ManagerPtr openManager(Recorder& r) {
        auto m = make(PhidgetManager_create, PhidgetManager_delete);
        EXPECT_EQ(PhidgetManager_setOnAttachHandler(m.get(), Recorder::onAttach, &r), EPHIDGET_OK);
        EXPECT_EQ(PhidgetManager_setOnDetachHandler(m.get(), Recorder::onDetach, &r), EPHIDGET_OK);
        EXPECT_EQ(PhidgetManager_open(m.get()), EPHIDGET_OK);
        return m;
    }
    static void expectSame(const phidsim::ChannelSpec& a, const phidsim::ChannelSpec& b) {
        EXPECT_EQ(std::tie(a.serialNumber, a.hubPort, a.channel, a.channelClass, a.channelSubclass, a.deviceClass,
                           a.deviceClassName, a.deviceName, a.deviceLabel, a.deviceVersion, a.deviceID,
                           a.isHubPortDevice, a.isRemote),
                  std::tie(b.serialNumber, b.hubPort, b.channel, b.channelClass, b.channelSubclass, b.deviceClass,
                           b.deviceClassName, b.deviceName, b.deviceLabel, b.deviceVersion, b.deviceID,
                           b.isHubPortDevice, b.isRemote));
    }
};

TEST_F(SimManagerTest, TellsPresentAndLaterChannelsOnItsOwnThreadWithTheirIdentity) {
    phidsim::ChannelSpec present = attachDefault(500, 0, 0, PHIDCHCLASS_DIGITALINPUT);
    Recorder r;
    auto m = openManager(r);
    ctl->waitIdle();

    phidsim::ChannelSpec vint = ctl->defaults(600, 3, 0, PHIDCHCLASS_HUMIDITYSENSOR);
    vint.deviceLabel = "greenhouse";
    vint.channelSubclass = 1;
    ASSERT_TRUE(ctl->attach(vint));
    ASSERT_TRUE(ctl->detach(500, 0, 0, PHIDCHCLASS_DIGITALINPUT));
    ctl->waitIdle();

    auto seen = r.take();
    ASSERT_EQ(seen.size(), 3u);
    const std::vector<std::pair<bool, const phidsim::ChannelSpec*>> expected = {
        {true, &present}, {true, &vint}, {false, &present}};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].attach, expected[i].first);
        EXPECT_NE(seen[i].thread, std::this_thread::get_id());
        EXPECT_EQ(seen[i].identityCode, EPHIDGET_OK);
        EXPECT_EQ(seen[i].attached, 1);
        expectSame(seen[i].channelSpec, *expected[i].second);
    }
}

TEST_F(SimManagerTest, EveryOpenManagerIsToldAndCloseStopsCallbacks) {
    Recorder a, b;
    auto ma = openManager(a);
    auto mb = openManager(b);
    attachDefault(1, 0, 0, PHIDCHCLASS_RFID);
    EXPECT_EQ(a.take().size(), 1u);
    EXPECT_EQ(b.take().size(), 1u);

    EXPECT_EQ(PhidgetManager_close(mb.get()), EPHIDGET_OK);
    attachDefault(2, 0, 0, PHIDCHCLASS_RFID);
    ctl->detach(1, 0, 0, PHIDCHCLASS_RFID);
    ctl->waitIdle();
    EXPECT_EQ(a.take().size(), 2u);
    EXPECT_TRUE(b.take().empty());
}

TEST_F(SimManagerTest, CloseWaitsForARunningCallback) {
    Recorder r;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    r.inside = [&](PhidgetHandle) {
        started.set_value();
        released.wait();
        finished = true;
    };
    auto m = openManager(r);
    ASSERT_TRUE(ctl->attach(ctl->defaults(3, 0, 0, PHIDCHCLASS_LCD)));
    started.get_future().wait();  // the callback is running now
    bool finishedWhenClosed = false;
    std::thread closer([&] {
        PhidgetManager_close(m.get());
        finishedWhenClosed = finished;
    });
    release.set_value();
    closer.join();
    EXPECT_TRUE(finishedWhenClosed) << "close returned while its callback was still running";
}

TEST_F(SimManagerTest, CallbacksMayCallBackIntoTheLibrary) {
    attachDefault(4, 0, 0, PHIDCHCLASS_DIGITALOUTPUT);
    auto other = make(PhidgetDigitalOutput_create, PhidgetDigitalOutput_delete);
    openAt(ph(other), 4, 0, 0);
    Recorder r;
    // The handle is known before the manager opens: its first attach may come at once.
    auto m = make(PhidgetManager_create, PhidgetManager_delete);
    const PhidgetManagerHandle self = m.get();
    r.inside = [&, self](PhidgetHandle) {
        ctl->waitIdle();                      // returns at once on the simulator's thread
        int state = -1;
        PhidgetDigitalOutput_getState(other.get(), &state);
        Phidget_close(ph(other));             // closing another handle from inside
        PhidgetManager_close(self);           // and the manager itself
    };
    EXPECT_EQ(PhidgetManager_setOnAttachHandler(self, Recorder::onAttach, &r), EPHIDGET_OK);
    EXPECT_EQ(PhidgetManager_setOnDetachHandler(self, Recorder::onDetach, &r), EPHIDGET_OK);
    EXPECT_EQ(PhidgetManager_open(self), EPHIDGET_OK);
    ctl->waitIdle();
    EXPECT_EQ(r.take().size(), 1u);
    EXPECT_EQ(attachedFlag(ph(other)), 0);
}

TEST_F(SimManagerTest, ManagerFailuresAreInjectable) {
    ASSERT_TRUE(ctl->failLibrary("PhidgetManager_create", EPHIDGET_NOMEMORY, 1));
    PhidgetManagerHandle m = nullptr;
    EXPECT_EQ(PhidgetManager_create(&m), EPHIDGET_NOMEMORY);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(PhidgetManager_create(&m), EPHIDGET_OK);
    EXPECT_EQ(PhidgetManager_delete(&m), EPHIDGET_OK);
    EXPECT_EQ(m, nullptr);
    auto calls = ctl->takeLibraryCalls();
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.function);
    EXPECT_EQ(names, (std::vector<std::string>{"PhidgetManager_create", "PhidgetManager_create",
                                               "PhidgetManager_close", "PhidgetManager_delete"}));
}

}  // namespace
