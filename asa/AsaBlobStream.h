// The stream of one long column of a cursor: the caller's own data once
// written, otherwise the column's value in the row the cursor stands on, read
// from the server in pieces whenever its size is asked for.
#pragma once

#include "core/BlobStream.h"

#include <cstdint>
#include <string>

namespace qel {

class TAsaBlobStream : public TVarnelBlobStream {
public:
    using TVarnelBlobStream::TVarnelBlobStream;

    // Loads the value first when there is none.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    // The caller's data when written (or already held), else the value read
    // from the server; 0 when it cannot be read (LastError is left alone).
    std::int32_t LoadData() override;
};

} // namespace qel
