// The SQL tokenizer on any text: every read moves forward until the end,
// where it stays, and a token is never longer than the text it came from.
#include "FuzzInput.h"
#include "core/QelUtil.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The tokenizer reads NUL-terminated text: what follows a NUL is never seen.
    const std::string sql(reinterpret_cast<const char*>(data), size);
    const std::string text(sql.c_str());

    const char* p = text.c_str();
    const char* const end = p + text.size();
    qel::SQLTokenKind section = qel::skNone;
    std::string token;
    for (;;) {
        const char* const before = p;
        const qel::SQLTokenKind kind = qel::ReadSQLToken(p, token, section);
        FUZZ_CHECK(p >= before && p <= end);
        FUZZ_CHECK(token.size() <= text.size());
        if (kind == qel::skEnd) {
            FUZZ_CHECK(p == end && token.empty());
            break;
        }
        FUZZ_CHECK(p > before);
        if (qel::IsClauseKeyword(kind)) {
            section = kind;
        }
    }
    // Reading on at the end gives the end again.
    FUZZ_CHECK(qel::ReadSQLToken(p, token, section) == qel::skEnd && p == end);

    FUZZ_CHECK(qel::ExtractTableName(sql).size() <= text.size());
    return 0;
}
