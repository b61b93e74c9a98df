// The engine's column types: the type codes reported by describe, mapped from
// SQLite's declared column types (and SQL Anywhere's type names).
#pragma once

#include "DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dblib {

struct TypeInfo {
    int code = DBL_TYPE_LONGVARCHAR; // a DBL_TYPE_* value without the NULL bit
    // Declared length of character and binary types; precision and scale of DECIMAL.
    std::uint16_t length = 0;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    bool nullable = true;

    bool operator==(const TypeInfo&) const = default;
};

// Longest declared length reported for a character or binary type; longer
// ones are described as long types.
constexpr std::uint16_t kMaxDeclaredLength = 32767;

// The type of a declared column type (SQLite's declaration text). Names
// the engine does not know are mapped by SQLite's affinity rules.
TypeInfo TypeFromDeclaration(std::string_view declared);
// The type a column of a plain SQLite file (not the engine's own database)
// has: SQLite keeps 64 bits in every column of integer affinity, so each
// integer type narrower than that reads as BIGINT.
TypeInfo PlainSqliteColumnType(TypeInfo declared);
// Whether a declaration names a type the engine knows by name.
bool IsKnownTypeName(std::string_view declared);

// What describe reports: sqltype (with the NULL bit) and sqllen.
std::int16_t DescribedSqlType(const TypeInfo& type);
std::uint16_t DescribedSqlLength(const TypeInfo& type);

// Classes of values, for conversions.
bool IsIntegerType(int code);
bool IsFloatingType(int code); // DOUBLE, FLOAT, DECIMAL
bool IsCharacterType(int code);
bool IsBinaryType(int code);
std::optional<TemporalKind> TemporalKindOf(int code);

// A short name of a type code for messages ("integer", "timestamp").
std::string TypeName(int code);

TypeInfo MakeType(int code, std::uint16_t length = 0);
TypeInfo MakeDecimal(int precision, int scale);

} // namespace dblib
