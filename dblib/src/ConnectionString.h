// Connection parameters: keyword=value pairs separated by ";", keywords in
// any case and in their long or short form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dblib {

struct ConnectionParameters {
    std::string engineName;              // eng, EngineName, ServerName
    std::string databaseName;            // dbn, DatabaseName
    std::string databaseFile;            // dbf, DatabaseFile
    std::string userId;                  // uid, UserID
    std::optional<std::string> password; // pwd, Password
    std::string connectionName;          // con, ConnectionName
    std::string charSet;                 // CharSet, cs
};

// Throws DBL_ERR_PARSE_CONNECT naming the keyword it does not know (never a value).
ConnectionParameters ParseConnectionString(std::string_view text);

} // namespace dblib
