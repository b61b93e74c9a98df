#include "Types.h"

#include "Concat.h"

#include <cctype>
#include <vector>

namespace dblib {

namespace {

struct Declaration {
    std::string words; // upper case, single blanks
    std::vector<int> arguments;
};

Declaration Parse(std::string_view text) {
    Declaration result;
    std::size_t i = 0;
    while (i < text.size() && text[i] != '(') {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            if (!result.words.empty() && result.words.back() != ' ') {
                result.words += ' ';
            }
        } else {
            result.words += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        }
        ++i;
    }
    while (!result.words.empty() && result.words.back() == ' ') {
        result.words.pop_back();
    }
    if (i < text.size()) {
        ++i;
        long value = -1;
        for (; i < text.size() && text[i] != ')'; ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                value = (value < 0 ? 0 : value) * 10 + (c - '0');
                if (value > 1000000) {
                    value = 1000000;
                }
            } else if (c == ',') {
                result.arguments.push_back(static_cast<int>(value < 0 ? 0 : value));
                value = -1;
            }
        }
        if (value >= 0 || !result.arguments.empty()) {
            result.arguments.push_back(static_cast<int>(value < 0 ? 0 : value));
        }
        // A trailing word after the parenthesis, as in "INT(11) UNSIGNED".
        if (i < text.size()) {
            const auto rest = Parse(text.substr(i + 1));
            if (!rest.words.empty()) {
                result.words += ' ' + rest.words;
            }
        }
    }
    return result;
}

TypeInfo Sized(int code, const Declaration& declaration, int unsized) {
    const int length = declaration.arguments.empty() ? unsized : declaration.arguments[0];
    if (length <= 0 || length > kMaxDeclaredLength) {
        return MakeType(code == DBL_TYPE_VARCHAR || code == DBL_TYPE_FIXCHAR ? DBL_TYPE_LONGVARCHAR
                                                                             : DBL_TYPE_LONGBINARY);
    }
    return MakeType(code, static_cast<std::uint16_t>(length));
}

std::optional<TypeInfo> ByName(const Declaration& d) {
    const std::string& w = d.words;
    if (w == "DATE") {
        return MakeType(DBL_TYPE_DATE);
    }
    if (w == "TIME") {
        return MakeType(DBL_TYPE_TIME);
    }
    if (w == "TIMESTAMP" || w == "DATETIME" || w == "SMALLDATETIME" ||
        w == "TIMESTAMP WITH TIME ZONE") {
        return MakeType(DBL_TYPE_TIMESTAMP);
    }
    if (w == "VARCHAR" || w == "CHARACTER VARYING" || w == "CHAR VARYING" || w == "NVARCHAR" ||
        w == "VARCHAR2") {
        return Sized(DBL_TYPE_VARCHAR, d, 0);
    }
    if (w == "CHAR" || w == "CHARACTER" || w == "NCHAR") {
        return Sized(DBL_TYPE_FIXCHAR, d, 1);
    }
    if (w == "LONG VARCHAR" || w == "TEXT" || w == "CLOB" || w == "LONG NVARCHAR" || w == "NTEXT" ||
        w == "XML" || w == "STRING") {
        return MakeType(DBL_TYPE_LONGVARCHAR);
    }
    if (w == "DOUBLE" || w == "DOUBLE PRECISION") {
        return MakeType(DBL_TYPE_DOUBLE);
    }
    if (w == "REAL" || w == "FLOAT") {
        return MakeType(DBL_TYPE_FLOAT);
    }
    if (w == "NUMERIC" || w == "DECIMAL" || w == "DEC") {
        const int precision = d.arguments.empty() ? 30 : d.arguments[0];
        const int scale = d.arguments.size() < 2 ? (d.arguments.empty() ? 6 : 0) : d.arguments[1];
        return MakeDecimal(precision, scale);
    }
    if (w == "MONEY") {
        return MakeDecimal(19, 4);
    }
    if (w == "SMALLMONEY") {
        return MakeDecimal(10, 4);
    }
    if (w == "INTEGER" || w == "INT") {
        return MakeType(DBL_TYPE_INT);
    }
    if (w == "UNSIGNED INT" || w == "UNSIGNED INTEGER" || w == "INT UNSIGNED" ||
        w == "INTEGER UNSIGNED") {
        return MakeType(DBL_TYPE_UNSINT);
    }
    if (w == "SMALLINT") {
        return MakeType(DBL_TYPE_SMALLINT);
    }
    if (w == "UNSIGNED SMALLINT" || w == "SMALLINT UNSIGNED") {
        return MakeType(DBL_TYPE_UNSSMALLINT);
    }
    if (w == "TINYINT" || w == "UNSIGNED TINYINT") {
        return MakeType(DBL_TYPE_TINYINT);
    }
    if (w == "BIGINT") {
        return MakeType(DBL_TYPE_BIGINT);
    }
    if (w == "UNSIGNED BIGINT" || w == "BIGINT UNSIGNED") {
        return MakeType(DBL_TYPE_UNSBIGINT);
    }
    if (w == "BIT" || w == "BOOLEAN" || w == "BOOL") {
        return MakeType(DBL_TYPE_BIT);
    }
    if (w == "VARBINARY" || w == "BINARY VARYING") {
        return Sized(DBL_TYPE_BINARY, d, 0);
    }
    if (w == "BINARY") {
        return Sized(DBL_TYPE_BINARY, d, 1);
    }
    if (w == "LONG BINARY" || w == "BLOB" || w == "IMAGE" || w == "LONG VARBINARY") {
        return MakeType(DBL_TYPE_LONGBINARY);
    }
    return std::nullopt;
}

} // namespace

