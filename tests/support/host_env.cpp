#include "host_env.h"

TestHost::TestHost()
    : scriptScope_([this](const fmxhost::StartedScript& s) -> fmx::errcode {
          if (refuseMissing_ && s.fileName != file_.name()) return fmxhost::kErrFileMissing;
          if (refuseMissing_ && !file_.hasScript(s.scriptName)) return fmxhost::kErrScriptMissing;
          std::lock_guard lock(startedMutex_);
          started_.push_back(s);
          return 0;
      }) {
    record_.cStartScript = fmxhost::startScriptCallback();
}

std::string TestHost::call(fmx::ExtPluginType fn, std::vector<std::string> args, std::uint64_t session,
                           fmx::int16 functionId) {
    const fmxhost::FunctionResult r = fmxhost::callFunction(fn, functionId, file_, session, args);
    lastAnswer_ = r.error;
    return r.text;
}

void TestHost::installCallRecord(fmx::int16 sdkVersion) { record_.extnVersion = sdkVersion; }

std::vector<fmxhost::StartedScript> TestHost::startedScripts() const {
    std::lock_guard lock(startedMutex_);
    return started_;
}

void TestHost::clearStartedScripts() {
    std::lock_guard lock(startedMutex_);
    started_.clear();
}
