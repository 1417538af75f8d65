// Phidget_SetScriptEvent: what is installed for each argument form, removals per file, the
// change triggers that "onsensorchange" sets, and a script run end to end.
#include "functions_fixture.h"

#include "functions/tables.h"

#include <cstdlib>
#include <sstream>

namespace functions_test {
namespace {

// One installed event, as text: "device|event|file/script|index|changeAmount|threshold|interval".
std::string Describe(const SEvent& e) {
    // Streams the number instead of using std::to_string, so 0.5 reads "0.5" and 30 reads "30";
    // to_string would give "0.500000" and the expected texts would not match.
    auto number = [](double v) {
        std::ostringstream os;
        os << v;
        return os.str();
    };
    // An empty device or event name leaves its field blank but keeps the separators. A timer
    // therefore reads "12345:0||Demo.fmp12/Door|0|0|0|10", with nothing between the second and
    // third bars and the time in the last field.
    return e.device + "|" + e.eventName + "|" + e.script.FileName() + "/" + e.script.ScriptName() + "|" +
           std::to_string(e.index) + "|" + number(e.changeAmount) + "|" + number(e.threshold) + "|" +
           std::to_string(e.interval);
}

// Lists the manager's registrations in the order ScriptEvents() gives them, whatever file they
// belong to. Callers compare the whole vector, so an extra, missing or reordered event fails the
// test.
std::vector<std::string> Installed() {
    std::vector<std::string> out;
    for (const auto& e : Manager::GetManager()->ScriptEvents()) out.push_back(Describe(e));
    return out;
}

using Strings = std::vector<std::string>;
using PhidgetSetScriptEvent = FunctionsTest;

// Event names are matched without regard to case and stored in lower case, while the script name
// keeps the case it was typed in: "onAttach" with "door" is stored as "onattach" and "door".
TEST_F(PhidgetSetScriptEvent, WhatIsInstalled) {
    const struct {
        Args args;
        Outcome expected;
        // An empty list is a check too: a refused call must leave no registration behind. Without
        // an index argument the named events store -1, whereas a time given in place of an event
        // name stores index 0 and an interval.
        Strings installed;
    } cases[] = {
        {{"12345", "OnInputChange", "Door", "2"}, ok("0"), {"12345:0|oninputchange|Demo.fmp12/Door|2|0|0|0"}},
        {{"12345:2", "ontag", "Door"}, ok("0"), {"12345:2|ontag|Demo.fmp12/Door|-1|0|0|0"}},
        {{"ALL", "onAttach", "door"}, ok("0"), {"all|onattach|Demo.fmp12/door|-1|0|0|0"}},
        {{"-1", "ondetach", "Door"}, ok("0"), {"-1|ondetach|Demo.fmp12/Door|-1|0|0|0"}},
        {{"", "ondetach", "Door"}, ok("0"), {"|ondetach|Demo.fmp12/Door|-1|0|0|0"}},
        {{"505", "onSensorChange", "Alarm", "1", "0.5", "30"}, ok("0"),
         {"505:0|onsensorchange|Demo.fmp12/Alarm|1|0.5|30|0"}},
        // Times: a comma ends the number.
        {{"12345", "10", "Door"}, ok("0"), {"12345:0||Demo.fmp12/Door|0|0|0|10"}},
        {{"12345", "2,5", "Door"}, ok("0"), {"12345:0||Demo.fmp12/Door|0|0|0|2"}},
        {{"12345", "OnTouchEnd", "Door"}, ok("0"), {"12345:0|ontouchend|Demo.fmp12/Door|-1|0|0|0"}},
        {{"12345", "onTemperatureChange", "Door", "0", "0.5"}, ok("0"),
         {"12345:0|ontemperaturechange|Demo.fmp12/Door|0|0.5|0|0"}},
        // Unknown events are refused, before the script is looked for.
        {{"12345", "OnInputChnage", "Door", "2"}, err(kErrWrongParameter), {}},
        {{"12345", "ontouchstart", "Nowhere"}, err(kErrWrongParameter), {}},
        {{"12345", "ontag", "Door", "0"}, ok("0"), {"12345:0|ontag|Demo.fmp12/Door|0|0|0|0"}},
        // Failures.
        {{"12345", "oninputchange", "Nowhere"}, err(kErrInvalidScriptName), {}},
        {{"12345", "", "Door"}, err(kErrUnknown), {}},  // a time that cannot be read
        {{"12345", "oninputchange", "Door", "x"}, err(kErrUnknown), {}},
        {{"12345", "oninputchange", "Door", "1", "x"}, err(kErrUnknown), {}},
        {{"12345", "oninputchange"}, err(kErrWrongParameter), {}},
        {{"12345", "oninputchange", "Door", "1", "0", "0", "0"}, err(kErrWrongParameter), {}},
    };
    for (const auto& c : cases) {
        // The manager keeps registrations between calls, so they are cleared first; otherwise
        // Installed() would also return those of the earlier rows.
        Manager::GetManager()->DeleteAllHandlers("Demo.fmp12", session);
        // The failure text reads the first two arguments, so a row needs at least two.
        EXPECT_EQ(run(Phidget_SetScriptEvent, c.args), c.expected) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(Installed(), c.installed) << c.args[0] << " " << c.args[1];
    }
    // The table above checks only the error code. The call is repeated here because lastMessage()
    // must be read straight after the call it describes.
    run(Phidget_SetScriptEvent, {"12345", "oninputchange", "Nowhere"});
    EXPECT_EQ(lastMessage(), "Invalid Script Name");
    // The refusal names every event the function takes.
    run(Phidget_SetScriptEvent, {"12345", "OnInputChnage", "Door"});
    // The text is copied once and searched several times. It quotes the event name in lower case,
    // although the call passed "OnInputChnage".
    const std::string refusal = lastMessage();
    EXPECT_NE(refusal.find("\"oninputchnage\""), std::string::npos) << refusal;
    // The names come from the table itself, so a name added there has to appear in the refusal
    // without a change to this test.
    for (const auto& name : orvanta::tables::ScriptEventNames())
        EXPECT_NE(refusal.find(name), std::string::npos) << name << " missing from: " << refusal;
}

// An empty script name turns the call into a removal. A misspelt event must give an error, not the
// "0" that a known event with nothing registered gives, or the caller would believe "ontag" had
// been removed.
TEST_F(PhidgetSetScriptEvent, RemovingAnUnknownEventIsRefusedToo) {
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"12345", "ontag", "Door", "0"}), ok("0"));
    EXPECT_EQ(run(Phidget_SetScriptEvent, {"12345", "ontagg", "", "0"}), err(kErrWrongParameter));
    // The registration made above is still there, so the refused removal did not fall back to a
    // wider match.
    EXPECT_EQ(Installed(), (Strings{"12345:0|ontag|Demo.fmp12/Door|0|0|0|0"}));
}

