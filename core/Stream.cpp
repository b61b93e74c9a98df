#include "core/Stream.h"

namespace qel {

namespace {

std::string ShortTransferText(const char* what, std::int32_t done, std::int32_t count) {
    return std::string("Stream ") + what + " error: " + std::to_string(done) + " of " +
           std::to_string(count) + " bytes transferred";
}

} // namespace

void TStream::SetSize(std::int32_t /*newSize*/) {}

std::int32_t TStream::GetSize() {
    const std::int32_t position = Seek(0, soFromCurrent);
    const std::int32_t size = Seek(0, soFromEnd);
    Seek(position, soFromBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::int32_t count) {
    if (count == 0) {
        return;
    }
    const std::int32_t done = Read(buffer, count);
    if (done != count) {
        throw EReadError(ShortTransferText("read", done, count));
    }
}

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
    if (count == 0) {
        return;
    }
    const std::int32_t done = Write(buffer, count);
    if (done != count) {
        throw EWriteError(ShortTransferText("write", done, count));
    }
}

} // namespace qel
