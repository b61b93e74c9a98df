// The connection and engine strings of any login values: building never
// fails, the engine part leads, and no password survives HidePassword.
#include "FuzzInput.h"
#include "asa/ConnectionStrings.h"

#include <cctype>
#include <string>

namespace {

bool IsBlank(const std::string& value) {
    for (const char c : value) {
        if (static_cast<unsigned char>(c) > ' ') {
            return false;
        }
    }
    return true;
}

bool EndsWithKeyword(const std::string& text, std::size_t equals, const std::string& keyword) {
    if (equals < keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[equals - keyword.size() + i]);
        if (std::tolower(c) != keyword[i]) {
            return false;
        }
    }
    return true;
}

// Whether some pwd= or password= in text is followed by password.
bool ShowsPassword(const std::string& text, const std::string& password) {
    for (std::size_t equals = text.find('='); equals != std::string::npos;
         equals = text.find('=', equals + 1)) {
        if ((EndsWithKeyword(text, equals, "pwd") || EndsWithKeyword(text, equals, "password")) &&
            text.compare(equals + 1, password.size(), password) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qel::fuzz::FuzzInput input(data, size);
    const int version = 4 + static_cast<int>(input.Below(4));
    const std::string database = input.Text();
    const std::string user = input.Text();
    const std::string password = input.Text();
    const std::string engineName = input.Text();
    const std::string clientParams = input.Text();
    const std::string serverParams = input.Rest();
    const qel::ConnectionSettings settings{database,     user,         password, engineName,
                                           clientParams, serverParams, version};

    const std::string strings[] = {
        qel::ConnectString(settings),        qel::StartEngineString(settings),
        qel::EngineDatabaseString(settings), qel::StartDatabaseString(settings),
        qel::StopDatabaseString(settings),   qel::EngineString(settings),
    };
    // The engine part leads every string but the engine's command line,
    // where it follows ServerParams.
    if (!IsBlank(engineName)) {
        const std::string engine = "eng=" + engineName;
        for (const std::string& s : strings) {
            const std::size_t at =
                &s == &strings[1] && !serverParams.empty() ? serverParams.size() + 1 : 0;
            FUZZ_CHECK(s.compare(at, engine.size(), engine) == 0);
        }
    }
    qel::EnginePart(settings);
    qel::FilePart(settings);
    qel::NamePart(settings);

    const char* const separated = qel::LoginPropertyWithSeparator(settings);
    FUZZ_CHECK((separated != nullptr) ==
               (database.find(';') != std::string::npos || user.find(';') != std::string::npos ||
                password.find(';') != std::string::npos ||
                engineName.find(';') != std::string::npos));

    // A login value with ";" is refused before any string is built (so a
    // password such as ";pwd=*" never meets "***"), and "***" itself could
    // begin a password made of asterisks.
    if (!IsBlank(password) && password[0] != '*' && separated == nullptr) {
        for (const std::string& s : strings) {
            FUZZ_CHECK(!ShowsPassword(qel::HidePassword(s, password), password));
        }
        FUZZ_CHECK(!ShowsPassword(qel::HidePassword(clientParams, password), password));
    } else if (IsBlank(password)) {
        FUZZ_CHECK(qel::HidePassword(clientParams, password) == clientParams);
    }
    return 0;
}
