// A descriptor (SQLDA) the client library made, owned until it is freed with
// the library function that matches how it was made: free_sqlda for one made
// by alloc_sqlda, free_sqlda_noind for alloc_sqlda_noind, free_filled_sqlda
// once fill_sqlda gave it data areas.
#pragma once

#include "asa/ClientLibrary.h"

#include <cstdint>
#include <utility>

namespace qel {

class TAsaDescriptor {
public:
    using FreeFunction = void(DBLIB_CALL*)(dbl_sqlda*);

    TAsaDescriptor() noexcept = default;
    TAsaDescriptor(dbl_sqlda* descriptor, FreeFunction freeFunction) noexcept
        : descriptor_(descriptor), release_(freeFunction) {}
    TAsaDescriptor(TAsaDescriptor&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, nullptr)),
          release_(std::exchange(other.release_, nullptr)) {}
    TAsaDescriptor& operator=(TAsaDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            descriptor_ = std::exchange(other.descriptor_, nullptr);
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    TAsaDescriptor(const TAsaDescriptor&) = delete;
    TAsaDescriptor& operator=(const TAsaDescriptor&) = delete;
    ~TAsaDescriptor() { Reset(); }

    // Frees the descriptor; a library lacking the free function leaks it
    // rather than raise from a release.
    void Reset() noexcept {
        if (descriptor_ != nullptr && release_ != nullptr) {
            InvokeClientQuietly(release_, descriptor_);
        }
        descriptor_ = nullptr;
        release_ = nullptr;
    }
    // Hands the descriptor over; the caller frees it.
    dbl_sqlda* Detach() noexcept {
        release_ = nullptr;
        return std::exchange(descriptor_, nullptr);
    }
    // From now on freed with this function (after fill_sqlda succeeded).
    void SetRelease(FreeFunction freeFunction) noexcept { release_ = freeFunction; }

    dbl_sqlda* get() const noexcept { return descriptor_; }
    dbl_sqlda* operator->() const noexcept { return descriptor_; }
    explicit operator bool() const noexcept { return descriptor_ != nullptr; }

    // Variable i; the record declares one, the library allocates sqln.
    dbl_sqlvar& Variable(std::int32_t i) const noexcept {
        dbl_sqlvar* variables = descriptor_->sqlvar;
        return variables[i];
    }
    // sqld := sqln: every allocated variable in use.
    void UseAll() const noexcept { descriptor_->sqld = descriptor_->sqln; }

private:
    dbl_sqlda* descriptor_ = nullptr;
    FreeFunction release_ = nullptr;
};

} // namespace qel
