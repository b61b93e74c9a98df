// qelsql: a command-line client for databases reached through the client
// library (and for plain SQLite files through the embedded engine).
#include "qelsql/Client.h"
#include "qelsql/CommandLine.h"
#include "qelsql/Console.h"
#include "qelsql/StatementSplitter.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace qelsql;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

class Runner {
public:
    Runner(Client& client, bool continueOnError)
        : client_(client), continueOnError_(continueOnError) {}

    bool Failed() const { return failed_; }

    // Runs the statements of a text; false when one failed and the run stops.
    bool RunText(const std::string& text, const std::string& source) {
        for (const SqlStatement& statement : SplitAllStatements(text)) {
            if (!RunOne(statement, source + ":" + std::to_string(statement.line))) {
                return false;
            }
        }
        return true;
    }

    bool RunArgument(const std::string& text, std::size_t number) {
        for (const SqlStatement& statement : SplitAllStatements(text)) {
            if (!RunOne(statement, "argument " + std::to_string(number))) {
                return false;
            }
        }
        return true;
    }

    // Statements as they come from standard input, line by line; with a
    // terminal, a prompt, and a failed statement does not end the run.
    bool RunInput(bool interactive, int firstLine) {
        std::string pending;
        int pendingLine = firstLine;
        bool continued = false;
        std::string line;
        for (;;) {
            if (interactive) {
                std::cout << (continued ? "   ...> " : "qelsql> ") << std::flush;
            }
            if (!std::getline(std::cin, line)) {
                if (interactive) {
                    std::cout << '\n';
                }
                break;
            }
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!continued && (line == "exit" || line == "quit")) {
                break;
            }
            pending += line + "\n";
            SplitResult split = SplitStatements(pending, pendingLine);
            for (const SqlStatement& statement : split.statements) {
                const std::string where =
                    interactive ? "" : "standard input:" + std::to_string(statement.line);
                if (!RunOne(statement, where) && !interactive) {
                    return false;
                }
            }
            pending = std::move(split.rest);
            pendingLine = split.restLine;
            continued = split.restHasContent;
        }
        for (const SqlStatement& statement : SplitAllStatements(pending, pendingLine)) {
            const std::string where =
                interactive ? "" : "standard input:" + std::to_string(statement.line);
            if (!RunOne(statement, where) && !interactive) {
                return false;
            }
        }
        return true;
    }

private:
    bool RunOne(const SqlStatement& statement, const std::string& where) {
        if (client_.Run(statement, where)) {
            return true;
        }
        failed_ = true;
        return continueOnError_;
    }

    Client& client_;
    bool continueOnError_;
    bool failed_ = false;
};

bool ReadFile(const std::string& name, std::string& text) {
    if (name == "-") {
        std::ostringstream content;
        content << std::cin.rdbuf();
        text = content.str();
        return true;
    }
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return !file.bad();
}

int Main(const std::vector<std::string>& arguments) {
    Options options;
    try {
        options = ParseCommandLine(arguments);
    } catch (const UsageError& e) {
        std::cerr << "qelsql: " << e.what() << "\nTry 'qelsql --help'.\n";
        return kUsage;
    }
    if (options.help) {
        std::cout << HelpText();
        return 0;
    }

    Client client(options, std::cout, std::cerr);
    // Statements read from standard input count their lines from here.
    int inputLine = 1;
    if (options.connection.askPassword) {
        const bool terminal = IsTerminal(StandardStream::Input);
        if (terminal) {
            std::cerr << "Password: " << std::flush;
        }
        std::optional<std::string> password;
        if (terminal) {
            password = ReadLineWithoutEcho();
            std::cerr << '\n';
        } else if (std::string line; std::getline(std::cin, line)) {
            password = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
            inputLine = 2;
        }
        if (!password) {
            std::cerr << "qelsql: no password to read\n";
            return kFailed;
        }
        client.SetPassword(*password);
    }
    if (!client.Connect()) {
        return kFailed;
    }

    Runner runner(client, options.continueOnError);
    bool goOn = true;
    for (std::size_t i = 0; goOn && i < options.statements.size(); ++i) {
        goOn = runner.RunArgument(options.statements[i], i + 1);
    }
    for (std::size_t i = 0; goOn && i < options.files.size(); ++i) {
        std::string text;
        if (!ReadFile(options.files[i], text)) {
            std::cerr << "qelsql: cannot read " << options.files[i] << '\n';
            return kFailed;
        }
        goOn = runner.RunText(text, options.files[i] == "-" ? "standard input" : options.files[i]);
    }
    if (goOn && options.statements.empty() && options.files.empty() && !options.backupDirectory) {
        goOn = runner.RunInput(IsTerminal(StandardStream::Input), inputLine);
    }
    if (!goOn) {
        return kFailed;
    }
    if (options.backupDirectory && !client.Backup(*options.backupDirectory, options.backupType,
                                                  IsTerminal(StandardStream::Output))) {
        return kFailed;
    }
    return runner.Failed() ? kFailed : 0;
}

} // namespace

int main(int argc, char** argv) {
    qelsql::PrepareStandardStreams();
    return Main(std::vector<std::string>(argv + 1, argv + argc));
}
