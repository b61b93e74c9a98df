#include "asa/StatementPool.h"

#include "asa/AsaSession.h"

#include <algorithm>

namespace qel {

TAsaStatementPool::TAsaStatementPool(const TAsaSession& session, std::size_t capacity)
    : session_(session) {
    statements_.reserve(capacity);
}

TAsaStatementPool::~TAsaStatementPool() {
    ClearStatements();
}

TAsaStatement* TAsaStatementPool::FindStatement(std::int32_t number) const {
    const auto found =
        std::find_if(statements_.begin(), statements_.end(),
                     [number](const auto& record) { return record->Number == number; });
    return found != statements_.end() ? found->get() : nullptr;
}

std::int32_t TAsaStatementPool::GetFreeStatement() const {
    const auto found = std::find_if(statements_.begin(), statements_.end(),
                                    [](const auto& record) { return !record->InUse; });
    return found != statements_.end() ? (*found)->Number : 0;
}

void TAsaStatementPool::HoldStatement(std::int32_t number) {
    if (TAsaStatement* record = FindStatement(number)) {
        record->InUse = true;
    } else if (session_.LibraryVersion() >= 6) {
        statements_.push_back(std::make_unique<TAsaStatement>(TAsaStatement{number, true}));
    }
}

void TAsaStatementPool::ReleaseStatement(std::int32_t number) {
    if (TAsaStatement* record = FindStatement(number)) {
        record->InUse = false;
    }
}

void TAsaStatementPool::ClearStatements() {
    while (!statements_.empty()) {
        statements_.pop_back();
    }
}

} // namespace qel
