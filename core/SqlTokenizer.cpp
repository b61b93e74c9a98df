#include "core/AnsiText.h"
#include "core/QelUtil.h"

namespace qel {

namespace {

bool IsSeparator(char c) {
    return c == '\0' || c == '\n' || c == '\r' || c == ' ' || c == ',';
}

bool IsQuote(char c) {
    return c == '"' || c == '\'' || c == '`';
}

bool IsPredicateChar(char c) {
    return c == '<' || c == '=' || c == '>';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The name inside a text quoted with q: the characters after the opening q up
// to the next single q, a doubled q standing for one. A text that does not
// open with q has no name.
std::string Unquote(std::string_view text, char q) {
    std::string name;
    if (text.empty() || text.front() != q) {
        return name;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == q) {
            if (i + 1 < text.size() && text[i + 1] == q) {
                name += q;
                ++i;
                continue;
            }
            break;
        }
        name += text[i];
    }
    return name;
}

// The state of reading one token. ClassifyWord and NextWordIs work on the
// same position, text and section as the read that called them.
class SqlTokenReader {
public:
    SqlTokenReader(const char*& p, std::string& token, SQLTokenKind section, bool joinWords)
        : P(p), Token(token), Section(section), JoinWords(joinWords) {}

    SQLTokenKind Read();

private:
    void StartToken() {
        if (TokenStart == nullptr) {
            TokenStart = P;
        }
    }
    void TakeToken() { Token.assign(TokenStart, P); }

    SQLTokenKind ClassifyWord();
    bool NextWordIs(std::string_view word);

