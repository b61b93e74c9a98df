// Values as SQLite holds them: owned (Value) or borrowed from a statement row
// or a Value (ValueRef). Text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;
struct sqlite3_value;

namespace dblib {

enum class ValueKind : std::uint8_t { Null, Integer, Real, Text, Blob };

struct Value {
    ValueKind kind = ValueKind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; // text or blob

    static Value Null() { return {}; }
    static Value Integer(std::int64_t v) { return {ValueKind::Integer, v, 0, {}}; }
    static Value Real(double v) { return {ValueKind::Real, 0, v, {}}; }
    static Value Text(std::string v) { return {ValueKind::Text, 0, 0, std::move(v)}; }
    static Value Blob(std::string v) { return {ValueKind::Blob, 0, 0, std::move(v)}; }

    bool IsNull() const { return kind == ValueKind::Null; }
};

struct ValueRef {
    ValueKind kind = ValueKind::Null;
    std::int64_t integer = 0;
    double real = 0;
    const char* data = nullptr;
    std::size_t size = 0;

    std::string_view Bytes() const { return {data, size}; }
    bool IsNull() const { return kind == ValueKind::Null; }
};

ValueRef RefOf(const Value& value);
ValueRef ColumnRef(sqlite3_stmt* statement, int column);
ValueRef RefOf(sqlite3_value* value);
Value ToValue(const ValueRef& value);
Value ColumnValue(sqlite3_stmt* statement, int column);

// Binds a value to a statement parameter (1-based). SQLite copies it, or,
// with copy false, borrows its bytes: they must then outlive the binding.
int BindValue(sqlite3_stmt* statement, int index, const Value& value, bool copy = true);

// The text of a number as the engine shows numbers in text.
std::string NumberText(const ValueRef& value);
// The text form of a value (numbers formatted, text and blobs as they are).
std::string TextOf(const ValueRef& value);

} // namespace dblib
