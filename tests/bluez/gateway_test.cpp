// orvanta-gateway's parts: its call table against the device simulator, the strict decoding
// of requests, the number forms, the channels answering through the simulator, and its
// registration with (a fake) BlueZ.
#include "fake_bluez.h"
#include "private_bus.h"

#include <ble/framing.h>
#include <call_table.h>
#include <channels.h>
#include <dbus_loop.h>
#include <peripheral.h>
#include <protocol.h>
#include <orvanta/build_paths.h>
#include <phidsim/control.h>
#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using gateway::Shape;

// The library is loaded on the first call and kept in a function-local static until the process
// ends, so the tests here share one simulator and whatever state it holds. Tests that attach
// devices therefore reset it around their work.
gateway::DeviceLibrary& simulator() {
    static gateway::DeviceLibrary library(orvanta::build::kSimPath);
    return library;
}

// Finds the simulator's control object through the same loaded library that the gateway code
// calls. What a test attaches or changes here is thus what the channels under test see. The cast
// must match the exported function's real signature, since a symbol lookup carries no type.
phidsim::Control& sim() {
    auto control = reinterpret_cast<phidsim::Control* (*)()>(simulator().symbol("phidsim_control"));
    return *control();
}

// Builds the twelve header lines of a request: serial, hub port, channel and class, then eight
// fixed ones, the eighth line being empty. Each line ends in a line feed, so a caller appends the
// function number, the selector and the arguments directly, as in header(...) + "0\n10\n".
std::string header(int serial, int hubPort, int channel, int cls) {
    return std::to_string(serial) + "\n" + std::to_string(hubPort) + "\n" + std::to_string(channel) + "\n" +
           std::to_string(cls) + "\n1\nclass\nname\n\n100\n0\n0\n0\n";
}
const std::string kNoChannel(12, '\n');

// Walks the whole call table against the symbols the simulator exports, so a misspelt function
// name fails here rather than at the first request that needs it.
TEST(GatewayTable, EveryCallIsALibraryFunction) {
    std::set<std::tuple<int, int, int>> seen;
    for (const auto& call : gateway::callTable()) {
        // insert() reports false when the same class, function number and selector were seen
        // before. The three together are the key that findCall() is given, so a second row with
        // the same key would be ambiguous.
        EXPECT_TRUE(seen.insert({call.channelClass, call.func, call.selector}).second)
            << "twice: class " << call.channelClass << " selector " << call.selector;
        if (!call.function) {
            // Answered without the library: the list, the port mode, the name.
            EXPECT_TRUE(call.shape == Shape::AttachedList || call.shape == Shape::PortMode || call.shape == Shape::Rename);
            continue;
        }
        EXPECT_NE(simulator().symbol(call.function), nullptr) << call.function;
        // Some rows name a second library function as well; it has to exist just like the first.
        if (call.then) {
            EXPECT_NE(simulator().symbol(call.then), nullptr) << call.then;
        }
        const char* cls = gateway::libraryClassName(call.channelClass);
        ASSERT_NE(cls, nullptr) << call.function;
        // The class name is the middle part of the creating function's name: LCD would give
        // PhidgetLCD_create. The ASSERT before this line matters because a null name cannot be
        // appended to a std::string.
        EXPECT_NE(simulator().symbol((std::string("Phidget") + cls + "_create").c_str()), nullptr) << cls;
    }
}

// One lookup and its expected outcome. A null function covers two outcomes, told apart by the
// selector in the test: no row in the table at all, or a row that is answered without a library
// function.
struct FindCase {
    int cls, func, selector;
    const char* function;  // null: not answered
};

// Looks calls up by class, function number and selector. The pairs show that all three count: 3
// and 91 give the velocity limit for a stepper but the velocity for an RC servo, and selector 64
// on a current input is found under function 0 and not under 2.
TEST(GatewayTable, FindsTheAccessorsCall) {
    const FindCase cases[] = {
        {PHIDCHCLASS_TEMPERATURESENSOR, 0, 10, "PhidgetTemperatureSensor_getTemperature"},
        {PHIDCHCLASS_STEPPER, 3, 91, "PhidgetStepper_getVelocityLimit"},
        {PHIDCHCLASS_RCSERVO, 3, 91, "PhidgetRCServo_getVelocity"},
        {PHIDCHCLASS_CURRENTINPUT, 0, 64, "PhidgetCurrentInput_setPowerSupply"},  // sent with FUNC_READ
        {PHIDCHCLASS_CURRENTINPUT, 2, 64, nullptr},
        {PHIDCHCLASS_ENCODER, 0, 78, "PhidgetEncoder_getEnabled"},
        {PHIDCHCLASS_ENCODER, 3, 78, nullptr},
        {PHIDCHCLASS_TEMPERATURESENSOR, 0, 11, nullptr},
        {PHIDCHCLASS_NOTHING, 3, 110, nullptr},  // the list: no library function
        {PHIDCHCLASS_DIGITALINPUT, 3, 98, nullptr},  // the port mode, for any class
        {PHIDCHCLASS_TEMPERATURESENSOR, 3, 98, nullptr},
        {PHIDCHCLASS_NOTHING, 2, 48, nullptr},  // the Bluetooth name
    };
    for (const auto& c : cases) {
        const auto* call = gateway::findCall(c.cls, c.func, c.selector);
        // These three selectors are sorted out first, because their rows exist although they name
        // no library function. Left to the next branch, their null function would be read as "no
        // such call".
        if (c.selector == 110 || c.selector == 98 || c.selector == 48) {
            ASSERT_NE(call, nullptr) << c.selector;
            EXPECT_EQ(call->shape, c.selector == 110 ? Shape::AttachedList : c.selector == 98 ? Shape::PortMode : Shape::Rename);
        } else if (!c.function) {
            EXPECT_EQ(call, nullptr) << c.selector;
        } else {
            // An ASSERT, since the next line dereferences the row; an EXPECT would carry on into a
            // null pointer.
            ASSERT_NE(call, nullptr) << c.selector;
            EXPECT_STREQ(call->function, c.function);
        }
    }
}