TEST_F(PhidgetSetScriptEvent, RemovalsKeepToTheCallingFile) {
    // The five rows differ in one respect at a time from "12345", "ontag", index 0: another index,
    // another hub port, another event, another device. A removal that matches too much or too
    // little therefore leaves a different remainder.
    const Args installs[] = {
        {"12345", "ontag", "Door", "0"},   {"12345", "ontag", "Door", "1"}, {"12345:3", "ontag", "Door", "0"},
        {"12345", "oninputchange", "Door", "0"}, {"400", "ontag", "Door", "0"},
    };
    // An ASSERT inside a lambda returns from the lambda only. After a failed install the test body
    // carries on, and its later checks fail as well.
    auto installInBothFiles = [&] {
        Manager::GetManager()->DeleteAllHandlers("Demo.fmp12", session);
        Manager::GetManager()->DeleteAllHandlers("Other.fmp12", session);
        // Demo.fmp12 has to come last: the file set here stays the calling file, and the removal
        // that follows is made on its behalf.
        for (const char* file : {"Other.fmp12", "Demo.fmp12"}) {
            host.setFile(file);
            for (const auto& args : installs) ASSERT_EQ(run(Phidget_SetScriptEvent, args), ok("0"));
        }
    };
    // Narrows the list to Demo.fmp12 and to the fields that tell the five installs apart, in
    // registration order.
    auto demoEvents = [] {
        Strings out;
        for (const auto& e : Manager::GetManager()->ScriptEvents())
            if (e.script.FileName() == "Demo.fmp12") out.push_back(e.device + " " + e.eventName + " " + std::to_string(e.index));
        return out;
    };
    const struct {
        // Leaving out the index widens a removal. "12345", "ontag" with index 0 leaves "12345:0
        // ontag 1" in place, while the same call without an index removes both. A blank event name
        // matches across events: "12345:0" with index 0 drops ontag 0 and oninputchange 0.
        Args removal;
        Strings remaining;  // of Demo.fmp12
    } cases[] = {
        {{"all", "", ""}, {}},
        {{"", "", ""}, {}},
        {{"12345", "ontag", "", "0"}, {"12345:0 ontag 1", "12345:3 ontag 0", "12345:0 oninputchange 0", "400:0 ontag 0"}},
        {{"12345", "ontag", ""}, {"12345:3 ontag 0", "12345:0 oninputchange 0", "400:0 ontag 0"}},
        {{"12345:0", "", "", "0"}, {"12345:0 ontag 1", "12345:3 ontag 0", "400:0 ontag 0"}},
        {{"12345", "onattach", ""}, {"12345:0 ontag 0", "12345:0 ontag 1", "12345:3 ontag 0", "12345:0 oninputchange 0",
                                     "400:0 ontag 0"}},
    };
    for (const auto& c : cases) {
        // Removals change the shared manager, so both files are set up again for each row.
        installInBothFiles();
        EXPECT_EQ(run(Phidget_SetScriptEvent, c.removal), ok("0")) << c.removal[0] << "/" << c.removal[1];
        EXPECT_EQ(demoEvents(), c.remaining) << c.removal[0] << "/" << c.removal[1];
        std::size_t other = 0;
        // The comparison is evaluated before +=, so a matching event adds 1 and another adds 0.
        for (const auto& e : Manager::GetManager()->ScriptEvents()) other += e.script.FileName() == "Other.fmp12";
        EXPECT_EQ(other, std::size(installs)) << "another file's events are left alone";
    }
}

