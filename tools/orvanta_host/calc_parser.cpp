#include "calc_parser.h"

#include <cctype>

namespace console {
namespace {

using fmxhost::CalcSyntaxError;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    void blanks() {
        while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
    }
    bool at(char c) {
        blanks();
        return pos_ < s_.size() && s_[pos_] == c;
    }
    void expect(char c, const char* what) {
        if (!at(c)) throw CalcSyntaxError(std::string("expected ") + what);
        ++pos_;
    }
    bool done() {
        blanks();
        return pos_ == s_.size();
    }
    std::string name() {
        blanks();
        const std::size_t start = pos_;
        if (pos_ < s_.size() && isNameStart(s_[pos_]))
            while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
        if (pos_ == start) throw CalcSyntaxError("expected a function name");
        return std::string(s_.substr(start, pos_ - start));
    }
    std::string argument() {
        blanks();
        if (pos_ < s_.size() && s_[pos_] == '"') return fmxhost::readTextLiteral(s_, pos_);
        return number();
    }
    std::string textLiteral(const char* what) {
        if (!at('"')) throw CalcSyntaxError(std::string("expected ") + what + " in double quotes");
        return fmxhost::readTextLiteral(s_, pos_);
    }
    // The characters up to the next blank or the end.
    std::string_view word() {
        blanks();
        const std::size_t start = pos_;
        while (pos_ < s_.size() && !isBlank(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }
    bool atBlank() const { return pos_ < s_.size() && isBlank(s_[pos_]); }

private:
    std::size_t digits() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
        return pos_ - start;
    }
    std::string number() {
        const std::size_t start = pos_;
        if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
        std::size_t count = digits();
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            count += digits();
        }
        if (count == 0) throw CalcSyntaxError("expected a text in double quotes or a number");
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
            if (digits() == 0) throw CalcSyntaxError("malformed number");
        }
        // A number ends at a blank, ";" or ")": 2,5 or 12abc is not a number.
        if (pos_ < s_.size() && !isBlank(s_[pos_]) && s_[pos_] != ';' && s_[pos_] != ')')
            throw CalcSyntaxError("malformed number");
        return std::string(s_.substr(start, pos_ - start));
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

Calculation parseCalculation(std::string_view line) {
    Reader r(line);
    Calculation c;
    c.name = r.name();
    r.expect('(', "\"(\" after the function name");
    if (!r.at(')')) {
        c.args.push_back(r.argument());
        while (r.at(';')) {
            r.expect(';', "\";\"");
            c.args.push_back(r.argument());
        }
    }
    r.expect(')', "\";\" or \")\"");
    if (!r.done()) throw CalcSyntaxError("unexpected text after \")\"");
    return c;
}

std::optional<Calculation> parseStepCommand(std::string_view command) {
    Reader r(command);
    if (r.word() != "step") return std::nullopt;
    Calculation c;
    c.name = r.textLiteral("the step's name");
    while (true) {
        // Arguments are separated by blanks, as the words of other commands are.
        const bool separated = r.atBlank();
        if (r.done()) break;
        if (!separated) throw CalcSyntaxError("expected a blank between arguments");
        c.args.push_back(r.argument());
    }
    return c;
}

std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (true) {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        if (pos == line.size()) return words;
        std::string word;
        while (pos < line.size() && !isBlank(line[pos])) {
            if (line[pos] == '"')
                word += fmxhost::readTextLiteral(line, pos);
            else
                word.push_back(line[pos++]);
        }
        words.push_back(std::move(word));
    }
}

std::string displayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            out += "\xC2\xB6";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

}  // namespace console
