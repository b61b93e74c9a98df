// A byte stream with the four virtual operations the blob streams build on
// (SetSize, Read, Write, Seek, in that order) and the non-virtual helpers
// written in terms of them. Sizes, positions and counts are 32-bit signed.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qel {

// Origins of Seek.
constexpr std::uint16_t soFromBeginning = 0;
constexpr std::uint16_t soFromCurrent = 1;
constexpr std::uint16_t soFromEnd = 2;

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Does nothing here; streams with a settable size override it.
    virtual void SetSize(std::int32_t newSize);
    // Bytes actually transferred, which may be fewer than count.
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    // The new position.
    virtual std::int32_t Seek(std::int32_t offset, std::uint16_t origin) = 0;

    std::int32_t GetPosition() { return Seek(0, soFromCurrent); }
    void SetPosition(std::int32_t position) { Seek(position, soFromBeginning); }
    // The size as the stream reports it from a seek to its end; the position
    // is kept.
    std::int32_t GetSize();

    // Transfer exactly count bytes or throw EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::int32_t count);
    void WriteBuffer(const void* buffer, std::int32_t count);
};

} // namespace qel