// Follows one event from registration through the simulated change and the script queue to the
// start of the script in the host.
TEST_F(PhidgetSetScriptEvent, AnInputChangeRunsTheScript) {
    host.installCallRecord();
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"12345", "OnInputChange", "Door", "2"}), ok("0"));
    // The arguments after the serial number are hub port 0 and channel 2; the channel matches the
    // index the event was registered with.
    ASSERT_TRUE(sim->change(12345, 0, 2, PHIDCHCLASS_DIGITALINPUT, {"1"}));
    ASSERT_TRUE(sim->change(12345, 0, 1, PHIDCHCLASS_DIGITALINPUT, {"0"}));  // another input: no script
    // The changes must be worked through before the queue is drained, or the result would depend
    // on timing.
    sim->waitIdle();
    // Drains twice because two changes were made. If input 1 had wrongly queued a script, the
    // second call would start it and the count below would be 2.
    Manager::GetManager()->PerformAndRemoveFirstScriptInQueue(host.callRecord());
    Manager::GetManager()->PerformAndRemoveFirstScriptInQueue(host.callRecord());
    const auto started = host.startedScripts();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].fileName, "Demo.fmp12");
    EXPECT_EQ(started[0].scriptName, "Door");
    // The script parameter holds the device key, the index and the new value, separated by
    // carriage returns: device "12345:0", input 2, state 1.
    EXPECT_EQ(started[0].parameter, "12345:0\r2\r1");
}

