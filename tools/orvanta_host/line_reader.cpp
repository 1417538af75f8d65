#include "line_reader.h"

#include "state_folder.h"

#ifdef ORVANTA_HAVE_LIBEDIT
#include <histedit.h>
#endif

#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <string_view>
#include <stdexcept>
#include <unistd.h>

namespace console {
namespace {

class PlainReader final : public LineReader {
public:
    PlainReader(std::istream& in, Output& out, bool prompt) : in_(in), out_(out), prompt_(prompt) {}
    bool read(std::string& line) override {
        if (prompt_) out_.prompt("> ");
        return static_cast<bool>(std::getline(in_, line));
    }

private:
    std::istream& in_;
    Output& out_;
    bool prompt_;
};

#ifdef ORVANTA_HAVE_LIBEDIT

// How many typed lines the history keeps.
constexpr int kHistoryLines = 1000;

class EditingReader final : public LineReader {
public:
    EditingReader(Output& out, std::filesystem::path history) : out_(out), historyFile_(std::move(history)) {
        // libedit's own stream on the console's output: descriptors 1 and 2 carry diagnostics.
        const int fd = ::dup(out.descriptor());
        terminal_ = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        if (!terminal_) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("cannot open the terminal for line editing");
        }
        // libedit decodes what is typed by LC_CTYPE and drops what it cannot decode. The
        // console's texts are UTF-8 in every locale, so a terminal in the C locale is read as
        // UTF-8 too (only the character type changes: numbers never follow the locale here).
        if (std::string_view(::nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
        history_ = ::history_init();
        editor_ = ::el_init("orvanta-host", stdin, terminal_, terminal_);
        if (!history_ || !editor_) {
            close();
            throw std::runtime_error("cannot start line editing");
        }
        HistEvent event;
        ::history(history_, &event, H_SETSIZE, kHistoryLines);
        ::history(history_, &event, H_SETUNIQUE, 1);  // a line repeated at once is kept once
        if (!historyFile_.empty()) ::history(history_, &event, H_LOAD, historyFile_.c_str());
        ::el_set(editor_, EL_EDITOR, "emacs");
        ::el_set(editor_, EL_SIGNAL, 1);  // the terminal is set right again on a signal
        ::el_set(editor_, EL_PROMPT, &EditingReader::promptText);
        ::el_set(editor_, EL_HIST, ::history, history_);
        ::el_source(editor_, nullptr);  // the user's ~/.editrc, as other libedit programs read it
    }
    ~EditingReader() override { close(); }
    EditingReader(const EditingReader&) = delete;
    EditingReader& operator=(const EditingReader&) = delete;

    bool read(std::string& line) override {
        out_.sync();  // diagnostics of the last line before the prompt
        int count = 0;
        const char* text = ::el_gets(editor_, &count);
        if (!text || count <= 0) return false;
        line.assign(text, static_cast<std::size_t>(count));
        if (line.ends_with('\n')) line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) remember(line);
        return true;
    }

private:
    static char* promptText(EditLine*) {
        static char prompt[] = "> ";
        return prompt;
    }

    // Saved after every line, so that a session that ends in any way keeps what was typed.
    void remember(const std::string& line) {
        HistEvent event;
        ::history(history_, &event, H_ENTER, line.c_str());
        if (historyFile_.empty()) return;
        try {
            makeFolder(historyFile_.parent_path());
            ::history(history_, &event, H_SAVE, historyFile_.c_str());
        } catch (const std::exception&) {
            historyFile_.clear();  // not kept: the session goes on without it
        }
    }

    void close() {
        if (editor_) ::el_end(editor_);
        if (history_) ::history_end(history_);
        if (terminal_) std::fclose(terminal_);
        editor_ = nullptr;
        history_ = nullptr;
        terminal_ = nullptr;
    }

    Output& out_;
    std::filesystem::path historyFile_;
    std::FILE* terminal_ = nullptr;
    History* history_ = nullptr;
    EditLine* editor_ = nullptr;
};

#endif

}  // namespace

std::unique_ptr<LineReader> LineReader::plain(std::istream& in, Output& out, bool prompt) {
    return std::make_unique<PlainReader>(in, out, prompt);
}

std::unique_ptr<LineReader> LineReader::editing([[maybe_unused]] Output& out,
                                                [[maybe_unused]] const std::filesystem::path& history) {
#ifdef ORVANTA_HAVE_LIBEDIT
    return std::make_unique<EditingReader>(out, history);
#else
    return nullptr;
#endif
}

}  // namespace console
