#include "host/fm_script.h"

#include <vector>

namespace FileMakerScript {

namespace {

fmx::TextUniquePtr HostText(const std::string& s) {
    fmx::TextUniquePtr text;
    text->Assign(s.c_str(), fmx::Text::kEncoding_UTF8);
    return text;
}

// Makes `s` a text literal of the host's calculation language: a backslash before every
// double quote, backslash and pilcrow, so a file name cannot end the literal and change the
// calculation, and reads back as itself.
std::string CalculationLiteralBody(const std::string& s) {
    std::string escaped;
    escaped.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"' || s[i] == '\\') escaped += '\\';
        // A pilcrow (UTF-8 C2 B6) in a text literal means a carriage return; escaped it stays itself.
        if (s.compare(i, 2, "\xC2\xB6") == 0) escaped += '\\';
        escaped += s[i];
    }
    return escaped;
}

}  // namespace

short CFMScript::DoScriptWithParams(const FMX_ExternCallStruct& call, const std::string& parameter) const {
    return DoScript(call, fileName_, scriptName_, parameter);
}

short DoScript(const FMX_ExternCallStruct& call, const std::string& fileName, const std::string& scriptName,
               const std::string& parameter) {
    if (!call.cStartScript) return -1;  // no host to ask
    const auto fileText = HostText(fileName);
    const auto scriptText = HostText(scriptName);
    const auto parameterText = HostText(parameter);
    fmx::DataUniquePtr parameterValue;
    parameterValue->SetAsText(*parameterText, parameterValue->GetLocale(), fmx::Data::kDTText);
    return call.cStartScript(fileText.get(), scriptText.get(), 0, parameterValue.get());
}

std::string GetFileName(const fmx::ExprEnv& environment) {
    const auto expression = HostText("Get(FilePath)");
    fmx::DataUniquePtr value;
    if (environment.Evaluate(*expression, *value) != 0) return {};
    const fmx::Text& path = value->GetAsText();
    // Sized to the text, so a long path never loses its end, where the file name is.
    std::vector<char> bytes(static_cast<std::size_t>(path.GetSize()) * 3 + 1, '\0');
    path.GetBytes(bytes.data(), static_cast<fmx::uint32>(bytes.size()), 0, fmx::Text::kSize_End, fmx::Text::kEncoding_UTF8);
    std::string name(bytes.data());
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (const auto backslash = name.rfind('\\'); backslash != std::string::npos) name.erase(0, backslash + 1);
    return name;
}

bool IsScriptNameValidInFile(const std::string& scriptName, const std::string& fileName,
                             const fmx::ExprEnv& environment) {
    constexpr fmx::uint32 kBetweenQuotes = 14;  // ScriptNames( "|" )
    const auto expression = HostText("ScriptNames( \"\" )");
    expression->InsertText(*HostText(CalculationLiteralBody(fileName)), kBetweenQuotes);
    fmx::DataUniquePtr value;
    if (environment.Evaluate(*expression, *value) != 0) return false;

    // Whole lines only: both sides wrapped in carriage returns.
    const auto lineBreak = HostText("\r");
    fmx::TextUniquePtr names;
    names->AppendText(*lineBreak);
    names->AppendText(value->GetAsText());
    names->AppendText(*lineBreak);
    const auto wanted = HostText("\r" + scriptName + "\r");
    return names->FindIgnoringCase(*wanted, 0) != fmx::Text::kSize_Invalid;
}

}  // namespace FileMakerScript