// A request text and the code it is refused with. In the cases below 21 answers text that is
// malformed, and 20 answers a well-formed request for something that is not offered, such as
// selector 999.
struct DecodeCase {
    std::string text;
    int refusal;  // 0: decoded
};

// Feeds whole request texts to the decoder. One trailing line feed after the selector is optional,
// but further text is refused: "3\n110\n" and "3\n110" decode, "3\n110\nmore" gives 21. Numbers
// must be complete, so "12x", "2,5", "nan" and an absent value give 21 as well.
TEST(GatewayProtocol, DecodesStrictlyOrRefuses) {
    // Three classes give three kinds of argument: a real number for the temperature sensor, an
    // integer for the digital output, and integers followed by text for the display.
    const std::string temp = header(1, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR);
    const std::string lcd = header(2, 0, 0, PHIDCHCLASS_LCD);
    const std::string out = header(3, 0, 0, PHIDCHCLASS_DIGITALOUTPUT);
    const DecodeCase cases[] = {
        {"", 21},
        {"garbage", 21},
        {kNoChannel + "3\n110\n", 0},
        {kNoChannel + "3\n110", 0},
        {kNoChannel + "3\n110\nmore", 21},
        {temp + "0\n10\n", 0},
        {temp + "0\n10\nextra", 21},
        {temp + "0\n999\n", 20},
        {temp + "x\n10\n", 21},
        {"12x\n0\n0\n28\n1\nc\nn\n\n1\n0\n0\n0\n0\n10\n", 21},
        {temp + "2\n50\n2.500000", 0},
        {temp + "2\n50\n2,5", 21},
        {temp + "2\n50\nnan", 21},
        {temp + "2\n50\n", 21},
        {out + "1\n23\n1", 0},
        {out + "1\n23\none", 21},
        {lcd + "1\n26\n0\n1\nhello", 0},
        {lcd + "1\n26\n0\n1\nhel\nlo", 21},  // a line feed in the text would add a line
        {lcd + "1\n26\n0\n1\nhel\rlo", 21},
        {lcd + "1\n26\n0\n1", 21},
        {kNoChannel + "3\n98\n", 20},  // a port mode names a channel
        {kNoChannel + "2\n48\nporch", 0},
        {kNoChannel + "2\n48\n", 21},
        {lcd + "2\n48\nporch", 20},
    };
    for (const auto& c : cases) {
        const auto decoded = gateway::decodeRequest(c.text);
        // A decoded request counts as 0, so one comparison covers both outcomes and the refusal
        // code is looked at only when there is no request.
        EXPECT_EQ(decoded.request ? 0 : decoded.refusal, c.refusal) << c.text;
    }
}

// Number texts go over the link, so they must keep the decimal point even when the process runs in
// a locale that writes a comma. The German locale is such a one: printf would give 2,500000 there.
TEST(GatewayProtocol, NumberFormsIgnoreTheLocale) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    // The text setlocale() returns may be overwritten by the next call to it, so it is copied
    // before the locale is changed.
    const std::string saved = before ? before : "C";
    // A null result means that the locale is not installed and the current one stays in force. The
    // checks below still run then, but prove less, which is why the test reports itself as skipped
    // at the end.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(gateway::realText(2.5), "2.500000");
    EXPECT_EQ(gateway::realText(-0.25), "-0.250000");
    EXPECT_EQ(gateway::integerText(-12), "-12");
    double d = 0;
    EXPECT_TRUE(gateway::readReal("1.500000", d));
    // Exact comparison is fine here, as 1.5 has an exact binary form.
    EXPECT_EQ(d, 1.5);
    // The locale belongs to the whole process, so it is put back before the test can leave through
    // the skip; later tests would otherwise run in German.
    std::setlocale(LC_ALL, saved.c_str());
    if (!german) GTEST_SKIP() << "no de_DE.UTF-8 locale to compare with";
}