// Every class whose change trigger "onsensorchange" sets, one channel each on device 830.
TEST_F(PhidgetSetScriptEvent, SensorChangeSetsTheTriggerOfEverySensorClass) {
    const struct {
        int channelClass;
        const char* property;
        // The voltage row differs because its change amount is on a scale of 1000 steps for 5 V:
        // 0.5 * 5 / 1000 = 0.0025. The encoder row drops the fraction of 0.5 and gets 0.
        double expected;  // for a change amount of 0.5
    } classes[] = {
        {PHIDCHCLASS_VOLTAGEINPUT, "VoltageChangeTrigger", 0.0025},  // millivolts per 5 V in, volts out
        {PHIDCHCLASS_TEMPERATURESENSOR, "TemperatureChangeTrigger", 0.5},
        {PHIDCHCLASS_LIGHTSENSOR, "IlluminanceChangeTrigger", 0.5},
        {PHIDCHCLASS_PHSENSOR, "PHChangeTrigger", 0.5},
        {PHIDCHCLASS_HUMIDITYSENSOR, "HumidityChangeTrigger", 0.5},
        {PHIDCHCLASS_SOUNDSENSOR, "SPLChangeTrigger", 0.5},
        {PHIDCHCLASS_CAPACITIVETOUCH, "TouchValueChangeTrigger", 0.5},
        {PHIDCHCLASS_ENCODER, "PositionChangeTrigger", 0},  // whole steps: truncated
        {PHIDCHCLASS_CURRENTINPUT, "CurrentChangeTrigger", 0.5},
        {PHIDCHCLASS_MAGNETOMETER, "MagneticFieldChangeTrigger", 0.5},
        {PHIDCHCLASS_ACCELEROMETER, "AccelerationChangeTrigger", 0.5},
        {PHIDCHCLASS_RESISTANCEINPUT, "ResistanceChangeTrigger", 0.5},
        {PHIDCHCLASS_PRESSURESENSOR, "PressureChangeTrigger", 0.5},
    };
    std::vector<ChannelSpec> channels;
    for (int i = 0; i < static_cast<int>(std::size(classes)); ++i) {
        // The row number doubles as the channel index, so the row order matters: the encoder is
        // row 7, and the last check below addresses it by that index.
        channels.push_back(channelSpec(classes[i].channelClass, 830, 0, i));
        attach(channels.back());
        // The encoder's trigger is a whole number of steps.
        set(channels.back(), classes[i].property, classes[i].channelClass == PHIDCHCLASS_ENCODER ? "7" : "0.25");
    }

    // Index -1 addresses the channels of the device whatever their index, which lets one call
    // reach all the classes in the table.
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"830", "onsensorchange", "Alarm", "-1", "0.5"}), ok("0"));
    for (std::size_t i = 0; i < channels.size(); ++i)
        EXPECT_NEAR(std::atof(get(channels[i], classes[i].property).c_str()), classes[i].expected, 1e-12)
            << classes[i].property;

    // 2.7 tells truncation from rounding: the result must be 2, not 3.
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"830", "onsensorchange", "Alarm", "7", "2.7"}), ok("0"));
    EXPECT_EQ(get(channels[7], "PositionChangeTrigger"), "2");
}

TEST_F(PhidgetSetScriptEvent, SensorChangeTriggersFollowDeviceAndIndex) {
    // Known nonzero triggers are set first, so that both a write of 0 and the absence of a write
    // can be seen. The later steps build on the values that earlier ones leave.
    for (const auto& s : kitSensor) set(s, "VoltageChangeTrigger", "0.5");
    set(thermocouple, "TemperatureChangeTrigger", "5");
    set(ambient, "TemperatureChangeTrigger", "5");

    // Three arguments: every channel of the device, change amount 0.
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"12345", "onsensorchange", "Alarm"}), ok("0"));
    EXPECT_EQ(get(kitSensor[0], "VoltageChangeTrigger"), "0");
    EXPECT_EQ(get(kitSensor[1], "VoltageChangeTrigger"), "0");
    // The thermocouple belongs to serial number 505, so a call for 12345 must not touch it.
    EXPECT_EQ(get(thermocouple, "TemperatureChangeTrigger"), "5");

    // One channel: 10 on the sensor scale is 0.05 V.
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"12345", "onsensorchange", "Alarm", "1", "10"}), ok("0"));
    // 10 * 5 / 1000 = 0.05. The value passes through text and back, hence the tolerance.
    EXPECT_NEAR(std::atof(get(kitSensor[1], "VoltageChangeTrigger").c_str()), 0.05, 1e-12);
    // Still 0 from the call before: index 1 leaves channel 0 alone.
    EXPECT_EQ(get(kitSensor[0], "VoltageChangeTrigger"), "0");

    // A negative change amount sets none, and still installs the event.
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"505", "onsensorchange", "Alarm", "0", "-1"}), ok("0"));
    EXPECT_EQ(get(thermocouple, "TemperatureChangeTrigger"), "5");
    EXPECT_EQ(Installed().back(), "505:0|onsensorchange|Demo.fmp12/Alarm|0|-1|0|0");

    // "all" and the empty text reach every device, on every hub port.
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"all", "onsensorchange", "Alarm", "-1", "2"}), ok("0"));
    EXPECT_EQ(get(thermocouple, "TemperatureChangeTrigger"), "2");
    EXPECT_EQ(get(ambient, "TemperatureChangeTrigger"), "2");
    EXPECT_EQ(get(humidity, "HumidityChangeTrigger"), "2");
    EXPECT_EQ(get(light, "IlluminanceChangeTrigger"), "2");
    EXPECT_EQ(get(phProbe, "PHChangeTrigger"), "2");
    // Uses 3 where the call before used 2, so the checks cannot pass on values that "all" left
    // behind.
    ASSERT_EQ(run(Phidget_SetScriptEvent, {"", "onsensorchange", "Alarm", "-1", "3"}), ok("0"));
    EXPECT_EQ(get(ambient, "TemperatureChangeTrigger"), "3");
    EXPECT_EQ(get(thermocouple, "TemperatureChangeTrigger"), "3");
}

