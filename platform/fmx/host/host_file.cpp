#include "host_file.h"

#include "calc_literal.h"

#include <algorithm>
#include <cctype>

namespace fmxhost {
namespace {

// A cursor over a calculation text with the few token kinds these calculations need.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    void blanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
    }
    std::string identifier() {
        blanks();
        const std::size_t start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        if (pos_ == start) throw CalcSyntaxError("expected a name");
        return std::string(s_.substr(start, pos_ - start));
    }
    void expect(char c) {
        blanks();
        if (pos_ >= s_.size() || s_[pos_] != c) throw CalcSyntaxError(std::string("expected ") + c);
        ++pos_;
    }
    std::string text() {
        blanks();
        return readTextLiteral(s_, pos_);
    }
    void end() {
        blanks();
        if (pos_ != s_.size()) throw CalcSyntaxError("unexpected text after the calculation");
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

HostFile::HostFile(std::string name, std::vector<std::string> scripts, fmx::uint64 id)
    : name_(std::move(name)), scripts_(std::move(scripts)), id_(id ? id : 1) {}

bool HostFile::hasScript(const std::string& scriptName) const {
    std::lock_guard lock(mutex_);
    return std::any_of(scripts_.begin(), scripts_.end(),
                       [&](const std::string& s) { return equalsIgnoringCase(s, scriptName); });
}

void HostFile::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string HostFile::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void HostFile::setScripts(std::vector<std::string> scripts) {
    std::lock_guard lock(mutex_);
    scripts_ = std::move(scripts);
}

std::vector<std::string> HostFile::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

Environment::Result HostFile::evaluate(const std::u16string& expression) const {
    try {
        const std::string text = toUtf8(expression);
        Reader r(text);
        const std::string function = r.identifier();
        r.expect('(');
        if (equalsIgnoringCase(function, "Get")) {
            const std::string what = r.identifier();
            r.expect(')');
            r.end();
            if (!equalsIgnoringCase(what, "FilePath")) return {kErrCalculation, {}};
            return {0, toUtf16("file:/Users/Shared/" + name())};
        }
        if (equalsIgnoringCase(function, "ScriptNames")) {
            const std::string file = r.text();
            r.expect(')');
            r.end();
            std::lock_guard lock(mutex_);
            if (file != name_) return {kErrFileMissing, {}};
            std::string list;
            for (std::size_t i = 0; i < scripts_.size(); ++i) list += (i ? "\r" : "") + scripts_[i];
            return {0, toUtf16(list)};
        }
        return {kErrCalculation, {}};
    } catch (const CalcSyntaxError&) {
        return {kErrCalculation, {}};
    }
}

namespace {

FunctionResult callWith(fmx::ExtPluginType function, fmx::int16 id, const HostFile& file, fmx::uint64 session,
                        DataVectPtr parms) {
    CallEnvironment environment(file, session);
    auto env = makeExprEnv(environment);
    auto result = makeData();
    ScopedCurrentEnvironment current(environment);
    const fmx::errcode error = function(id, *env, *parms, *result);
    return {error, toUtf8(*result)};
}

}  // namespace

FunctionResult callFunction(fmx::ExtPluginType function, fmx::int16 id, const HostFile& file, fmx::uint64 session,
                            const std::vector<std::string>& args) {
    return callWith(function, id, file, session, makeDataVect(args));
}

FunctionResult callFunction(fmx::ExtPluginType function, fmx::int16 id, const HostFile& file, fmx::uint64 session,
                            const std::vector<Argument>& args) {
    return callWith(function, id, file, session, makeArguments(args));
}

}  // namespace fmxhost