// Checks the texts sent back. A reply is the code and the word "responding", followed by one line
// per value, with no line feed after the last.
TEST(GatewayProtocol, RepliesAndRecords) {
    EXPECT_EQ(gateway::replyText(0, {}), "0 responding");
    EXPECT_EQ(gateway::replyText(52, {"1.500000"}), "52 responding\n1.500000");
    // Twelve header fields, with a line feed inside the name. A record adds its 6, its event
    // number and one line per value: 12 + 2 + 1 = 15 lines. Were the line feed in the name kept,
    // it would be 16 and each later field would be read one line too far down.
    const std::vector<std::string> h{"1", "0", "2", "5", "1", "cls", "na\nme", "", "100", "30", "0", "0"};
    EXPECT_EQ(gateway::splitLines(gateway::recordText(h, 136, {"1"})).size(), 15u);  // the name is one line
    // The title line and 14 lines for each of the two devices: 1 + 2 * 14 = 29.
    EXPECT_EQ(gateway::splitLines(gateway::attachedListText({h, h})).size(), 29u);
    EXPECT_EQ(gateway::attachedListText({}), "SENDING ATTACHED PHIDGETS");
}

// The channels of the gateway on the device simulator, with what they send collected.
class GatewayChannels : public ::testing::Test {
protected:
    // The simulator outlives the fixture, so devices left by an earlier test are removed before
    // this one attaches its own.
    void SetUp() override { sim().reset(); }
    void TearDown() override {
        // The channels go first, while the simulator still has their devices and the members below
        // still exist. channels_ is declared before the mutex and the list, so left to the
        // fixture's destructor it would outlive them, and a late message would reach destroyed
        // members.
        channels_.reset();
        sim().reset();
    }

    // Creates the gateway's channels with a sender that collects each message. The tests attach
    // their devices beforehand and then wait for the attach records that follow.
    void start() {
        channels_ = std::make_unique<gateway::Channels>(simulator(), [this](std::string m) {
            {
                std::lock_guard lock(mutex_);
                sent_.push_back(std::move(m));
            }
            // The lock is already released here, so the thread woken in take() can have the mutex
            // at once.
            changed_.notify_all();
        });
        ASSERT_TRUE(channels_->start());
    }

    // The first message sent since the last take that satisfies `match`, within a bound.
    std::optional<std::string> take(const std::function<bool(const std::string&)>& match) {
        // Removes the message it returns, so one message cannot satisfy two checks, and leaves the
        // others for later calls. An empty result means that nothing matched in time. The match
        // function runs with the mutex held and must not call take() itself.
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        // The predicate is tested before the first wait, so a message that came earlier is found
        // without delay; after that it runs again on each wake-up, whichever message caused it.
        changed_.wait_for(lock, 5s, [&] {
            for (auto it = sent_.begin(); it != sent_.end(); ++it)
                if (match(*it)) {
                    found = *it;
                    // erase() invalidates the iterator, which does no harm because the search ends
                    // with the return that follows.
                    sent_.erase(it);
                    return true;
                }
            return false;
        });
        return found;
    }
    static std::function<bool(const std::string&)> endsWith(const std::string& tail) {
        // The length is compared first: sizes are unsigned, so for a message shorter than the tail
        // the subtraction would wrap round to a huge position.
        return [tail](const std::string& m) { return m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0; };
    }
    static std::function<bool(const std::string&)> startsWith(const std::string& head) {
        // rfind() with position 0 can match at the very start only, which makes it a prefix test
        // that does not search the rest of the message.
        return [head](const std::string& m) { return m.rfind(head, 0) == 0; };
    }
    // Sends one request and returns the next reply. Replies carry nothing that ties them to a
    // request, so a test asks one thing at a time and must first take any reply still waiting.
    // Without a reply the text "(none)" makes the comparison fail readably.
    std::string ask(const std::string& request) {
        channels_->request(request);
        auto reply = take([](const std::string& m) { return m.find("responding") != std::string::npos; });
        return reply.value_or("(none)");
    }

    std::unique_ptr<gateway::Channels> channels_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Messages in order of arrival, except those already taken. It is filled from the sender
    // callback, so it is read and changed under mutex_.
    std::vector<std::string> sent_;
};