TypeInfo MakeType(int code, std::uint16_t length) {
    TypeInfo type;
    type.code = code;
    type.length = length;
    return type;
}

TypeInfo MakeDecimal(int precision, int scale) {
    TypeInfo type;
    type.code = DBL_TYPE_DECIMAL;
    type.precision =
        static_cast<std::uint8_t>(precision < 1 ? 1 : (precision > 127 ? 127 : precision));
    type.scale = static_cast<std::uint8_t>(
        scale < 0 ? 0 : (scale > type.precision ? type.precision : scale));
    return type;
}

TypeInfo TypeFromDeclaration(std::string_view declared) {
    const Declaration declaration = Parse(declared);
    if (auto known = ByName(declaration)) {
        return *known;
    }
    // SQLite's affinity rules, in SQLite's order.
    const std::string& w = declaration.words;
    if (w.find("INT") != std::string::npos) {
        return MakeType(w.find("BIG") != std::string::npos ? DBL_TYPE_BIGINT : DBL_TYPE_INT);
    }
    if (w.find("CHAR") != std::string::npos || w.find("CLOB") != std::string::npos ||
        w.find("TEXT") != std::string::npos) {
        return MakeType(DBL_TYPE_LONGVARCHAR);
    }
    if (w.find("BLOB") != std::string::npos) {
        return MakeType(DBL_TYPE_LONGBINARY);
    }
    if (w.find("REAL") != std::string::npos || w.find("FLOA") != std::string::npos ||
        w.find("DOUB") != std::string::npos) {
        return MakeType(DBL_TYPE_DOUBLE);
    }
    // No declared type, or one of numeric affinity the engine cannot name:
    // text holds any value whole.
    return MakeType(DBL_TYPE_LONGVARCHAR);
}

TypeInfo PlainSqliteColumnType(TypeInfo declared) {
    if (IsIntegerType(declared.code) && declared.code != DBL_TYPE_BIT) {
        declared.code = DBL_TYPE_BIGINT;
    }
    return declared;
}

bool IsKnownTypeName(std::string_view declared) {
    return ByName(Parse(declared)).has_value();
}

std::int16_t DescribedSqlType(const TypeInfo& type) {
    return static_cast<std::int16_t>(type.code | (type.nullable ? DBL_TYPE_NULLABLE : 0));
}

