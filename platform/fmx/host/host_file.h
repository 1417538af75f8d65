// The database file a calculation runs in, as far as a plug-in can ask the host about it: its
// path and its scripts. HostFile answers the calculations a plug-in evaluates; CallEnvironment
// is the Environment of one function call (that file, one session).
#pragma once

#include <fmx/fmx.h>
#include <fmx/fmx_host.h>

#include <mutex>
#include <string>
#include <vector>

namespace fmxhost {

class HostFile {
public:
    explicit HostFile(std::string name = "Demo.fmp12", std::vector<std::string> scripts = {}, fmx::uint64 id = 1);

    // The host's id of the open file (FM_ExprEnv_FileID); never 0.
    fmx::uint64 id() const { return id_; }
    // Whether the file has script `scriptName` (any case, as the host finds scripts).
    bool hasScript(const std::string& scriptName) const;
    void setName(std::string name);
    std::string name() const;
    void setScripts(std::vector<std::string> scripts);
    std::vector<std::string> scripts() const;

    // The host's answer to a calculation:
    //   Get(FilePath)           "file:/Users/Shared/<name>"
    //   ScriptNames( "<file>" ) the scripts joined by carriage returns when <file> (a text
    //                           literal) is this file's name; kErrFileMissing for another file
    //   anything else           kErrCalculation
    // Function names are matched without regard to case; blanks between tokens are allowed.
    Environment::Result evaluate(const std::u16string& expression) const;

private:
    mutable std::mutex mutex_;  // calculations may come from several threads
    std::string name_;
    std::vector<std::string> scripts_;
    fmx::uint64 id_;
};

class CallEnvironment : public Environment {
public:
    CallEnvironment(const HostFile& file, fmx::uint64 session) : file_(file), session_(session) {}
    Result Evaluate(const std::u16string& expression) override { return file_.evaluate(expression); }
    fmx::uint64 SessionID() override { return session_; }
    fmx::uint64 FileID() override { return file_.id(); }

private:
    const HostFile& file_;
    fmx::uint64 session_;
};

// What a function gave the host: its answer and its result as text.
struct FunctionResult {
    fmx::errcode error = 0;  // the function's answer to the host
    std::string text;        // the result value as text
};

// Calls `function` as the host does: with id `id`, in `session` of `file`, with these argument
// texts and a fresh result value.
FunctionResult callFunction(fmx::ExtPluginType function, fmx::int16 id, const HostFile& file, fmx::uint64 session,
                            const std::vector<std::string>& args);
// The same with typed arguments (numbers as the host's numbers).
FunctionResult callFunction(fmx::ExtPluginType function, fmx::int16 id, const HostFile& file, fmx::uint64 session,
                            const std::vector<Argument>& args);

}  // namespace fmxhost
