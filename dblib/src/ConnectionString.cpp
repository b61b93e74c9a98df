#include "ConnectionString.h"

#include "Status.h"
#include "dblib/dblib.h"
#include "sql/Lexer.h"

#include <cctype>

namespace dblib {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsOneOf(std::string_view keyword, std::initializer_list<std::string_view> names) {
    for (const auto name : names) {
        if (sql::EqualsIgnoringCase(keyword, name)) {
            return true;
        }
    }
    return false;
}

// Parameters of the client library that concern servers, networks and
// logging, which an in-process engine has no use for.
bool IsAcceptedAndIgnored(std::string_view keyword) {
    return IsOneOf(keyword, {"start",
                             "autostart",
                             "astart",
                             "autostop",
                             "astop",
                             "links",
                             "commlinks",
                             "integrated",
                             "int",
                             "debug",
                             "dbg",
                             "logfile",
                             "log",
                             "unconditional",
                             "unc",
                             "idle",
                             "livenesstimeout",
                             "lto",
                             "dbs",
                             "databaseswitches",
                             "enc",
                             "encryption",
                             "compress",
                             "comp",
                             "appinfo",
                             "app",
                             "dbkey",
                             "databasekey",
                             "forcestart",
                             "force",
                             "disablemultirowfetch",
                             "dmrf",
                             "prefetchrows",
                             "pfrows",
                             "prefetchbuffer",
                             "pbuf",
                             "language",
                             "lang",
                             "escape"});
}

} // namespace

ConnectionParameters ParseConnectionString(std::string_view text) {
    ConnectionParameters parameters;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view part = text.substr(start, end - start);
        start = end + 1;
        if (Trim(part).empty()) {
            continue;
        }
        const auto equals = part.find('=');
        if (equals == std::string_view::npos) {
            throw SqlError(DBL_ERR_PARSE_CONNECT, {std::string(Trim(part).substr(0, 32))});
        }
        const std::string_view keyword = Trim(part.substr(0, equals));
        const std::string_view value = part.substr(equals + 1);
        if (IsOneOf(keyword, {"eng", "enginename", "servername", "server"})) {
            parameters.engineName = std::string(Trim(value));
        } else if (IsOneOf(keyword, {"dbn", "databasename"})) {
            parameters.databaseName = std::string(Trim(value));
        } else if (IsOneOf(keyword, {"dbf", "databasefile"})) {
            parameters.databaseFile = std::string(Trim(value));
        } else if (IsOneOf(keyword, {"uid", "userid", "user"})) {
            parameters.userId = std::string(Trim(value));
        } else if (IsOneOf(keyword, {"pwd", "password"})) {
            parameters.password = std::string(value); // as typed: blanks may be part of it
        } else if (IsOneOf(keyword, {"con", "connectionname"})) {
            parameters.connectionName = std::string(Trim(value));
        } else if (IsOneOf(keyword, {"cs", "charset"})) {
            parameters.charSet = std::string(Trim(value));
        } else if (!IsAcceptedAndIgnored(keyword)) {
            throw SqlError(DBL_ERR_PARSE_CONNECT, {std::string(keyword)});
        }
    }
    return parameters;
}

} // namespace dblib
