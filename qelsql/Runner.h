// Runs the statements of qelsql's sources (arguments, files, piped standard
// input) through the client, and keeps whether one failed: a failed statement
// ends the run unless --continue-on-error.
#pragma once

#include "qelsql/Client.h"
#include "qelsql/StatementSplitter.h"

#include <chrono>
#include <functional>
#include <string>

namespace qelsql {

class Runner {
public:
    Runner(Client& client, bool continueOnError)
        : client_(client), continueOnError_(continueOnError) {}

    // Whether a statement (or a command of the prompt) failed so far.
    bool Failed() const { return failed_; }
    void MarkFailed() { failed_ = true; }

    // Called after each statement, with the time it took.
    std::function<void(const SqlStatement&, std::chrono::steady_clock::duration)> AfterStatement;

    // Runs the statements of a text; false when one failed and the run stops.
    bool RunText(const std::string& text, const std::string& source);
    bool RunArgument(const std::string& text, std::size_t number);

    // Statements as they come from standard input that is no terminal, line
    // by line; the line numbers count from firstLine.
    bool RunInput(int firstLine);

    // One statement; where names its place in errors (empty: none). False
    // when it failed and the run stops.
    bool RunStatement(const SqlStatement& statement, const std::string& where);

private:
    Client& client_;
    bool continueOnError_;
    bool failed_ = false;
};

// The whole content of a file, read as bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& name, std::string& text);

} // namespace qelsql