// Follows devices through their life on the gateway: attach records, the list, reading, writing,
// change events and detaching. Records end in 6 and an event number, 134 for attaching and 135 for
// detaching.
TEST_F(GatewayChannels, AttachListReadWriteEventsDetach) {
    auto& s = sim();
    s.attach(s.defaults(1001, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR));
    s.attach(s.defaults(1002, 0, 0, PHIDCHCLASS_DIGITALOUTPUT));
    s.attach(s.defaults(1003, 0, 2, PHIDCHCLASS_DIGITALINPUT));
    start();
    // The line feed after the serial belongs to the prefix, so 1001 would not match a device
    // numbered 10010. Each serial is searched for separately, as the order in which devices attach
    // is not part of the check.
    for (const char* serial : {"1001", "1002", "1003"})
        ASSERT_TRUE(take([serial](const std::string& m) { return m.rfind(std::string(serial) + "\n", 0) == 0 && m.ends_with("\n6\n134"); }))
            << serial;

    channels_->request(kNoChannel + "3\n110\n");
    // The messages are looked at by position next, without waiting, so the request has to be
    // worked off first.
    ASSERT_TRUE(channels_->settle(5s));
    {
        // The list, then the reply.
        std::lock_guard lock(mutex_);
        ASSERT_GE(sent_.size(), 2u);
        EXPECT_EQ(sent_[sent_.size() - 1], "0 responding");
        EXPECT_TRUE(sent_[sent_.size() - 2].starts_with("SENDING ATTACHED PHIDGETS\n"));
    }
    const auto list = take(startsWith("SENDING ATTACHED PHIDGETS\n"));
    ASSERT_TRUE(list);
    // Takes the list's own reply out of the way; the next ask() would otherwise mistake it for its
    // answer.
    ASSERT_TRUE(take([](const std::string& m) { return m == "0 responding"; }));
    // Three attached devices: 1 + 3 * 14 = 43 lines.
    EXPECT_EQ(gateway::splitLines(*list).size(), 1u + 3 * 14);

    ASSERT_TRUE(s.set(1001, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "Temperature", "21.5"));
    // The simulated 21.5 comes back with six decimals, the form realText() gives.
    EXPECT_EQ(ask(header(1001, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR) + "0\n10\n"), "0 responding\n21.500000");

    EXPECT_EQ(ask(header(1002, 0, 0, PHIDCHCLASS_DIGITALOUTPUT) + "1\n23\n1"), "0 responding");
    // Writing the output has a second effect besides its reply: a state record, event 138, with
    // the new value.
    EXPECT_TRUE(take(endsWith("\n6\n138\n1")));
    EXPECT_EQ(ask(header(1002, 0, 0, PHIDCHCLASS_DIGITALOUTPUT) + "0\n4\n"), "0 responding\n1");

    // Unlike set() above, which gives a value for a later read, change() is followed by a record
    // that no request asked for.
    ASSERT_TRUE(s.change(1003, 0, 2, PHIDCHCLASS_DIGITALINPUT, {"1"}));
    EXPECT_TRUE(take(endsWith("\n6\n136\n1")));

    // A serial that was never attached is answered with 52, the same code a detached device gives
    // at the end of this test.
    EXPECT_EQ(ask(header(4040, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR) + "0\n10\n"), "52 responding");

    ASSERT_TRUE(s.detach(1001, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR));
    EXPECT_TRUE(take([](const std::string& m) { return m.rfind("1001\n", 0) == 0 && m.ends_with("\n6\n135"); }));
    EXPECT_EQ(ask(header(1001, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR) + "0\n10\n"), "52 responding");
}

// Shows that a refused request causes no library call on its channel, by emptying the simulator's
// call log first and finding it still empty afterwards.
TEST_F(GatewayChannels, RefusedRequestsTouchNoDevice) {
    auto& s = sim();
    s.attach(s.defaults(2001, 0, 0, PHIDCHCLASS_LCD));
    start();
    ASSERT_TRUE(take(endsWith("\n6\n134")));
    ASSERT_TRUE(channels_->settle(5s));
    // Attaching and opening may themselves make library calls. They are waited for and taken from
    // the log here, so that what it holds later comes from the requests.
    s.waitIdle();
    s.takeCalls(2001, 0, 0, PHIDCHCLASS_LCD);
    const std::string lcd = header(2001, 0, 0, PHIDCHCLASS_LCD);
    // The text carries what would be a second request (3, 110) after a line feed. The whole
    // request is refused, and neither the first line is written nor the rest obeyed.
    EXPECT_EQ(ask(lcd + "1\n26\n0\n0\nline\n3\n110\n"), "21 responding");
    // A control character in the text is refused like a line feed, although it adds no line.
    EXPECT_EQ(ask(lcd + "1\n26\n0\n0\nbell\a"), "21 responding");
    EXPECT_EQ(ask(lcd + "2\n31\nbright"), "21 responding");
    EXPECT_EQ(ask(lcd + "0\n10\n"), "20 responding");
    EXPECT_TRUE(s.takeCalls(2001, 0, 0, PHIDCHCLASS_LCD).empty());
    // The same text without the extra line is written.
    EXPECT_EQ(ask(lcd + "1\n26\n0\n0\nline"), "0 responding");
    EXPECT_FALSE(s.takeCalls(2001, 0, 0, PHIDCHCLASS_LCD).empty());
}

