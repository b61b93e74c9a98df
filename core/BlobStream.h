// Long column values (ntMemo, ntBlob) travel through one memory stream per
// column, owned by the statement's blob manager. The base keeps the memory;
// a driver derives its stream to read and load the value from the database.
#pragma once

#include "core/ReleaseQueue.h"
#include "core/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

class TVarnelBlobManager;
class TVarnelSQL;

class TVarnelBlobStream : public TStream {
public:
    explicit TVarnelBlobStream(std::string fieldName);
    ~TVarnelBlobStream() override;

    // Writes count bytes at Position, growing the data to Position + count
    // when that is larger; marks the stream Modified. Returns 0 and changes
    // nothing when the memory cannot be had or Position is before the start.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // From the end, the size comes from LoadData. Positions are not clamped.
    std::int32_t Seek(std::int32_t offset, std::uint16_t origin) override;

    // The size of the data, loading it first where a driver can. Here: Size
    // when Modified, else 0.
    virtual std::int32_t LoadData();

    // Drops the data: Size and Position 0, not Modified.
    void Clear() noexcept;
    // The position of the stream's column among its statement's columns; -1
    // without a manager or when there is no such column.
    std::int32_t FieldNo() const;

    TVarnelBlobManager* Manager() const noexcept { return manager_; }
    const std::string& FieldName() const noexcept { return fieldName_; }
    std::int32_t Size() const noexcept { return static_cast<std::int32_t>(memory_.size()); }
    // nullptr when there is no data.
    const std::uint8_t* Memory() const noexcept {
        return memory_.empty() ? nullptr : memory_.data();
    }
    std::int32_t Position() const noexcept { return position_; }
    bool Modified() const noexcept { return modified_; }

protected:
    // For a driver's Read: copies up to count bytes from Position and advances
    // it. A Position at or beyond the end (or before the start) reads nothing.
    std::int32_t ReadMemory(void* buffer, std::int32_t count) noexcept;
    // For a driver's LoadData: replaces the data (not Modified) by size zero
    // bytes, to be filled through MutableMemory; false when the memory cannot
    // be had.
    bool ResizeMemory(std::int32_t size) noexcept;
    std::uint8_t* MutableMemory() noexcept { return memory_.empty() ? nullptr : memory_.data(); }
    // For a driver's LoadData: the bytes it read become the data (not
    // Modified), without a copy.
    void AdoptMemory(std::vector<std::uint8_t> bytes) noexcept { memory_ = std::move(bytes); }

private:
    friend class TVarnelBlobManager;

    TVarnelBlobManager* manager_ = nullptr;
    std::string fieldName_;
    std::vector<std::uint8_t> memory_;
    std::int32_t position_ = 0;
    bool modified_ = false;
};

// The streams of one statement's long columns. A stream belongs to at most
// one manager, which owns it; it is created through Create (or handed over
// with Add) and leaves only through Remove or the manager's Clear.
class TVarnelBlobManager {
public:
    // Streams cleared away go through the statement's release queue, when given.
    explicit TVarnelBlobManager(TVarnelSQL* sql, TReleaseQueue* releaseQueue = nullptr) noexcept
        : sql_(sql), releaseQueue_(releaseQueue) {}
    TVarnelBlobManager(const TVarnelBlobManager&) = delete;
    TVarnelBlobManager& operator=(const TVarnelBlobManager&) = delete;
    ~TVarnelBlobManager();

    TVarnelSQL* SQL() const noexcept { return sql_; }

    // Makes a stream of class S for a column and registers it.
    template <class S, class... Args>
    S& Create(std::string fieldName, Args&&... args) {
        auto stream = std::make_unique<S>(std::move(fieldName), std::forward<Args>(args)...);
        S& created = *stream;
        Add(std::move(stream));
        return created;
    }
    // Appends a stream that has no manager and becomes its manager.
    TVarnelBlobStream& Add(std::unique_ptr<TVarnelBlobStream> stream);
    // Unregisters a stream and hands it back; discarding the result destroys
    // it. nullptr when the stream is not one of this manager's.
    std::unique_ptr<TVarnelBlobStream> Remove(TVarnelBlobStream& stream);
    // Destroys every stream, last first; while an operation of the statement
    // runs, once the outermost one has returned.
    void Clear();
    // Empties every stream; the streams stay.
    void Reset() noexcept;

    // The first stream whose column has this name, ignoring case. Raises
    // "Field "%s" is not a blob" through the statement when there is none.
    TVarnelBlobStream& StreamByName(std::string_view name);

    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(streams_.size()); }
    TVarnelBlobStream& Streams(std::int32_t index) const {
        return *streams_.at(static_cast<std::size_t>(index));
    }

private:
    TVarnelSQL* sql_;
    TReleaseQueue* releaseQueue_;
    std::vector<std::unique_ptr<TVarnelBlobStream>> streams_;
};

} // namespace qel
