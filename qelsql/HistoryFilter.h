// Which entries the prompt's history may keep: never one that may carry a
// password or a key. The test is on words, not on parsed SQL, so that it also
// catches what the parser would refuse (a mistyped GRANT still holds the
// password); it leaves out too much rather than too little.
#pragma once

#include <string_view>

namespace qelsql {

// Whether entry (a statement as typed, over one or several lines, or a
// command line of the prompt) may hold a secret: IDENTIFIED (GRANT CONNECT,
// CREATE USER, ALTER USER, CONNECT ... IDENTIFIED BY), any word with
// "passw" in it (DBA PASSWORD, SET OPTION ... PASSWORD, sp_password), pwd,
// dbkey and DatabaseKey (connection strings), KEY before a string (encryption
// keys), ENCRYPT and DECRYPT, the switch -su, and a \connect or \c command.
bool MayHoldSecret(std::string_view entry);

} // namespace qelsql