// The display as a local display write leaves it: the row blanked first ("Hello" then "Hi"
// reads "Hi", not "Hillo"); a size chosen once is kept for initialisations that send none.
TEST_F(GatewayChannels, DisplayWritesAndInitialisesAsALocalDisplay) {
    auto& s = sim();
    s.attach(s.defaults(2101, 0, 0, PHIDCHCLASS_LCD));
    start();
    ASSERT_TRUE(take(endsWith("\n6\n134")));
    ASSERT_TRUE(channels_->settle(5s));
    s.waitIdle();
    s.takeCalls(2101, 0, 0, PHIDCHCLASS_LCD);
    const std::string lcd = header(2101, 0, 0, PHIDCHCLASS_LCD);
    // Empties the call log and returns the three display functions of interest in call order, each
    // with its arguments behind it. Since it empties the log, each use sees just the calls made
    // since the last one.
    const auto writes = [&] {
        std::vector<std::string> out;
        for (const auto& c : s.takeCalls(2101, 0, 0, PHIDCHCLASS_LCD))
            if (c.function == "PhidgetLCD_writeText" || c.function == "PhidgetLCD_setScreenSize" ||
                c.function == "PhidgetLCD_initialize")
            {
                std::string line = c.function;  // Call::line lives in the simulator, loaded by path
                for (const auto& a : c.args) line += " " + a;
                out.push_back(line);
            }
        return out;
    };
    const std::string width = s.get(2101, 0, 0, PHIDCHCLASS_LCD, "Width");
    // As many spaces as the display has columns, since blanking a row means writing over its full
    // width.
    const std::string blanks(static_cast<std::size_t>(std::stoi(width)), ' ');

    EXPECT_EQ(ask(lcd + "1\n26\n0\n1\nHello"), "0 responding");
    EXPECT_EQ(ask(lcd + "1\n26\n0\n1\nHi"), "0 responding");
    const auto written = writes();
    // Two requests make two writes each: blanks, "Hello", blanks, "Hi". Entries 2 and 3 therefore
    // belong to the second request, and the size must be certain before they are indexed.
    ASSERT_EQ(written.size(), 4u) << testing::PrintToString(written);
    EXPECT_EQ(written[2], "PhidgetLCD_writeText 4 0 1 \"" + blanks + "\"");
    EXPECT_EQ(written[3], "PhidgetLCD_writeText 4 0 1 \"Hi\"");

    // Screen size 2x20 (7), then an initialisation with none (1) applies 2x20 again.
    EXPECT_EQ(ask(lcd + "2\n57\n7"), "0 responding");
    EXPECT_EQ(ask(lcd + "2\n58\n1"), "0 responding");
    // The first request gives the first two calls and the second the other two: the 1 it sends is
    // replaced by the remembered 7 before the display is initialised.
    EXPECT_EQ(writes(), (std::vector<std::string>{"PhidgetLCD_setScreenSize 7", "PhidgetLCD_initialize",
                                                  "PhidgetLCD_setScreenSize 7", "PhidgetLCD_initialize"}));
    // A size the display refuses is reported, and the display is initialised all the same.
    EXPECT_EQ(ask(lcd + "2\n58\n4"), "21 responding");
    EXPECT_EQ(writes(), (std::vector<std::string>{"PhidgetLCD_setScreenSize 4", "PhidgetLCD_initialize"}));
}

// A named case: what to simulate, what to ask, and the exact reply. The properties are not undone
// between cases, so a case starts from what those before it set.
struct AnswerCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> properties;  // simulated before the request
    std::string request;  // after the header
    std::string reply;
};

