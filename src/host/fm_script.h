// Running a host script by file and script name, and finding the calculation's file and
// its scripts.
#pragma once

#include <fmx/fmx.h>

#include <string>

namespace FileMakerScript {

class CFMScript {
public:
    CFMScript(std::string fileName, std::string scriptName)
        : fileName_(std::move(fileName)), scriptName_(std::move(scriptName)) {}
    const std::string& FileName() const { return fileName_; }
    std::string ScriptName() const { return scriptName_; }
    void DoScriptWithParams(const std::string& parameter) const;
    bool operator==(const CFMScript&) const = default;

private:
    std::string fileName_;
    std::string scriptName_;
};

void DoScript(const std::string& fileName, const std::string& scriptName, const std::string& parameter);
std::string GetFileName(const fmx::ExprEnv& environment);
bool IsScriptNameValidInFile(const std::string& scriptName, const std::string& fileName,
                             const fmx::ExprEnv& environment);

}  // namespace FileMakerScript
