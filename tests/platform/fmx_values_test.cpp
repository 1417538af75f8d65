// The SDK stand-in's values, argument vectors, evaluation environment, registration routing
// and start-script callback.
#include <fmx/fmx.h>
#include <fmx/fmx_host.h>
#include <host_failure.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using fmxhost::makeData;
using fmxhost::makeText;
using fmxhost::toUtf8;

TEST(FmxValues, SetAsTextStoresTheTextAndTheGivenLocale) {
    auto source = makeData("with its locale");
    auto d = makeData();
    EXPECT_EQ(toUtf8(*d), "");
    EXPECT_EQ(d->SetAsText(*makeText("12.5"), source->GetLocale()), 0);
    EXPECT_EQ(toUtf8(d->GetAsText()), "12.5");
    // A value set from its own text and locale stays intact.
    EXPECT_EQ(d->SetAsText(d->GetAsText(), d->GetLocale()), 0);
    EXPECT_EQ(toUtf8(*d), "12.5");
}

TEST(FmxValues, DataVectHoldsEachArgumentInOrder) {
    auto v = fmxhost::makeDataVect({"12345", "", "\xC3\xA9\r2"});
    ASSERT_EQ(v->Size(), 3u);
    EXPECT_EQ(toUtf8(v->AtAsText(0)), "12345");
    EXPECT_EQ(v->AtAsText(1).GetSize(), 0u);
    EXPECT_EQ(toUtf8(v->AtAsText(2)), "\xC3\xA9\r2");
    EXPECT_TRUE(RaisesUnknownHostFailure([&] { v->AtAsText(3); }));
    EXPECT_EQ(fmxhost::makeDataVect({})->Size(), 0u);
}

TEST(FmxValues, QuadCharAndFixPtKeepTheirValues) {
    fmx::QuadCharUniquePtr q('Q', 'z', 'r', 'm');
    EXPECT_EQ(fmxhost::quadCharText(*q), "Qzrm");
    fmx::FixPtUniquePtr f(-42);
    EXPECT_EQ(f->AsLong(), -42);
}

