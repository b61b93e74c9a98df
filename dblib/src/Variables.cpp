#include "Variables.h"

#include "Status.h"
#include "dblib/dblib.h"
#include "sql/Lexer.h"

namespace dblib {

Variable* VariableScope::Own(std::string_view name) const {
    const auto found = variables_.find(sql::ToLower(name));
    return found == variables_.end() ? nullptr : found->second.get();
}

Variable* VariableScope::Lookup(std::string_view name) const {
    if (Variable* own = Own(name)) {
        return own;
    }
    return parent_ == nullptr ? nullptr : parent_->Lookup(name);
}

Variable& VariableScope::Create(const std::string& name, const TypeInfo& type) {
    auto& slot = variables_[sql::ToLower(name)];
    if (slot) {
        throw SqlError(DBL_ERR_VARIABLE_EXISTS, {name});
    }
    slot = std::make_unique<Variable>(Variable{name, type, Value::Null()});
    return *slot;
}

void VariableScope::Drop(std::string_view name) {
    if (variables_.erase(sql::ToLower(name)) == 0) {
        throw SqlError(DBL_ERR_VARIABLE_NOT_FOUND, {std::string(name)});
    }
}

const Value* VariableScope::FindVariable(std::string_view name) const {
    const Variable* variable = Lookup(name);
    return variable == nullptr ? nullptr : &variable->value;
}

} // namespace dblib