// Answers that must be a local channel's: the tag read's checks, the port mode's word.
TEST_F(GatewayChannels, AnswersAsTheLocalChannel) {
    auto& s = sim();
    s.attach(s.defaults(2201, 0, 0, PHIDCHCLASS_RFID));
    phidsim::ChannelSpec port = s.defaults(2202, 3, 0, PHIDCHCLASS_DIGITALINPUT);
    // The channel is a digital input while its device is a digital output port. The answer below
    // names the output, so it comes from the device and not from the channel's class.
    port.deviceID = PHIDID_DIGITALOUTPUT_PORT;
    port.isHubPortDevice = 1;
    s.attach(port);
    start();
    // Both devices send the same record ending, so the same match is taken twice, in whichever
    // order they come.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(take(endsWith("\n6\n134")));
    const std::string rfid = header(2201, 0, 0, PHIDCHCLASS_RFID);
    // Order matters here. The antenna is switched on in the second case and stays on for the
    // third, which does not set it. In the first case a tag is present and the answer is still
    // -37, so the antenna is checked before the tag.
    const AnswerCase cases[] = {
        {"antenna off", {{"AntennaEnabled", "0"}, {"TagPresent", "1"}}, "0\n5\n", "-37 responding"},
        {"no tag", {{"AntennaEnabled", "1"}, {"TagPresent", "0"}}, "0\n5\n", "-36 responding"},
        {"a tag", {{"TagPresent", "1"}, {"LastTag", "0108a3b2c4"}, {"LastTagProtocol", "2"}}, "0\n5\n",
         "0 responding\n2\n0108a3b2c4"},
        {"write, antenna off", {{"AntennaEnabled", "0"}}, "1\n24\nabc\n3\n0", "-37 responding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [property, value] : c.properties) ASSERT_TRUE(s.set(2201, 0, 0, PHIDCHCLASS_RFID, property, value));
        // Lets the simulator finish what the new properties set off before the question is asked.
        s.waitIdle();
        EXPECT_EQ(ask(rfid + c.request), c.reply);
    }
    EXPECT_EQ(ask(header(2202, 3, 0, PHIDCHCLASS_DIGITALINPUT) + "3\n98\n"), "0 responding\ndigitalOuput");
    EXPECT_EQ(ask(rfid + "3\n98\n"), "0 responding\nvintDevice");
    EXPECT_EQ(ask(header(2299, 0, 0, PHIDCHCLASS_RFID) + "3\n98\n"), "52 responding");
}

// A tag event carries the short tag form, then the tag: what a local reader's event gives.
TEST_F(GatewayChannels, TagEventsCarryTheShortFormThenTheTag) {
    auto& s = sim();
    s.attach(s.defaults(2301, 0, 0, PHIDCHCLASS_RFID));
    start();
    ASSERT_TRUE(take(endsWith("\n6\n134")));
    // The short form is the hexadecimal code of the tag's characters: A is 41 and B is 42, hence
    // 4142. The protocol given with the event is not part of the record.
    ASSERT_TRUE(s.change(2301, 0, 0, PHIDCHCLASS_RFID, "Tag", {"AB", "1"}));
    EXPECT_TRUE(take(endsWith("\n6\n139\n4142\nAB")));
    // For a longer tag the short form covers the first five characters: 0, 1, 0, 8, a become 30 31
    // 30 38 61. The full tag follows on its own line, and losing a tag is event 140 instead of
    // 139.
    ASSERT_TRUE(s.change(2301, 0, 0, PHIDCHCLASS_RFID, "TagLost", {"0108a3b2c4", "1"}));
    EXPECT_TRUE(take(endsWith("\n6\n140\n3031303861\n0108a3b2c4")));
}

// The Bluetooth name goes to the peripheral, whose code is the answer; without one the
// gateway does not offer renaming.
TEST(GatewayRename, TheNameReachesThePeripheral) {
    sim().reset();
    // Declared outside the blocks below, so that both sets of channels write to them and they are
    // still there afterwards.
    std::vector<std::string> sent, names;
    std::mutex mutex;
    {
        gateway::Channels channels(
            simulator(),
            [&](std::string m) {
                std::lock_guard lock(mutex);
                sent.push_back(std::move(m));
            },
            [&](const std::string& name) {
                std::lock_guard lock(mutex);
                names.push_back(name);
                // The return value becomes the code of the reply, so "refused" must show up as "28
                // responding".
                return name == "refused" ? 28 : 0;
            });
        ASSERT_TRUE(channels.start());
        channels.request(kNoChannel + "2\n48\nporch");
        channels.request(kNoChannel + "2\n48\nrefused");
        ASSERT_TRUE(channels.settle(5s));
    }
    {
        // The same request to channels made without a rename function: the answer is 20 and no
        // name is passed on.
        gateway::Channels channels(simulator(), [&](std::string m) {
            std::lock_guard lock(mutex);
            sent.push_back(std::move(m));
        });
        ASSERT_TRUE(channels.start());
        channels.request(kNoChannel + "2\n48\nporch");
        ASSERT_TRUE(channels.settle(5s));
    }
    // Both sets of channels are gone by now, so the lists are read without the lock. Three
    // requests were made but two names arrived, the third having been answered by the gateway
    // alone.
    EXPECT_EQ(names, (std::vector<std::string>{"porch", "refused"}));
    EXPECT_EQ(sent, (std::vector<std::string>{"0 responding", "28 responding", "20 responding"}));
    sim().reset();
}

// ---- registration with BlueZ ----

template <typename F>
bool eventually(F f, std::chrono::milliseconds limit = 5s) {
    // Polls every 10 ms until the condition holds or the limit is over. The steady clock keeps the
    // limit right even if the system time is changed meanwhile.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look after the deadline, so that a condition met during the final pause still
    // counts.
    return f();
}

struct FlagsCase {
    bool insecure;
    bool protectedFlags;
};

// Starts the peripheral once in each mode, on a new bus each time, and compares the
// characteristic's flags. Plain write and notify are there in both modes; the three encrypted and
// authenticated ones are expected together or not at all.
TEST(GatewayRegistration, ProtectedByDefaultOpenOnlyWhenAsked) {
    for (const FlagsCase c : {FlagsCase{false, true}, FlagsCase{true, false}}) {
        // The bus is declared first and so destroyed last, after the fake BlueZ and the peripheral
        // that are connected to it. This order holds in the other registration tests too.
        testbus::PrivateBus bus;
        if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
        testbus::FakeBluez bluez;
        bluez.addAdapter("hci0", true);
        gateway::PeripheralOptions options;
        options.name = "Bench GW";
        options.insecure = c.insecure;
        gateway::Peripheral peripheral(options, [](std::string) {});
        std::string error;
        ASSERT_TRUE(peripheral.start(5s, error)) << error;
        // The characteristic and the advertisement are registered separately, so both are waited
        // for before either is examined.
        ASSERT_TRUE(eventually([&] { return !bluez.registeredFlags().empty() && !bluez.advertisedName().empty(); }));
        const auto flags = bluez.registeredFlags();
        const std::set<std::string> got(flags.begin(), flags.end());
        EXPECT_TRUE(got.count("write") && got.count("notify"));
        for (const char* f : {"encrypt-authenticated-write", "encrypt-authenticated-read", "encrypt-authenticated-notify"})
            EXPECT_EQ(got.count(f) == 1, c.protectedFlags) << f << " insecure=" << c.insecure;
        EXPECT_EQ(bluez.advertisedName(), "Bench GW");
        peripheral.stop();
    }
}

// A central's request 48 renames the gateway: it is advertised under the new name.
TEST(GatewayRegistration, RenamingAdvertisesTheNewName) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    gateway::PeripheralOptions options;
    options.name = "Bench GW";
    options.insecure = true;
    gateway::Peripheral peripheral(options, [](std::string) {});
    std::string error;
    ASSERT_TRUE(peripheral.start(5s, error)) << error;
    // The old name has to be seen first; only then does the later "porch" show a change of name.
    ASSERT_TRUE(eventually([&] { return bluez.advertisedName() == "Bench GW"; }));
    EXPECT_TRUE(peripheral.rename("porch", 5s));
    EXPECT_TRUE(eventually([&] { return bluez.advertisedName() == "porch"; })) << bluez.advertisedName();
    peripheral.stop();
    EXPECT_FALSE(peripheral.rename("garage", 1s));  // nobody to tell any more
}

