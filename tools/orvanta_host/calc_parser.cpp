#include "calc_parser.h"

#include <charconv>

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
    // `isNumber` (when given) tells whether it was written as a number.
    std::string argument(bool* isNumber = nullptr) {
        blanks();
        const bool text = pos_ < s_.size() && s_[pos_] == '"';
        if (isNumber) *isNumber = !text;
        if (text) return fmxhost::readTextLiteral(s_, pos_);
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
    auto next = [&] {
        bool isNumber = false;
        c.args.push_back(r.argument(&isNumber));
        if (isNumber) c.numbers.push_back(c.args.size() - 1);
    };
    if (!r.at(')')) {
        next();
        while (r.at(';')) {
            r.expect(';', "\";\"");
            next();
        }
    }
    r.expect(')', "\";\" or \")\"");
    if (!r.done()) throw CalcSyntaxError("unexpected text after \")\"");
    return c;
}

std::vector<fmxhost::Argument> Calculation::values() const {
    std::vector<fmxhost::Argument> values(args.begin(), args.end());
    for (std::size_t i : numbers) {
        // Written as the console's number syntax: always a C-locale number.
        double v = 0;
        const std::string& t = args[i];
        const char* begin = t.data() + (t.starts_with('+') ? 1 : 0);
        const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
        if (ec == std::errc::result_out_of_range) throw CalcSyntaxError("number out of range: " + t);
        if (ec != std::errc() || end != t.data() + t.size()) throw CalcSyntaxError("malformed number: " + t);
        values[i] = fmxhost::Argument::Number(v);
    }
    return values;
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
