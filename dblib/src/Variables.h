// Variables: those a connection creates with CREATE VARIABLE, and the
// parameters and locals of a running procedure, which see the connection's.
#pragma once

#include "HostValues.h"
#include "Types.h"
#include "Value.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace dblib {

struct Variable {
    std::string name;
    TypeInfo type;
    Value value;
};

// Variables by name without regard to case, with an optional enclosing scope
// that is searched when a name is not found here.
class VariableScope : public VariableSource {
public:
    explicit VariableScope(const VariableScope* parent = nullptr) : parent_(parent) {}

    Variable* Lookup(std::string_view name) const;
    Variable* Own(std::string_view name) const;
    // Throws DBL_ERR_VARIABLE_EXISTS when this scope has the name already.
    Variable& Create(const std::string& name, const TypeInfo& type);
    // Throws DBL_ERR_VARIABLE_NOT_FOUND.
    void Drop(std::string_view name);

    const Value* FindVariable(std::string_view name) const override;

private:
    const VariableScope* parent_;
    std::map<std::string, std::unique_ptr<Variable>> variables_; // by lower-case name
};

} // namespace dblib
