// The machine code of the callback trampolines for the processor and calling
// convention being built: ThunkCodeX86.cpp (32-bit Windows, stdcall) or
// ThunkCodeX64.cpp (64-bit Windows and System V).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace qel::thunk_code {

using AnyFunction = void (*)();

inline constexpr std::size_t kPageSize = 4096;

// A page starts with the address of the pool's previous page and holds the
// entry stub shared by its trampolines before the first of them.
struct PageLayout {
    std::size_t firstThunk;   // offset of the first trampoline in the page
    std::size_t thunkSize;    // distance between two trampolines
    std::size_t fieldsOffset; // handler and object fields within a trampoline
};
extern const PageLayout kPageLayout;

// Writes the page's entry stub. Every trampoline of the page enters it with the
// address of its fields; it calls adapter with that address as first argument,
// followed by the callback's argumentCount (1 to 5) integer or pointer
// arguments, and returns the adapter's result to the library.
void WriteEntryStub(std::byte* page, AnyFunction adapter, std::size_t argumentCount);

// Writes the code of the trampoline at thunk, which enters its page's stub.
void WriteThunkCode(std::byte* page, std::byte* thunk);

// Writes instructions one after the other.
class CodeWriter {
public:
    explicit CodeWriter(std::byte* start) : next_(start) {}

    void Bytes(std::initializer_list<unsigned> bytes) {
        for (const unsigned byte : bytes) {
            *next_++ = static_cast<std::byte>(byte);
        }
    }
    void Int8(std::int8_t value) { *next_++ = static_cast<std::byte>(value); }
    void Int32(std::int32_t value) { Raw(&value, sizeof value); }
    void Address(std::uintptr_t value) { Raw(&value, sizeof value); }
    // The rel32 operand of a jump or call that ends here, to target. On x86-64 the
    // target must lie within 2 GB, which holds for targets in the same page.
    void Relative32(const void* target) {
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(next_) + 4;
        const std::uintptr_t distance = reinterpret_cast<std::uintptr_t>(target) - end;
        Int32(static_cast<std::int32_t>(distance));
    }
    // Fills with int3 up to end, so that a stray jump traps.
    void PadTo(const std::byte* end) {
        while (next_ < end) {
            *next_++ = std::byte{0xCC};
        }
    }
    const std::byte* Position() const { return next_; }

private:
    void Raw(const void* data, std::size_t size) {
        std::memcpy(next_, data, size);
        next_ += size;
    }

    std::byte* next_;
};

} // namespace qel::thunk_code
