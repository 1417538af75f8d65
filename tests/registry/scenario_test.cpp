// A whole bench of devices arriving and leaving: the events the registry fires and what it
// holds at each step.
#include "registry_fixture.h"

#include <phidget22.h>

namespace registry_test {
namespace {

class Scenario : public RegistryTest {};

TEST_F(Scenario, BenchOfDevicesAttachesAndDetaches) {
    watchAttachDetach();
    const phidsim::ChannelSpec kit[] = {plain(12345, 0, 0, PHIDCHCLASS_DIGITALINPUT),
                                        plain(12345, 0, 0, PHIDCHCLASS_DIGITALOUTPUT),
                                        plain(12345, 0, 0, PHIDCHCLASS_VOLTAGEINPUT),
                                        plain(12345, 0, 1, PHIDCHCLASS_DIGITALINPUT)};
    const auto humidity = vint(600, 3, 0, PHIDCHCLASS_HUMIDITYSENSOR, PHIDID_HUM1000);
    const auto portInput = portMode(600, 1, PHIDCHCLASS_DIGITALINPUT, PHIDID_DIGITALINPUT_PORT);
    const auto lcd = plain(300, 0, 0, PHIDCHCLASS_LCD);
    const auto rfid = plain(400, 0, 0, PHIDCHCLASS_RFID);
    const auto stepper = plain(500, 0, 0, PHIDCHCLASS_STEPPER);
    const auto servo = plain(510, 0, 0, PHIDCHCLASS_RCSERVO);

    for (const auto& c : kit) attach(c);
    attach(humidity);
    attach(portInput);
    for (const auto& c : {lcd, rfid, stepper, servo}) attach(c);

    EXPECT_EQ(queued(), (Strings{"Attached:12345", "Attached:600", "Attached:600:3", "Attached:300",
                                 "Attached:400", "Attached:500", "Attached:510"}));
    EXPECT_EQ(puids(m->GetAllChannels()),
              (Strings{"12345:0:0", "12345:0:0", "12345:0:0", "12345:0:1", "300:0:0", "400:0:0", "500:0:0",
                       "510:0:0", "600:1:0", "600:3:0"}));
    EXPECT_EQ(m->getNumOfAttachedDevices(), 7);
    // Everything is open except the hub port in its port mode, which waits for a mode switch.
    for (const auto& w : m->GetAllChannels())
        EXPECT_EQ(w->IsOpen(), w->deviceID() != PHIDID_DIGITALINPUT_PORT) << w->getProperty(PROP_DEVICE_NAME);
    // Channel 0 of the kit answers with its three classes; the hub port entry with its port mode.
    EXPECT_EQ(m->SearchForConnectedPhidgetFromAll(12345, 0, 0, false).size(), 3u);
    EXPECT_EQ(m->SearchForConnectedPhidgetFromAll(600, 1, 0, false).size(), 1u);

    for (const auto& c : {servo, stepper, rfid, lcd}) detach(c);
    detach(portInput);
    detach(humidity);
    for (const auto& c : kit) detach(c);

    // The hub port in its port mode is a device of the hub's serial number: its detach ends the
    // hub's key, the VINT sensor's ends its port key. The kit ends with the last wrapper of
    // channel 0, the first of its entries to empty.
    EXPECT_EQ(queued(), (Strings{"Attached:12345", "Attached:600", "Attached:600:3", "Attached:300",
                                 "Attached:400", "Attached:500", "Attached:510", "Detached:510",
                                 "Detached:500", "Detached:400", "Detached:300", "Detached:600",
                                 "Detached:600:3", "Detached:12345"}));
    EXPECT_TRUE(m->GetAllChannels().empty());
    EXPECT_EQ(m->getNumOfAttachedDevices(), 0);
}

}  // namespace
}  // namespace registry_test
