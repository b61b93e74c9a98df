// The prompt's editor on Windows: the console reads whole lines in its cooked
// mode, so that its own line editing and history (arrows, F7, F8) serve.
// Nothing is kept across sessions and there is no completion.
#include "qelsql/LineEditor.h"

#include <windows.h>

#include <iostream>

namespace qelsql {

namespace {

constexpr DWORD kCookedMode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;

class ConsoleLineEditor final : public LineEditor {
public:
    ConsoleLineEditor() : input_(GetStdHandle(STD_INPUT_HANDLE)) {
        if (GetConsoleMode(input_, &saved_) != 0) {
            restore_ = true;
            SetConsoleMode(input_, saved_ | kCookedMode);
        }
    }

    ~ConsoleLineEditor() override {
        if (restore_) {
            SetConsoleMode(input_, saved_);
        }
    }

    ConsoleLineEditor(const ConsoleLineEditor&) = delete;
    ConsoleLineEditor& operator=(const ConsoleLineEditor&) = delete;

    std::optional<std::string> ReadLine(const std::string& prompt) override {
        std::cout << prompt << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) {
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }

    // The console keeps what was typed itself.
    void AddHistory(const std::string&) override {}
    void SetCompleter(Completer) override {}

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool restore_ = false;
};

} // namespace

std::unique_ptr<LineEditor> MakeLineEditor(std::ostream&) {
    return std::make_unique<ConsoleLineEditor>();
}

std::string LineEditingHelp() {
    return R"(Lines are read in the console's cooked mode, so that the console's own line
editing and history serve (the arrows, F7 lists and F8 searches earlier
lines); nothing is kept in a file, and Tab does not complete.
)";
}

} // namespace qelsql
