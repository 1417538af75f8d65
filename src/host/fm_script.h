// Running a host script by file and script name, and finding the calculation's file and
// its scripts.
#pragma once

#include <fmx/fmx.h>

#include <cstdint>
#include <string>

namespace FileMakerScript {

// A script of a file, as a host session that had the file open named it: the session and the
// host's file id say whose it is (0: the host named none).
class CFMScript {
public:
    CFMScript(std::string fileName, std::string scriptName, std::uint64_t session = 0, std::uint64_t fileId = 0)
        : fileName_(std::move(fileName)), scriptName_(std::move(scriptName)), session_(session), fileId_(fileId) {}
    const std::string& FileName() const { return fileName_; }
    std::string ScriptName() const { return scriptName_; }
    std::uint64_t Session() const { return session_; }
    std::uint64_t FileId() const { return fileId_; }
    // Starts the script through `call`, the record of the host call that is running: the
    // host's answer, 0 when the script started.
    short DoScriptWithParams(const FMX_ExternCallStruct& call, const std::string& parameter) const;
    bool operator==(const CFMScript&) const = default;

private:
    std::string fileName_;
    std::string scriptName_;
    std::uint64_t session_;
    std::uint64_t fileId_;
};

// Asks the host to start the script through `call`, the record of the host call that is running
// (never another thread's, which its host may free at any time); returns the host's answer
// (0: started; -1: the record offers no way to start one).
short DoScript(const FMX_ExternCallStruct& call, const std::string& fileName, const std::string& scriptName,
               const std::string& parameter);
std::string GetFileName(const fmx::ExprEnv& environment);
bool IsScriptNameValidInFile(const std::string& scriptName, const std::string& fileName,
                             const fmx::ExprEnv& environment);

}  // namespace FileMakerScript