// The characteristic may be written through BlueZ alone. The test writes once as the fake BlueZ
// and once from a separate bus connection, and expects the second to be refused and its text not
// to reach the request handler.
TEST(GatewayRegistration, OnlyBluezMayWrite) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    std::mutex mutex;
    std::vector<std::string> requests;
    gateway::PeripheralOptions options;
    options.name = "GW";
    gateway::Peripheral peripheral(options, [&](std::string text) {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(text));
    });
    std::string error;
    ASSERT_TRUE(peripheral.start(5s, error)) << error;
    ASSERT_TRUE(eventually([&] { return !bluez.registeredCharacteristic().empty(); }));
    // writeToApplication() returns the name of the D-Bus error, so an empty string means that the
    // write was accepted.
    EXPECT_EQ(bluez.writeToApplication("from bluez"), "");

    // Another peer on the bus calls the characteristic directly.
    auto stranger = ble::bluez::DbusLoop::systemBus();
    // Carries the outcome from the stranger's loop to the test's thread. The posted function uses
    // these locals by reference, so the test has to wait for the result before it ends.
    std::promise<std::string> result;
    // The application's own bus name and object path, which let the stranger address it without
    // going through BlueZ.
    const std::string owner = bluez.applicationOwner(), path = bluez.registeredCharacteristic();
    stranger->post([&] {
        auto proxy = sdbus::createProxy(stranger->connection(), owner, path);
        try {
            const std::string text = "from a stranger";
            proxy->callMethod("WriteValue")
                .onInterface("org.bluez.GattCharacteristic1")
                .withTimeout(5s)
                .withArguments(std::vector<std::uint8_t>(text.begin(), text.end()), std::map<std::string, sdbus::Variant>{});
            result.set_value("");
        } catch (const sdbus::Error& e) {
            result.set_value(e.getName());
        }
    });
    auto future = result.get_future();
    // Ten seconds, longer than the five the call itself is given, so a call that times out arrives
    // here as an error name and not as a missing result.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "org.bluez.Error.NotPermitted");
    stranger->stop();
    peripheral.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(requests, std::vector<std::string>{"from bluez"});
}

// Two connected centrals compete for the gateway. The first to write becomes its host, the other
// is turned away until the host's link is gone. Meanwhile messages in both directions are cut to
// fit the host's MTU.
TEST(GatewayRegistration, ServesOneHostAtATimeAndFramesAtTheMtuOfItsLatestWrite) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const std::string host = bluez.addDevice("hci0", "00_00_00_00_00_01", "host", {});
    const std::string other = bluez.addDevice("hci0", "00_00_00_00_00_02", "other", {});
    // Both reached the gateway: a writing central is connected.
    bluez.linkUp(host);
    bluez.linkUp(other);
    std::mutex mutex;
    std::vector<std::string> requests;
    gateway::PeripheralOptions options;
    options.name = "GW";
    options.insecure = true;
    gateway::Peripheral peripheral(options, [&](std::string text) {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(text));
    });
    // Returns the requests so far and leaves the list empty, so each check sees what came since
    // the one before.
    auto taken = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(requests, {});
    };
    std::string error;
    ASSERT_TRUE(peripheral.start(5s, error)) << error;
    ASSERT_TRUE(eventually([&] { return !bluez.registeredCharacteristic().empty(); }));
    const auto uuids = bluez.registeredUuids();
    EXPECT_NE(std::find(uuids.begin(), uuids.end(), gateway_uuid::kFramedMark), uuids.end());
    bluez.subscribeToApplication();

    // The first writer is the host; its request comes in pieces of its link's MTU - 3.
    const std::string request = kNoChannel + "3\n110\n" + std::string(30, 'x');
    for (const auto& piece : ble::framing::cut(request, 23)) EXPECT_EQ(bluez.writeToApplication(piece, host, 23), "");
    EXPECT_EQ(taken(), std::vector<std::string>{request});
    // A piece of a long write that is not where the write stands is refused.
    EXPECT_EQ(bluez.writeToApplication(std::string("ab") + ble::framing::kContinued, host, 23), "");
    EXPECT_EQ(bluez.writeToApplication("c", host, 23, 7), "org.bluez.Error.InvalidOffset");

    // Messages go in pieces of that MTU.
    const std::string message = "0 responding\n" + std::string(40, '7');
    peripheral.notify(message);
    // 13 + 40 = 53 bytes: two pieces of at most 20 could not hold them, three can.
    ASSERT_TRUE(eventually([&] { return bluez.applicationNotifications().size() == 3; }));
    ble::framing::Joiner joiner;
    std::optional<std::string> joined;
    for (const auto& piece : bluez.applicationNotifications()) {
        EXPECT_LE(piece.size(), 20u);
        // The joiner gives the whole message with its last piece, so what remains in joined after
        // the loop is the result of that one.
        joined = joiner.add(piece);
    }
    EXPECT_EQ(joined, message);

    // Another central is refused and disconnected while the host stays.
    EXPECT_EQ(bluez.writeToApplication(request, other, 23), "org.bluez.Error.NotPermitted");
    EXPECT_TRUE(eventually([&] {
        const auto calls = bluez.calls(other);
        return std::find(calls.begin(), calls.end(), "disconnect") != calls.end();
    }));
    EXPECT_TRUE(taken().empty());
    // Once its disconnect is answered, the gateway keeps nothing of it: only the host it serves.
    EXPECT_TRUE(eventually([&] { return peripheral.knownDevices() == 1; })) << peripheral.knownDevices();
    // Once the host goes, the next writer is served.
    bluez.dropLink(host);
    // The disconnect takes a moment to reach the gateway, so the write is repeated until it is
    // accepted. The text fits one piece, which makes each attempt complete in itself, and the
    // polling stops at the first success, so exactly one copy is expected.
    EXPECT_TRUE(eventually([&] { return bluez.writeToApplication("0 responding", other, 23) == ""; }));
    EXPECT_EQ(taken(), std::vector<std::string>{"0 responding"});
    // And once that one goes too, nothing of either is left.
    bluez.dropLink(other);
    EXPECT_TRUE(eventually([&] { return peripheral.knownDevices() == 0; })) << peripheral.knownDevices();
    peripheral.stop();
}

