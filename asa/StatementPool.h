// The statement numbers a session's SQL objects have held. The library names a
// prepared statement by a 16-bit number; handing it the number of a dropped
// statement instead of 0 lets it reuse that slot. A plain list searched in
// order: a session holds few statements at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

class TAsaSession;

struct TAsaStatement {
    std::int32_t Number = 0;
    bool InUse = true; // a prepared statement holds the number
};

class TAsaStatementPool {
public:
    // Room for capacity records is reserved; the list grows beyond it when needed.
    TAsaStatementPool(const TAsaSession& session, std::size_t capacity);
    ~TAsaStatementPool();
    TAsaStatementPool(const TAsaStatementPool&) = delete;
    TAsaStatementPool& operator=(const TAsaStatementPool&) = delete;

    // The record of the number, or nullptr.
    TAsaStatement* FindStatement(std::int32_t number) const;
    // The first number not in use, in the order recorded; 0 when there is none.
    std::int32_t GetFreeStatement() const;
    // Marks the number in use, recording it first when the library (version 6
    // or later) reuses numbers; older libraries get nothing recorded.
    void HoldStatement(std::int32_t number);
    // Marks a recorded number free; an unknown number changes nothing.
    void ReleaseStatement(std::int32_t number);
    // Forgets every record, last first. Nothing is sent to the library.
    void ClearStatements();

    std::size_t Count() const noexcept { return statements_.size(); }
    const TAsaStatement& Statements(std::size_t index) const { return *statements_.at(index); }

private:
    const TAsaSession& session_;
    std::vector<std::unique_ptr<TAsaStatement>> statements_;
};

} // namespace qel
