#include "asa/AsaBlobStream.h"

#include "asa/AsaSQL.h"

#include <utility>
#include <vector>

namespace qel {

std::int32_t TAsaBlobStream::Read(void* buffer, std::int32_t count) {
    if (Memory() == nullptr) {
        LoadData();
        if (Memory() == nullptr) {
            return 0;
        }
    }
    return ReadMemory(buffer, count);
}

std::int32_t TAsaBlobStream::LoadData() {
    const std::int32_t held = TVarnelBlobStream::LoadData();
    if (held > 0 || Modified()) {
        return held;
    }
    Clear();
    auto* sql = Manager() != nullptr ? dynamic_cast<TAsaSQL*>(Manager()->SQL()) : nullptr;
    const std::int32_t fieldNo = FieldNo();
    if (sql == nullptr || fieldNo < 0) {
        return 0;
    }
    const std::uint32_t changes = sql->CursorChanges();
    std::vector<std::uint8_t> value;
    const bool read = sql->ReadLongValue(fieldNo, value);
    // A handler inside the read may have moved or closed the cursor (the value
    // is not the current row's), or written the column (its value stays).
    if (Modified()) {
        return Size();
    }
    if (!read || value.empty() || sql->CursorChanges() != changes) {
        return 0;
    }
    AdoptMemory(std::move(value));
    return Size();
}

} // namespace qel
