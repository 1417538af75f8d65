// Reads the console's input lines. At a terminal, with line editing and a history kept
// between sessions (libedit); from a file or a pipe, plain lines as they come.
#pragma once

#include "output.h"

#include <filesystem>
#include <istream>
#include <memory>
#include <string>

namespace console {

class LineReader {
public:
    virtual ~LineReader() = default;
    // The next line without its line end; false at the end of the input.
    virtual bool read(std::string& line) = 0;

    // Plain lines of `in`. With `prompt`, the prompt is printed on `out` before each line (at
    // a terminal where line editing is not available).
    static std::unique_ptr<LineReader> plain(std::istream& in, Output& out, bool prompt);
    // Line editing on standard input, which is a terminal, echoing and prompting on `out`,
    // also a terminal. The typed lines are kept in `history` (not kept when it is empty or
    // cannot be written). Null when the console was built without line editing.
    static std::unique_ptr<LineReader> editing(Output& out, const std::filesystem::path& history);
};

}  // namespace console
