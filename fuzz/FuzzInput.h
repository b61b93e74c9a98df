// What every fuzz target shares: reading typed values off the fuzzer's bytes,
// and a check that stops the run with a message when a property fails, so
// that the fuzzer keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace qel::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::qel::fuzz::Fail(__FILE__, __LINE__, #condition);                                     \
        }                                                                                          \
    } while (false)

// Reads the input front to back; past its end every read gives zeros and
// empty text, so a target never has to check what is left.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return position_ >= size_; }

    template <class T>
    T Take() {
        T value{};
        const std::size_t n = sizeof(T) < Remaining() ? sizeof(T) : Remaining();
        if (n > 0) {
            std::memcpy(&value, data_ + position_, n);
            position_ += n;
        }
        return value;
    }

    std::uint8_t Byte() { return Take<std::uint8_t>(); }
    bool Flag() { return (Byte() & 1) != 0; }
    // A value in [0, count), from one byte when count is at most 256 (so that
    // a seed written as text can choose it with a printable character);
    // count must be above 0.
    std::size_t Below(std::size_t count) {
        return (count <= 256 ? Take<std::uint8_t>() : Take<std::uint16_t>()) % count;
    }

    // Text up to the next separator (not included) or the end: a seed has one
    // value on each line.
    std::string Text(char separator = '\n') {
        const auto* begin = reinterpret_cast<const char*>(data_) + position_;
        const std::string_view rest(begin, Remaining());
        const std::size_t end = rest.find(separator);
        if (end == std::string_view::npos) {
            position_ = size_;
            return std::string(rest);
        }
        position_ += end + 1;
        return std::string(rest.substr(0, end));
    }

    // Everything not read yet.
    std::string Rest() {
        std::string rest(reinterpret_cast<const char*>(data_) + position_, Remaining());
        position_ = size_;
        return rest;
    }

private:
    std::size_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

} // namespace qel::fuzz
