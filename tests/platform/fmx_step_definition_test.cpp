// Reading a script step's parameter definition, and the console's :step command line.
#include "calc_parser.h"
#include "step_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fmxhost::StepParameter;
using fmxhost::stepCalcParameters;

TEST(StepDefinition, CalcParametersInTheOrderOfTheirIds) {
    const struct {
        const char* definition;
        std::vector<StepParameter> expected;
    } cases[] = {
        {R"(<pluginstep> <parameter type="target" label="Result"/> <parameter id="0" type="calc" label="a" showinline="true"/><parameter id="1" type="calc" label="b"/></pluginstep>)",
         {{0, "a"}, {1, "b"}}},
        // Ids, not positions, give the order; other types and unknown attributes are passed over.
        {R"(<pluginstep><parameter id="2" type="calc" label="c"/><parameter id="0" type="calc" label="a" showinlin="true"/><parameter id="1" type="list" label="x"/><parameter id="1" type="calc" label="b"/></pluginstep>)",
         {{0, "a"}, {1, "b"}, {2, "c"}}},
        {R"(<pluginstep> <parameter type="target" label="Result"/> </pluginstep>)", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        EXPECT_EQ(stepCalcParameters(c.definition), c.expected);
    }
}

TEST(StepDefinition, UnreadableDefinitionsAreRefused) {
    for (const char* definition : {R"(<parameter id="0" type="calc")", R"(<parameter type="calc" label="a"/>)",
                                   R"(<parameter id="x" type="calc"/>)", R"(<parameter id="0" type="calc/>)",
                                   R"(<parameter id=0 type="calc"/>)"}) {
        SCOPED_TRACE(definition);
        EXPECT_THROW(stepCalcParameters(definition), fmxhost::CalcSyntaxError);
    }
}

TEST(StepCommand, NameAndArgumentsAsInCalculations) {
    const struct {
        const char* line;
        console::Calculation expected;
    } cases[] = {
        {R"(step "Phidget Set" "backlight" 100)", {"Phidget Set", {"backlight", "100"}, {}}},
        {R"(step "Phidget Write" "" "a ¶ b" -1.5)", {"Phidget Write", {"", "a \r b", "-1.5"}, {}}},
        {R"(  step   "Phidget Disconnect"  )", {"Phidget Disconnect", {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = console::parseStepCommand(c.line);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(StepCommand, OtherCommandsAreNotSteps) {
    for (const char* line : {"steps", "idle 1", "", "stepper \"x\""}) EXPECT_FALSE(console::parseStepCommand(line)) << line;
}

TEST(StepCommand, MalformedLinesAreRefused) {
    for (const char* line : {"step", "step Phidget", R"(step "A" abc)", R"(step "A" "b""c")", R"(step "A" 1;2)",
                             R"(step "A" "unterminated)"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(console::parseStepCommand(line), fmxhost::CalcSyntaxError);
    }
}

}  // namespace
