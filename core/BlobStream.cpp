#include "core/BlobStream.h"

#include "core/Messages.h"
#include "core/Utf8Text.h"
#include "core/VarnelException.h"
#include "core/VarnelSQL.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace qel {

namespace {

std::int32_t SaturatedPosition(std::int64_t position) noexcept {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(position, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// --- TVarnelBlobStream ------------------------------------------------------------

TVarnelBlobStream::TVarnelBlobStream(std::string fieldName) : fieldName_(std::move(fieldName)) {}

// A registered stream is only ever destroyed by its manager, which unregisters
// it first, so there is nothing to unregister here.
TVarnelBlobStream::~TVarnelBlobStream() = default;

// Writes are normally sequential at the end of the data. Anywhere else the
// data grows to Position + count when that is larger (a gap past the old end
// reads as zeros) and no byte outside the data is ever touched.
std::int32_t TVarnelBlobStream::Write(const void* buffer, std::int32_t count) {
    if (count < 0 || position_ < 0) {
        return 0;
    }
    const std::int64_t end = std::int64_t{position_} + count;
    if (end > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    if (end > Size()) {
        try {
            memory_.resize(static_cast<std::size_t>(end));
        } catch (const std::bad_alloc&) {
            return 0;
        } catch (const std::length_error&) {
            return 0;
        }
    }
    if (count > 0) {
        std::memcpy(memory_.data() + position_, buffer, static_cast<std::size_t>(count));
    }
    position_ += count;
    modified_ = true;
    return count;
}

std::int32_t TVarnelBlobStream::Seek(std::int32_t offset, std::uint16_t origin) {
    switch (origin) {
    case soFromBeginning:
        position_ = offset;
        break;
    case soFromCurrent:
        position_ = SaturatedPosition(std::int64_t{position_} + offset);
        break;
    case soFromEnd:
        position_ = SaturatedPosition(std::int64_t{LoadData()} + offset);
        break;
    default:
        break;
    }
    return position_;
}

std::int32_t TVarnelBlobStream::LoadData() {
    return modified_ ? Size() : 0;
}

void TVarnelBlobStream::Clear() noexcept {
    memory_ = {};
    position_ = 0;
    modified_ = false;
}

std::int32_t TVarnelBlobStream::FieldNo() const {
    if (manager_ == nullptr || manager_->SQL() == nullptr) {
        return -1;
    }
    return manager_->SQL()->FieldDefs().IndexOf(fieldName_);
}

// Reading from beyond the end (or before the start, after a Seek there) gives
// nothing rather than a negative count.
std::int32_t TVarnelBlobStream::ReadMemory(void* buffer, std::int32_t count) noexcept {
    if (count <= 0 || position_ < 0 || position_ >= Size()) {
        return 0;
    }
    const std::int32_t available = std::min(count, Size() - position_);
    std::memcpy(buffer, memory_.data() + position_, static_cast<std::size_t>(available));
    position_ += available;
    return available;
}

bool TVarnelBlobStream::ResizeMemory(std::int32_t size) noexcept {
    if (size < 0) {
        return false;
    }
    try {
        memory_.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// --- TVarnelBlobManager -----------------------------------------------------------

TVarnelBlobManager::~TVarnelBlobManager() {
    Clear();
}

TVarnelBlobStream& TVarnelBlobManager::Add(std::unique_ptr<TVarnelBlobStream> stream) {
    if (stream == nullptr) {
        throw std::invalid_argument("TVarnelBlobManager::Add: no stream given");
    }
    if (stream->manager_ != nullptr) {
        throw std::logic_error("TVarnelBlobManager::Add: the stream of field \"" +
                               stream->FieldName() + "\" already has a manager");
    }
    stream->manager_ = this;
    streams_.push_back(std::move(stream));
    return *streams_.back();
}

std::unique_ptr<TVarnelBlobStream> TVarnelBlobManager::Remove(TVarnelBlobStream& stream) {
    const auto found = std::find_if(streams_.begin(), streams_.end(),
                                    [&stream](const auto& s) { return s.get() == &stream; });
    if (found == streams_.end()) {
        return nullptr;
    }
    std::unique_ptr<TVarnelBlobStream> removed = std::move(*found);
    streams_.erase(found);
    removed->manager_ = nullptr;
    return removed;
}

void TVarnelBlobManager::Clear() {
    if (releaseQueue_ != nullptr && releaseQueue_->Busy()) {
        for (const auto& stream : streams_) {
            stream->manager_ = nullptr;
        }
        releaseQueue_->Release(std::exchange(streams_, {}));
        return;
    }
    while (!streams_.empty()) {
        std::unique_ptr<TVarnelBlobStream> last = std::move(streams_.back());
        streams_.pop_back();
        last->manager_ = nullptr;
    }
}

void TVarnelBlobManager::Reset() noexcept {
    for (const auto& stream : streams_) {
        stream->Clear();
    }
}

TVarnelBlobStream& TVarnelBlobManager::StreamByName(std::string_view name) {
    // The names of the columns, compared as their definitions compare them.
    const platform::TextEncoding encoding =
        sql_ != nullptr ? sql_->FieldDefs().TextEncoding() : platform::TextEncoding::Ansi;
    for (const auto& stream : streams_) {
        if (SameText(stream->FieldName(), name, encoding)) {
            return *stream;
        }
    }
    const std::string message = MessageWithKey(MessageId::FieldNotBlob, name);
    if (sql_ == nullptr) {
        throw EVarnelException(message, 0);
    }
    sql_->RaiseError<EVarnelException>(message, 0);
}

} // namespace qel