std::uint16_t DescribedSqlLength(const TypeInfo& type) {
    switch (type.code) {
    case DBL_TYPE_VARCHAR:
    case DBL_TYPE_FIXCHAR:
    case DBL_TYPE_BINARY:
        return type.length;
    case DBL_TYPE_LONGVARCHAR:
    case DBL_TYPE_LONGBINARY:
        return kMaxDeclaredLength;
    case DBL_TYPE_DECIMAL:
        return static_cast<std::uint16_t>(type.precision | (type.scale << 8));
    case DBL_TYPE_DATE:
        return 10;
    case DBL_TYPE_TIME:
        return 12;
    case DBL_TYPE_TIMESTAMP:
        return 23;
    default:
        return static_cast<std::uint16_t>(
            type.code == DBL_TYPE_DOUBLE || type.code == DBL_TYPE_BIGINT ||
                    type.code == DBL_TYPE_UNSBIGINT
                ? 8
                : (type.code == DBL_TYPE_INT || type.code == DBL_TYPE_UNSINT ||
                           type.code == DBL_TYPE_FLOAT
                       ? 4
                       : (type.code == DBL_TYPE_SMALLINT || type.code == DBL_TYPE_UNSSMALLINT
                              ? 2
                              : 1)));
    }
}

bool IsIntegerType(int code) {
    switch (code) {
    case DBL_TYPE_INT:
    case DBL_TYPE_SMALLINT:
    case DBL_TYPE_TINYINT:
    case DBL_TYPE_BIGINT:
    case DBL_TYPE_UNSINT:
    case DBL_TYPE_UNSSMALLINT:
    case DBL_TYPE_UNSBIGINT:
    case DBL_TYPE_BIT:
        return true;
    default:
        return false;
    }
}

bool IsFloatingType(int code) {
    return code == DBL_TYPE_DOUBLE || code == DBL_TYPE_FLOAT || code == DBL_TYPE_DECIMAL;
}

bool IsCharacterType(int code) {
    return code == DBL_TYPE_VARCHAR || code == DBL_TYPE_FIXCHAR || code == DBL_TYPE_LONGVARCHAR ||
           code == DBL_TYPE_STRING;
}

bool IsBinaryType(int code) {
    return code == DBL_TYPE_BINARY || code == DBL_TYPE_LONGBINARY;
}

std::optional<TemporalKind> TemporalKindOf(int code) {
    switch (code) {
    case DBL_TYPE_DATE:
        return TemporalKind::Date;
    case DBL_TYPE_TIME:
        return TemporalKind::Time;
    case DBL_TYPE_TIMESTAMP:
    case DBL_TYPE_DATETIME:
        return TemporalKind::Timestamp;
    default:
        return std::nullopt;
    }
}

std::string TypeName(int code) {
    switch (code & DBL_TYPE_MASK) {
    case DBL_TYPE_DATE:
        return "date";
    case DBL_TYPE_TIME:
        return "time";
    case DBL_TYPE_DATETIME:
    case DBL_TYPE_TIMESTAMP:
        return "timestamp";
    case DBL_TYPE_VARCHAR:
    case DBL_TYPE_FIXCHAR:
    case DBL_TYPE_STRING:
        return "char";
    case DBL_TYPE_LONGVARCHAR:
        return "long varchar";
    case DBL_TYPE_DOUBLE:
        return "double";
    case DBL_TYPE_FLOAT:
        return "float";
    case DBL_TYPE_DECIMAL:
        return "numeric";
    case DBL_TYPE_INT:
        return "integer";
    case DBL_TYPE_SMALLINT:
        return "smallint";
    case DBL_TYPE_TINYINT:
        return "tinyint";
    case DBL_TYPE_BIGINT:
        return "bigint";
    case DBL_TYPE_UNSINT:
        return "unsigned int";
    case DBL_TYPE_UNSSMALLINT:
        return "unsigned smallint";
    case DBL_TYPE_UNSBIGINT:
        return "unsigned bigint";
    case DBL_TYPE_BIT:
        return "bit";
    case DBL_TYPE_BINARY:
        return "binary";
    case DBL_TYPE_LONGBINARY:
        return "long binary";
    default:
        return Concat("type ", std::to_string(code));
    }
}

} // namespace dblib