// Numbers as the host passes them: native type number, a FixPt that keeps fractions, and a
// text written in the values' locale; a text value read as a number in that locale.
TEST(FmxValues, NumbersKeepFractionsAndTheirTextFollowsTheValueLocale) {
    struct Case {
        fmxhost::DecimalMark mark;
        double number;
        const char* text;
        fmx::int32 asLong;
    };
    const Case cases[] = {
        {fmxhost::DecimalMark::Point, 0.5, "0.5", 0},
        {fmxhost::DecimalMark::Comma, 0.5, "0,5", 0},
        {fmxhost::DecimalMark::Comma, -2.75, "-2,75", -2},
        {fmxhost::DecimalMark::Comma, 12345, "12345", 12345},
        {fmxhost::DecimalMark::Point, 1e10, "10000000000", 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fmxhost::setDecimalMark(c.mark);
        auto args = fmxhost::makeArguments({fmxhost::Argument::Number(c.number), fmxhost::Argument(c.text)});
        EXPECT_EQ(args->At(0).GetNativeType(), fmx::Data::kDTNumber);
        EXPECT_EQ(toUtf8(args->AtAsText(0)), c.text);
        EXPECT_EQ(args->AtAsNumber(0).AsFloat(), c.number);
        EXPECT_EQ(args->At(0).GetAsNumber().AsLong(), c.asLong);
        // The same characters as a text: a text value, read as a number in the same locale.
        EXPECT_EQ(args->At(1).GetNativeType(), fmx::Data::kDTText);
        EXPECT_EQ(args->AtAsNumber(1).AsFloat(), c.number);
        EXPECT_EQ(fmxhost::makeNumber(c.number)->GetNativeType(), fmx::Data::kDTNumber);
        EXPECT_EQ(toUtf8(*fmxhost::makeNumber(c.number)), c.text);
    }
    fmxhost::setDecimalMark(fmxhost::DecimalMark::Point);
    // Every double has its exact text, however long, and that text reads back as the same value.
    // (A 64-character buffer used to cut 1e64's 65 digits.)
    EXPECT_EQ(toUtf8(*fmxhost::makeNumber(1e64)).size(), 65u);
    for (const double v : {1e64, 1e300, -1.7976931348623157e308, 5e-324, -2.2250738585072014e-308, 0.1}) {
        SCOPED_TRACE(v);
        const std::string text = toUtf8(*fmxhost::makeNumber(v));
        EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        EXPECT_EQ(fmxhost::makeArguments({fmxhost::Argument(text)})->AtAsNumber(0).AsFloat(), v);
    }
    // A point in a comma locale ends the number, as the host reads it.
    fmxhost::setDecimalMark(fmxhost::DecimalMark::Comma);
    EXPECT_EQ(fmxhost::makeArguments({fmxhost::Argument("2.5")})->AtAsNumber(0).AsFloat(), 2.0);
    fmxhost::setDecimalMark(fmxhost::DecimalMark::Point);
    EXPECT_EQ(fmxhost::makeArguments({fmxhost::Argument("2,5")})->AtAsNumber(0).AsFloat(), 2.0);
    EXPECT_EQ(fmx::FixPtUniquePtr(-42)->AsFloat(), -42.0);
}

// An environment that answers from a script of canned results and remembers what it was asked.
class ScriptedEnvironment : public fmxhost::Environment {
public:
    Result Evaluate(const std::u16string& expression) override {
        asked.push_back(fmxhost::toUtf8(expression));
        if (throwBadAlloc) throw std::bad_alloc();
        if (throwOther) throw std::runtime_error("host broke");
        return answer;
    }
    fmx::uint64 SessionID() override { return 0xFEEDFACECAFEull; }

    Result answer;
    bool throwBadAlloc = false;
    bool throwOther = false;
    std::vector<std::string> asked;
};

// cCurrentEnv points a plug-in's ExprEnv at the function call running on the calling thread.
TEST(FmxExprEnv, TheCurrentEnvironmentIsTheCallRunningOnThisThread) {
    ScriptedEnvironment first, running;
    auto env = fmxhost::makeExprEnv(first);
    auto result = makeData();
    const FMX_CurrentEnvCall setToCurrent = fmxhost::currentEnvCallback();
    EXPECT_EQ(setToCurrent(env.get()), fmxhost::kErrUnavailable);  // no call runs
    {
        fmxhost::ScopedCurrentEnvironment call(running);
        EXPECT_EQ(setToCurrent(nullptr), fmxhost::kErrUnavailable);
        fmx::errcode elsewhere = 0;
        std::thread([&] { elsewhere = setToCurrent(env.get()); }).join();
        EXPECT_EQ(elsewhere, fmxhost::kErrUnavailable);  // the call runs on this thread only
        EXPECT_EQ(setToCurrent(env.get()), 0);
    }
    env->Evaluate(*makeText("Get(FilePath)"), *result);
    EXPECT_TRUE(first.asked.empty());
    EXPECT_EQ(running.asked, std::vector<std::string>{"Get(FilePath)"});
}

TEST(FmxExprEnv, EvaluateRoundTripsThroughTheHost) {
    ScriptedEnvironment host;
    auto env = fmxhost::makeExprEnv(host);
    auto result = makeData("before");

    host.answer = {0, u"file:/Users/Shared/Demo.fmp12"};
    EXPECT_EQ(env->Evaluate(*makeText("Get(FilePath)"), *result), 0);
    EXPECT_EQ(toUtf8(*result), "file:/Users/Shared/Demo.fmp12");

    host.answer = {fmxhost::kErrFileMissing, u"ignored"};
    EXPECT_EQ(env->Evaluate(*makeText("ScriptNames( \"x\" )"), *result), fmxhost::kErrFileMissing);
    EXPECT_EQ(toUtf8(*result), "file:/Users/Shared/Demo.fmp12");  // untouched on error

    EXPECT_EQ(host.asked, (std::vector<std::string>{"Get(FilePath)", "ScriptNames( \"x\" )"}));
    EXPECT_EQ(env->SessionID(), 0xFEEDFACECAFEull);
}

TEST(FmxExprEnv, HostFailuresBecomeTheStandardExceptions) {
    ScriptedEnvironment host;
    auto env = fmxhost::makeExprEnv(host);
    auto result = makeData();
    host.throwBadAlloc = true;
    EXPECT_THROW(env->Evaluate(*makeText("x"), *result), std::bad_alloc);
    host.throwBadAlloc = false;
    host.throwOther = true;
    EXPECT_TRUE(RaisesUnknownHostFailure([&] { env->Evaluate(*makeText("x"), *result); }));

    fmx::_fmxcpt x;
    FM_ExprEnv_Evaluate(nullptr, *makeText("x"), *result, x);
    EXPECT_EQ(x.m_code, fmx::_fmxcpt::kUnknown);
}

fmx::errcode dummyFunction(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data&) { return 0; }

fmx::errcode registerFunction(fmx::int16 id, const char* name, fmx::int16 min = 0, fmx::int16 max = -1) {
    fmx::QuadCharUniquePtr plugin('Q', 'z', 'r', 'm');
    return fmx::ExprEnv::RegisterExternalFunction(*plugin, id, *makeText(name), *makeText(std::string(name) + "( x )"),
                                                  min, max, 0xFF01, dummyFunction);
}

fmx::errcode unregisterFunction(fmx::int16 id) {
    fmx::QuadCharUniquePtr plugin('Q', 'z', 'r', 'm');
    return fmx::ExprEnv::UnRegisterExternalFunction(*plugin, id);
}

fmx::errcode registerStep(fmx::int16 id) {
    fmx::QuadCharUniquePtr plugin('Q', 'z', 'r', 'm');
    return fmx::ExprEnv::RegisterScriptStep(*plugin, id, *makeText("Phidget Write"), *makeText("<pluginstep/>"),
                                            *makeText(""), 0x00FF007E, dummyFunction);
}

TEST(FmxRegistration, TheSinkReceivesEveryFieldInOrder) {
    fmxhost::Registrations host;
    fmxhost::ScopedRegistrationSink scope(host);
    ASSERT_EQ(registerFunction(2, "Phidget_Read", 2, 6), 0);
    ASSERT_EQ(registerFunction(1, "Phidget_Version", 0, 1), 0);
    ASSERT_EQ(registerStep(203), 0);

    ASSERT_EQ(host.functions().size(), 2u);
    const auto& f = host.functions()[0];
    EXPECT_EQ(f.pluginId, "Qzrm");
    EXPECT_EQ(f.id, 2);
    EXPECT_EQ(f.name, "Phidget_Read");
    EXPECT_EQ(f.prototype, "Phidget_Read( x )");
    EXPECT_EQ(f.minArgs, 2);
    EXPECT_EQ(f.maxArgs, 6);
    EXPECT_EQ(f.flags, 0xFF01u);
    EXPECT_EQ(f.function, &dummyFunction);
    EXPECT_EQ(host.functions()[1].name, "Phidget_Version");
    ASSERT_EQ(host.steps().size(), 1u);
    EXPECT_EQ(host.steps()[0].id, 203);
    EXPECT_EQ(host.steps()[0].definition, "<pluginstep/>");
    EXPECT_EQ(host.steps()[0].flags, 0x00FF007Eu);
    EXPECT_EQ(host.findFunction("PHIDGET_read"), &host.functions()[0]);
    EXPECT_EQ(host.findFunction("Phidget_Rea"), nullptr);
}

TEST(FmxRegistration, RefusalsDuplicatesAndUnknownIdsAreAnsweredNonZero) {
    using Op = fmxhost::Registrations::Op;
    fmxhost::Registrations host;
    fmxhost::ScopedRegistrationSink scope(host);
    host.refuse(Op::RegisterFunction, 5, 42);
    EXPECT_EQ(registerFunction(4, "A"), 0);
    EXPECT_EQ(registerFunction(5, "B"), 42);
    EXPECT_EQ(registerFunction(4, "A again"), fmxhost::kErrUnavailable);
    EXPECT_EQ(unregisterFunction(5), fmxhost::kErrUnavailable);  // never registered
    EXPECT_EQ(unregisterFunction(4), 0);
    EXPECT_TRUE(host.functions().empty());
    const std::vector<fmxhost::Registrations::Entry> expected{{Op::RegisterFunction, 4, 0},
                                                              {Op::RegisterFunction, 5, 42},
                                                              {Op::RegisterFunction, 4, fmxhost::kErrUnavailable},
                                                              {Op::UnregisterFunction, 5, fmxhost::kErrUnavailable},
                                                              {Op::UnregisterFunction, 4, 0}};
    EXPECT_EQ(host.log(), expected);
}

TEST(FmxRegistration, TheLatestLiveSinkAnswersAndNoSinkMeansUnavailable) {
    EXPECT_EQ(registerFunction(1, "Nobody"), fmxhost::kErrUnavailable);
    fmxhost::Registrations outer;
    fmxhost::ScopedRegistrationSink outerScope(outer);
    {
        fmxhost::Registrations inner;
        auto innerScope = std::make_unique<fmxhost::ScopedRegistrationSink>(inner);
        EXPECT_EQ(registerFunction(1, "Inner"), 0);
        EXPECT_EQ(inner.functions().size(), 1u);
        innerScope.reset();
        EXPECT_EQ(registerFunction(2, "Outer"), 0);
        EXPECT_EQ(inner.functions().size(), 1u);
    }
    ASSERT_EQ(outer.functions().size(), 1u);
    EXPECT_EQ(outer.functions()[0].name, "Outer");
}

TEST(FmxStartScript, TheCallbackHandsEveryStartToTheLatestListener) {
    FMX_StartScriptCall start = fmxhost::startScriptCallback();
    auto file = makeText("Demo.fmp12");
    auto script = makeText("Door");
    auto parameter = makeData("12345:0\r2\r1");
    EXPECT_EQ(start(file.get(), script.get(), 0, parameter.get()), fmxhost::kErrUnavailable);

    std::vector<fmxhost::StartedScript> outer, inner;
    fmxhost::ScopedScriptListener outerScope([&](const fmxhost::StartedScript& s) {
        outer.push_back(s);
        return fmx::errcode{0};
    });
    {
        fmxhost::ScopedScriptListener innerScope([&](const fmxhost::StartedScript& s) {
            inner.push_back(s);
            return fmx::errcode{9};
        });
        EXPECT_EQ(start(file.get(), script.get(), 3, parameter.get()), 9);
    }
    EXPECT_EQ(start(file.get(), script.get(), 0, nullptr), 0);
    EXPECT_EQ(start(nullptr, script.get(), 0, nullptr), fmxhost::kErrUnavailable);

    EXPECT_EQ(inner, (std::vector<fmxhost::StartedScript>{{"Demo.fmp12", "Door", 3, "12345:0\r2\r1"}}));
    EXPECT_EQ(outer, (std::vector<fmxhost::StartedScript>{{"Demo.fmp12", "Door", 0, ""}}));
}

}  // namespace
