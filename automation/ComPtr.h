// An owning reference to a COM interface: one AddRef/Release pair per owner,
// so that no path through the server leaks or over-releases an interface.
#pragma once

#include <ole2.h>

#include <utility>

namespace qel::automation {

template <class Interface>
class TComPtr {
public:
    TComPtr() noexcept = default;
    // Takes a new reference to object.
    explicit TComPtr(Interface* object) noexcept : object_(object) {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }
    TComPtr(const TComPtr& other) noexcept : TComPtr(other.object_) {}
    TComPtr(TComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    TComPtr& operator=(TComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~TComPtr() { Reset(); }

    // Adopts a reference the caller already owns (an out parameter's).
    static TComPtr Adopt(Interface* object) noexcept {
        TComPtr result;
        result.object_ = object;
        return result;
    }

    void Reset() noexcept {
        if (Interface* object = std::exchange(object_, nullptr)) {
            object->Release();
        }
    }
    // Gives up the reference to the caller (for an out parameter).
    Interface* Detach() noexcept { return std::exchange(object_, nullptr); }
    // For an out parameter that receives a new reference; drops the old one.
    Interface** Receive() noexcept {
        Reset();
        return &object_;
    }
    void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }

    Interface* Get() const noexcept { return object_; }
    Interface* operator->() const noexcept { return object_; }
    Interface& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // The interface with id iid of this object, or an empty reference.
    template <class Other>
    TComPtr<Other> Query(REFIID iid) const noexcept {
        TComPtr<Other> result;
        if (object_ != nullptr) {
            object_->QueryInterface(iid, result.ReceiveVoid());
        }
        return result;
    }

private:
    Interface* object_ = nullptr;
};

} // namespace qel::automation
