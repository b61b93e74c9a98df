// A short walk through what the foundation offers: the SQL tokenizer finding
// the table a query reads, and the ANSI/OEM code-page conversion that sessions
// use when OEMConvert is set. Runs natively and under Wine.
#include "core/QelUtil.h"
#include "platform/Platform.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Looks the kind up by its numeric value, so the order of the strings has to match the order of
// the enumerators in qel::SQLTokenKind. A value outside the table gives "?" instead of an
// out-of-range read.
const char* KindName(qel::SQLTokenKind kind) {
    static const char* const names[] = {
        "none",  "table name", "field name", "ascending", "descending",  "select",   "from",
        "where", "group by",   "having",     "union",     "plan",        "order by", "for update",
        "end",   "predicate",  "value",      "is null",   "is not null", "like",     "and",
        "or",    "number",     "all fields", "comment",   "distinct",    "assign"};
    const int index = static_cast<int>(kind);
    return index >= 0 && index < static_cast<int>(sizeof names / sizeof names[0]) ? names[index]
                                                                                  : "?";
}

void ShowTokens(const std::string& sql) {
    std::printf("  %s\n", sql.c_str());
    // Points into the buffer of sql, which must stay unchanged while the loop reads tokens through
    // p.
    const char* p = sql.c_str();
    qel::SQLTokenKind section = qel::skNone;
    std::string token;
    for (;;) {
        const qel::SQLTokenKind kind = qel::ReadSQLToken(p, token, section);
        if (kind == qel::skEnd)
            break;
        std::printf("    %-12s %s\n", KindName(kind), token.c_str());
        // The range test relies on the clause keywords being numbered together from skSelect to
        // skForUpdate. The latest one is handed to the next ReadSQLToken call as context; other
        // kinds leave it alone.
        if (kind >= qel::skSelect && kind <= qel::skForUpdate)
            section = kind;
    }
    const std::string table = qel::ExtractTableName(sql);
    std::printf("    -> reads from table: %s\n\n", table.empty() ? "(none)" : table.c_str());
}

std::string Hex(const std::string& bytes) {
    std::string out;
    // Two hex digits, a space and the terminating null fill the four bytes exactly.
    char cell[4];
    // With a signed char, E9 would widen to a negative int and print as FFFFFFE9, cut to "FFF" by
    // the buffer.
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", c);
        out += cell;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::printf("Built for %s, %d-bit.\n\n",
#ifdef _WIN32
                "Windows",
#else
                "Linux",
#endif
                static_cast<int>(sizeof(void*) * 8));

    std::vector<std::string> statements(argv + 1, argv + argc);
    if (statements.empty())
        statements = {"SELECT id, name FROM dba.customer WHERE id = 1",
                      "select * /* all of it */ from \"My Table\" order by 2", "SELECT 1 + 1"};
    std::printf("Finding the table a query reads from:\n\n");
    for (const std::string& sql : statements)
        ShowTokens(sql);

    // "Café Müller", in the ANSI code page (Windows-1252).
    const std::string ansi = "Caf\xE9 M\xFCller";
    std::string oem = ansi;
    // Converts in place with an explicit length, so the string keeps its size and ansi stays
    // untouched for the comparison below.
    qel::platform::AnsiToOemChars(oem.data(), oem.data(), oem.size());
    std::string back = oem;
    qel::platform::OemToAnsiChars(back.data(), back.data(), back.size());
    std::printf("Code pages, as a session with OEMConvert sends text to the database:\n");
    std::printf("  ANSI   %s\n  OEM    %s\n  again  %s (%s)\n", Hex(ansi).c_str(), Hex(oem).c_str(),
                Hex(back).c_str(), back == ansi ? "unchanged" : "changed");
    // The exit status reflects only the code-page round trip; the tokenizer output does not affect
    // it.
    return back == ansi ? 0 : 1;
}
