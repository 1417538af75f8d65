// A minimal plug-in for the tests of the host side: registers three functions and a script
// step, starts a script at idle, answers a name string. Just enough to see what the host
// sends and what it does with the answers.
#include <fmx/fmx.h>

#include <string>

namespace {

FMX_ExternCallPtr gCall = nullptr;

void store(fmx::Data& result, const std::string& s) {
    fmx::TextUniquePtr t;
    t->Assign(s.c_str(), fmx::Text::kEncoding_UTF8);
    result.SetAsText(*t, result.GetLocale());
}

std::string utf8(const fmx::Text& t) {
    std::string buf(t.GetSize() * 3 + 1, '\0');
    t.GetBytes(buf.data(), static_cast<fmx::uint32>(buf.size()), 0, fmx::Text::kSize_End, fmx::Text::kEncoding_UTF8);
    return buf.c_str();
}

// "session=<id> id=<function id> args=<a>|<b>|..."
fmx::errcode Echo(fmx::int16 id, const fmx::ExprEnv& env, const fmx::DataVect& parms, fmx::Data& result) {
    std::string s = "session=" + std::to_string(env.SessionID()) + " id=" + std::to_string(id) + " args=";
    for (fmx::uint32 i = 0; i < parms.Size(); ++i) s += (i ? "|" : "") + utf8(parms.AtAsText(i));
    store(result, s);
    return 0;
}

// Evaluates its argument in the host; answers the value, or "error <code>".
fmx::errcode Eval(fmx::int16, const fmx::ExprEnv& env, const fmx::DataVect& parms, fmx::Data& result) {
    fmx::DataUniquePtr value;
    const fmx::errcode e = env.Evaluate(parms.AtAsText(0), *value);
    store(result, e ? "error " + std::to_string(e) : utf8(value->GetAsText()));
    return 0;
}

// Answers a host error code of its own.
fmx::errcode Fail(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data&) { return 7; }

struct Row {
    fmx::int16 id;
    const char* name;
    fmx::int16 min, max;
    fmx::ExtPluginType fn;
};
constexpr Row kRows[] = {{1, "Fake_Echo", 0, -1, Echo}, {2, "Fake_Eval", 1, 1, Eval}, {3, "Fake_Fail", 1, 2, Fail}};

void unregisterAll() {
    fmx::QuadCharUniquePtr id('F', 'a', 'k', 'e');
    for (const auto& r : kRows) fmx::ExprEnv::UnRegisterExternalFunction(*id, r.id);
    fmx::ExprEnv::UnRegisterScriptStep(*id, 201);
}

fmx::int32 initialise(fmx::int16 version) {
    if (version < 50) return kBadExtnVersion;
    fmx::QuadCharUniquePtr id('F', 'a', 'k', 'e');
    for (const auto& r : kRows) {
        fmx::TextUniquePtr name, proto;
        name->Assign(r.name);
        proto->Assign((std::string(r.name) + "( x )").c_str());
        if (fmx::ExprEnv::RegisterExternalFunction(*id, r.id, *name, *proto, r.min, r.max, 0xFF01, r.fn) != 0) {
            unregisterAll();
            return kDoNotEnable;
        }
    }
    fmx::TextUniquePtr name, definition, description;
    name->Assign("Fake Echo");
    definition->Assign("<pluginstep/>");
    if (fmx::ExprEnv::RegisterScriptStep(*id, 201, *name, *definition, *description, 0x00FF007E, Echo) != 0) {
        unregisterAll();
        return kDoNotEnable;
    }
    return kCurrentExtnVersion;
}

// The host's answer to the last script start.
fmx::errcode gLastStartAnswer = 0;

void startScript() {
    fmx::TextUniquePtr file, script;
    file->Assign("Other.fmp12");
    script->Assign("Door");
    fmx::DataUniquePtr parameter;
    store(*parameter, "12345:0\r2\r1");
    gLastStartAnswer = gCall->cStartScript(file.get(), script.get(), 0, parameter.get());
}

// The unsafeCalls flag and the session of the last idle call.
bool gLastIdleUnsafe = false;
fmx::ptrtype gLastIdleSession = 0;

// What the host put in the record of this call, for the get-string selector kRecordStr.
constexpr fmx::uchar kRecordStr = 200;
std::string describeRecord(const FMX_ExternCallStruct& pb) {
    return "version=" + std::to_string(pb.extnVersion) + " unusedID=" + std::to_string(pb.unusedID) +
           " entryPoint=" + (pb.entryPoint == &FMExternCallProc ? "own" : "other") +
           " unusedFlag=" + std::to_string(int(pb.unusedFlag)) + " instanceID=" + (pb.instanceID ? "set" : "0") +
           " cStartScript=" + (pb.cStartScript ? "set" : "0") + " cCurrentEnv=" + (pb.cCurrentEnv ? "set" : "0") +
           " unsafeIdle=" + std::to_string(int(gLastIdleUnsafe)) + " idleSession=" + std::to_string(gLastIdleSession) +
           " startAnswer=" + std::to_string(gLastStartAnswer);
}

void writeString(const FMX_ExternCallStruct& pb, const std::string& s) {
    auto* out = reinterpret_cast<fmx::unichar16*>(pb.result);
    for (std::size_t i = 0; i < s.size() && i < pb.parm3; ++i) out[i] = static_cast<unsigned char>(s[i]);
    if (s.size() < pb.parm3) out[s.size()] = 0;  // the host's buffer is not cleared
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(FMX_ExternCallPtr pb) {
    gCall = pb;
    switch (pb->whichCall) {
    case kFMXT_Init:
        pb->result = static_cast<fmx::ptrtype>(static_cast<std::intptr_t>(initialise(pb->extnVersion)));
        break;
    case kFMXT_Idle:
        gLastIdleUnsafe = pb->unsafeCalls;
        gLastIdleSession = pb->parm2;
        if (pb->parm1 == kFMXT_UserIdle) startScript();
        break;
    case kFMXT_Shutdown:
        unregisterAll();
        break;
    case kFMXT_GetString:
        if (pb->parm1 == kFMXT_NameStr) writeString(*pb, "Fake");
        if (pb->parm1 == kRecordStr) writeString(*pb, describeRecord(*pb));
        break;
    default:
        break;
    }
}