// A write can be handled after its sender's link has already gone. The gateway must then not wait
// for a disconnect that has passed, or it would stay reserved for a central that is no longer
// there.
TEST(GatewayRegistration, AHostWhoseLinkWentBeforeItsFirstWriteWasTakenIsLetGo) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const std::string gone = bluez.addDevice("hci0", "00_00_00_00_00_01", "gone", {});
    const std::string next = bluez.addDevice("hci0", "00_00_00_00_00_02", "next", {});
    bluez.linkUp(next);
    gateway::PeripheralOptions options;
    options.name = "GW";
    options.insecure = true;
    gateway::Peripheral peripheral(options, [](std::string) {});
    std::string error;
    ASSERT_TRUE(peripheral.start(5s, error)) << error;
    ASSERT_TRUE(eventually([&] { return !bluez.registeredCharacteristic().empty(); }));
    // Its disconnect came first (no link now, no signal still to come), then its write.
    bluez.linkUp(gone);
    bluez.dropLink(gone);
    // The late write itself is still accepted.
    EXPECT_EQ(bluez.writeToApplication("0 responding", gone, 23), "");
    // The gateway does not stay bound to it: the next central is served (a refusal meanwhile
    // would disconnect it, slowly here, so that it can try again).
    bluez.setDisconnectTime(10s);
    EXPECT_TRUE(eventually([&] { return bluez.writeToApplication("0 responding", next, 23) == ""; }));
    peripheral.stop();
}

// Tries the message limit from both sides. It applies to the joined message, header lines
// included, and not to the single piece or to the display text.
TEST(GatewayRegistration, TakesRequestsUpToTheLimitThePlugInKeeps) {
    testbus::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
    testbus::FakeBluez bluez;
    bluez.addAdapter("hci0", true);
    const std::string host = bluez.addDevice("hci0", "00_00_00_00_00_01", "host", {});
    bluez.linkUp(host);
    std::mutex mutex;
    std::vector<std::size_t> taken;
    gateway::PeripheralOptions options;
    options.name = "GW";
    options.insecure = true;
    gateway::Peripheral peripheral(options, [&](std::string text) {
        std::lock_guard lock(mutex);
        taken.push_back(text.size());
    });
    std::string error;
    ASSERT_TRUE(peripheral.start(5s, error)) << error;
    ASSERT_TRUE(eventually([&] { return !bluez.registeredCharacteristic().empty(); }));
    // Pieces at MTU 517, as the plug-in writes them: it sends no more of a message once a
    // piece is refused.
    const auto send = [&](std::size_t length) {
        std::string error;
        for (const auto& piece : ble::framing::cut(kNoChannel + "1\n26\n0\n0\n" + std::string(length, 'x'), 517))
            if (!(error = bluez.writeToApplication(piece, host, 517)).empty()) break;
        return error;
    };
    // 12 empty lines plus 9 bytes for the function, selector and two numbers: 21 bytes that count
    // towards the limit.
    const std::size_t head = (kNoChannel + "1\n26\n0\n0\n").size();
    EXPECT_EQ(send(5000), "");
    EXPECT_EQ(send(ble::framing::kMessageLimit - head), "");
    // One byte more than the line above, which was just accepted at exactly the limit.
    EXPECT_EQ(send(ble::framing::kMessageLimit - head + 1), "org.bluez.Error.InvalidValueLength");
    // Refused at a piece before its last: the rest never comes, and the refused message is
    // forgotten, so the next request is taken whole.
    EXPECT_EQ(send(ble::framing::kMessageLimit + 2000), "org.bluez.Error.InvalidValueLength");
    EXPECT_EQ(send(10), "");
    // Five messages were sent and two refused, so three sizes arrive; the next lines check that
    // they are the right three, in order.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return taken.size() == 3;
    }));
    peripheral.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(taken, (std::vector<std::size_t>{head + 5000, ble::framing::kMessageLimit, head + 10}));
}

}  // namespace
