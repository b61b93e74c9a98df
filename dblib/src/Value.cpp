#include "Value.h"

#include <cmath>
#include <cstdio>
#include <sqlite3.h>

namespace dblib {

ValueRef RefOf(const Value& value) {
    ValueRef ref;
    ref.kind = value.kind;
    ref.integer = value.integer;
    ref.real = value.real;
    ref.data = value.bytes.data();
    ref.size = value.bytes.size();
    return ref;
}

ValueRef ColumnRef(sqlite3_stmt* statement, int column) {
    ValueRef ref;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        ref.kind = ValueKind::Integer;
        ref.integer = sqlite3_column_int64(statement, column);
        break;
    case SQLITE_FLOAT:
        ref.kind = ValueKind::Real;
        ref.real = sqlite3_column_double(statement, column);
        break;
    case SQLITE_TEXT:
        ref.kind = ValueKind::Text;
        ref.data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        ref.size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        break;
    case SQLITE_BLOB:
        ref.kind = ValueKind::Blob;
        ref.data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        ref.size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        break;
    default:
        break;
    }
    return ref;
}

ValueRef RefOf(sqlite3_value* value) {
    ValueRef ref;
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        ref.kind = ValueKind::Integer;
        ref.integer = sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT:
        ref.kind = ValueKind::Real;
        ref.real = sqlite3_value_double(value);
        break;
    case SQLITE_TEXT:
        ref.kind = ValueKind::Text;
        ref.data = reinterpret_cast<const char*>(sqlite3_value_text(value));
        ref.size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        break;
    case SQLITE_BLOB:
        ref.kind = ValueKind::Blob;
        ref.data = static_cast<const char*>(sqlite3_value_blob(value));
        ref.size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        break;
    default:
        break;
    }
    return ref;
}

Value ToValue(const ValueRef& value) {
    switch (value.kind) {
    case ValueKind::Integer:
        return Value::Integer(value.integer);
    case ValueKind::Real:
        return Value::Real(value.real);
    case ValueKind::Text:
        return Value::Text(std::string(value.Bytes()));
    case ValueKind::Blob:
        return Value::Blob(std::string(value.Bytes()));
    default:
        return Value::Null();
    }
}

Value ColumnValue(sqlite3_stmt* statement, int column) {
    return ToValue(ColumnRef(statement, column));
}

int BindValue(sqlite3_stmt* statement, int index, const Value& value, bool copy) {
    const auto lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    switch (value.kind) {
    case ValueKind::Integer:
        return sqlite3_bind_int64(statement, index, value.integer);
    case ValueKind::Real:
        return sqlite3_bind_double(statement, index, value.real);
    case ValueKind::Text:
        return sqlite3_bind_text64(statement, index, value.bytes.data(), value.bytes.size(),
                                   lifetime, SQLITE_UTF8);
    case ValueKind::Blob:
        return sqlite3_bind_blob64(statement, index, value.bytes.data(), value.bytes.size(),
                                   lifetime);
    default:
        return sqlite3_bind_null(statement, index);
    }
}

std::string NumberText(const ValueRef& value) {
    if (value.kind == ValueKind::Integer) {
        return std::to_string(value.integer);
    }
    if (std::isnan(value.real)) {
        return "NaN";
    }
    if (std::isinf(value.real)) {
        return value.real < 0 ? "-Inf" : "Inf";
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value.real);
    return buffer;
}

std::string TextOf(const ValueRef& value) {
    switch (value.kind) {
    case ValueKind::Integer:
    case ValueKind::Real:
        return NumberText(value);
    case ValueKind::Text:
    case ValueKind::Blob:
        return std::string(value.Bytes());
    default:
        return {};
    }
}

} // namespace dblib