// "onattach" and "ondetach" registered with a serial number alone: the device's serial-only key
// fires them as well as serial:0, once for each attach or detach; a text that names a hub port,
// "all" and "-1" keep to their keys.
TEST_F(PhidgetSetScriptEvent, AttachAndDetachEventsOfASerialNumberAlone) {
    const ChannelSpec plain = channelSpec(PHIDCHCLASS_DIGITALINPUT, 4242, 0, 0);
    const ChannelSpec vintOnPort0 = channelSpec(PHIDCHCLASS_HUMIDITYSENSOR, 4300, 0, 0);
    const ChannelSpec vintOnPort2 = channelSpec(PHIDCHCLASS_HUMIDITYSENSOR, 4300, 2, 0);
    // The hub port rows hold only for a VINT device, so this is confirmed before they run.
    ASSERT_EQ(vintOnPort0.deviceClassName, "PhidgetVINT");
    const struct {
        const char* device;
        const ChannelSpec& channel;
        // One entry is expected per script queued. For "all" on port 0 the attach gives two,
        // "4300" and "4300:0", while the detach gives only "4300:0".
        Strings onAttach, onDetach;  // the scripts' parameters
    } cases[] = {
        {"4242", plain, {"4242"}, {"4242"}},
        {"4242:0", plain, {}, {}},
        {"4300", vintOnPort0, {"4300"}, {"4300:0"}},
        {"4300:0", vintOnPort0, {"4300:0"}, {"4300:0"}},
        {"4300", vintOnPort2, {"4300"}, {}},
        {"all", vintOnPort0, {"4300", "4300:0"}, {"4300:0"}},
        {"-1", plain, {"4242"}, {"4242"}},
    };
    // Reads the queue without running it and picks out one script by name. "Door" stands for
    // attach and "Alarm" for detach, so the attach entries still queued do not count as detaches.
    auto fired = [](const char* script) {
        Strings out;
        for (const auto& [queued, parameter] : Manager::GetManager()->QueuedScripts())
            if (queued.ScriptName() == script) out.push_back(parameter);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " on " + std::to_string(c.channel.serialNumber) + ":" +
                     std::to_string(c.channel.hubPort));
        // Clears what the row before registered and queued; its leftover entries would otherwise
        // be counted again.
        Manager::GetManager()->ResetForTests();
        ASSERT_EQ(run(Phidget_SetScriptEvent, {c.device, "onattach", "Door"}), ok("0"));
        ASSERT_EQ(run(Phidget_SetScriptEvent, {c.device, "ondetach", "Alarm"}), ok("0"));
        // The events have to be registered before the channel attaches, since the attach itself is
        // what queues the script.
        attach(c.channel);
        EXPECT_EQ(fired("Door"), c.onAttach);
        detach(c.channel);
        EXPECT_EQ(fired("Alarm"), c.onDetach);
    }

    // The two forms are separate registrations; a removal with either text removes both.
    for (const char* removal : {"4242", "4242:0"}) {
        Manager::GetManager()->ResetForTests();
        for (const char* device : {"4242", "4242:0", "4242", "4242:0"})
            ASSERT_EQ(run(Phidget_SetScriptEvent, {device, "ondetach", "Door"}), ok("0"));
        // Four calls leave two registrations: repeating a text adds no second entry, but "4242"
        // and "4242:0" count as different.
        ASSERT_EQ(Installed().size(), 2u);
        ASSERT_EQ(run(Phidget_SetScriptEvent, {removal, "ondetach", ""}), ok("0"));
        EXPECT_TRUE(Installed().empty()) << removal;
    }
    // Other events carry serial:hubPort keys only: for them both texts are one registration.
    Manager::GetManager()->ResetForTests();
    for (const char* device : {"4242", "4242:0"})
        ASSERT_EQ(run(Phidget_SetScriptEvent, {device, "oninputchange", "Door"}), ok("0"));
    // The bare serial number is stored as "4242:0", so the second call meets the first one's entry
    // instead of adding its own.
    EXPECT_EQ(Installed(), Strings{"4242:0|oninputchange|Demo.fmp12/Door|-1|0|0|0"});
}

}  // namespace
}  // namespace functions_test