    const char*& P;
    std::string& Token;
    const SQLTokenKind Section;
    // False for the look-ahead read of NextWordIs, see there.
    const bool JoinWords;
    const char* TokenStart = nullptr;
    bool AfterDot = false;
};

SQLTokenKind SqlTokenReader::Read() {
    for (;;) {
        const char c = *P;
        if (IsSeparator(c)) {
            if (TokenStart != nullptr) {
                TakeToken();
                return ClassifyWord();
            }
            if (c == '\0') {
                Token.clear();
                return skEnd;
            }
            while (*P != '\0' && IsSeparator(*P)) {
                ++P;
            }
            continue;
        }
        if (IsQuote(c)) {
            StartToken();
            const char* const opening = P;
            do {
                ++P;
            } while (*P != c && *P != '\0');
            if (*P == '\0') {
                // Unclosed: the quote is an ordinary character of the word.
                P = opening + 1;
                continue;
            }
            ++P;
            Token =
                Unquote(std::string_view(TokenStart, static_cast<std::size_t>(P - TokenStart)), c);
            if (AfterDot) {
                return skFieldName;
            }
            return *P == '.' ? skTableName : skValue;
        }
        if (c == '/') {
            StartToken();
            ++P;
            if (*P == '*') {
                do {
                    ++P;
                } while (*P != '\0' && !(P[0] == '*' && P[1] == '/'));
                TakeToken();
                // The token ends before the closing "*/", but reading goes on
                // after it: left behind, it would be read as a word of its own
                // (the table name of "FROM /* c */ t" would be "*/").
                if (*P != '\0') {
                    P += 2;
                }
                return skComment;
            }
            if (*P == '/') {
                while (*P != '\0' && *P != '\n' && *P != '\r') {
                    ++P;
                }
                TakeToken();
                return skComment;
            }
            continue;
        }
        if (c == '.') {
            if (TokenStart != nullptr) {
                TakeToken();
                return skTableName;
            }
            AfterDot = true;
            ++P;
            continue;
        }
        if (IsPredicateChar(c)) {
            if (TokenStart == nullptr) {
                TokenStart = P;
                while (IsPredicateChar(*P)) {
                    ++P;
                }
                TakeToken();
                return skPredicate;
            }
            ++P;
            continue;
        }
        if (c == ':') {
            StartToken();
            ++P;
            if (*P == '=') {
                ++P;
                TakeToken();
                return skAssign;
            }
            continue;
        }
        if (IsDigit(c)) {
            if (TokenStart == nullptr) {
                TokenStart = P;
                while (IsDigit(*P) || *P == '.') {
                    ++P;
                }
                TakeToken();
                return skNumber;
            }
            ++P;
            continue;
        }
        StartToken();
        ++P;
    }
}

SQLTokenKind SqlTokenReader::ClassifyWord() {
    if (Token.empty()) {
        return skEnd;
    }
    if (Token == "*" && Section == skSelect) {
        return skAllFields;
    }
    if (AfterDot) {
        return skFieldName;
    }
    if (Section == skSelect && AnsiSameText(Token, "DISTINCT")) {
        return skDistinct;
    }
    if (AnsiSameText(Token, "ASC") || AnsiSameText(Token, "ASCENDING")) {
        return skAscending;
    }
    if (AnsiSameText(Token, "DESC") || AnsiSameText(Token, "DESCENDING")) {
        return skDescending;
    }
    if (AnsiSameText(Token, "SELECT")) {
        return skSelect;
    }
    if (AnsiSameText(Token, "AND")) {
        return skAnd;
    }
    if (AnsiSameText(Token, "OR")) {
        return skOr;
    }
    if (AnsiSameText(Token, "LIKE")) {
        return skLike;
    }
    if (AnsiSameText(Token, "IS")) {
        if (NextWordIs("NULL")) {
            return skIsNull;
        }
        const char* const savedP = P;
        const std::string savedToken = Token;
        if (NextWordIs("NOT") && NextWordIs("NULL")) {
            return skIsNotNull;
        }
        P = savedP;
        Token = savedToken;
        return skValue;
    }
    if (AnsiSameText(Token, "FROM")) {
        return skFrom;
    }
    if (AnsiSameText(Token, "WHERE")) {
        return skWhere;
    }
    if (AnsiSameText(Token, "GROUP") && NextWordIs("BY")) {
        return skGroupBy;
    }
    if (AnsiSameText(Token, "HAVING")) {
        return skHaving;
    }
    if (AnsiSameText(Token, "UNION")) {
        return skUnion;
    }
    if (AnsiSameText(Token, "PLAN")) {
        return skPlan;
    }
    if (AnsiSameText(Token, "FOR") && NextWordIs("UPDATE")) {
        return skForUpdate;
    }
    if (AnsiSameText(Token, "ORDER") && NextWordIs("BY")) {
        return skOrderBy;
    }
    if (AnsiSameText(Token, "NULL")) {
        return skValue;
    }
    return Section == skFrom ? skTableName : skFieldName;
}

// The look-ahead read does not join words itself: a joined text ("IS NULL",
// "GROUP BY") has a blank and never equals the one word looked for, and a word
// that equals it (NULL, NOT, BY, UPDATE) joins nothing. Joining there would
// only re-read the text ahead for every IS of a run of them, which costs time
// exponential in the length of the run.
bool SqlTokenReader::NextWordIs(std::string_view word) {
    if (!JoinWords) {
        return false;
    }
    const char* next = P;
    std::string nextToken;
    SqlTokenReader(next, nextToken, Section, false).Read();
    if (!AnsiSameText(nextToken, word)) {
        return false;
    }
    Token += ' ';
    Token += nextToken;
    P = next;
    return true;
}

} // namespace

SQLTokenKind ReadSQLToken(const char*& p, std::string& token, SQLTokenKind section) {
    return SqlTokenReader(p, token, section, true).Read();
}

std::string ExtractTableName(const std::string& sql) {
    const char* p = sql.c_str();
    std::string token;
    SQLTokenKind section = skNone;
    for (;;) {
        const SQLTokenKind kind = ReadSQLToken(p, token, section);
        if (IsClauseKeyword(kind)) {
            section = kind;
        }
        if (kind == skFrom) {
            break;
        }
        if (kind == skEnd) {
            return {};
        }
    }
    for (;;) {
        const SQLTokenKind kind = ReadSQLToken(p, token, section);
        if (IsClauseKeyword(kind)) {
            section = kind;
        }
        if (section != skFrom || kind == skEnd) {
            return {};
        }
        if (kind == skTableName || kind == skValue) {
            std::string name = token;
            // owner.table: the table part follows as a field name.
            if (ReadSQLToken(p, token, section) == skFieldName) {
                name = token;
            }
            return name;
        }
    }
}

} // namespace qel
