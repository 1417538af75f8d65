// The console's line syntax: a calculation `Name( arg ; arg ; ... )` whose arguments are text
// literals or plain numbers, and the words of a host command.
#pragma once

#include "calc_literal.h"

#include <fmx/fmx_host.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

struct Calculation {
    std::string name;
    std::vector<std::string> args;  // argument texts, numbers as written
    // Positions in `args` of the arguments written as numbers (a calculation's only): the host
    // passes them as numbers, the others as texts.
    std::vector<std::size_t> numbers;
    bool operator==(const Calculation&) const = default;
    // The arguments as the host passes them.
    std::vector<fmxhost::Argument> values() const;
};

// Parses one calculation. Arguments are text literals ("...", with \" \\ \¶ and ¶ for a
// carriage return) or numbers (optional sign, digits with at most one decimal point, optional
// exponent). Throws fmxhost::CalcSyntaxError for anything else.
Calculation parseCalculation(std::string_view line);

// The host command `step "NAME" ARG ...` (the line after its ":"): the step's name as a text
// literal, then arguments separated by blanks, each a text literal or a number as in a
// calculation. Nothing when the command is not "step"; throws fmxhost::CalcSyntaxError when it
// is but does not read.
std::optional<Calculation> parseStepCommand(std::string_view command);

// Splits a command line at blanks; a double-quoted part is a text literal (it may hold blanks)
// and may follow other characters of the word, as in name="A B".
std::vector<std::string> splitWords(std::string_view line);

// A result as the console prints it on one line: carriage return as ¶, line feed as \n.
std::string displayText(std::string_view text);

}  // namespace console
