#include "automation/DeferredRelease.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qel::automation {

namespace {

using TPending = std::vector<IUnknown*>;

// What a thread keeps, in two slots of the system's thread-local storage:
// every method call counts its depth, so the slots must cost next to nothing
// (the compiler's thread_local is emulated here, through a lock, and costs
// more than a small method). The depth is the slot's value itself; the
// releases waiting for the end of the outermost call exist only while there
// are some, so that nothing is left behind when a thread ends.
class TThreadSlots {
public:
    TThreadSlots() noexcept : depth_(TlsAlloc()), pending_(TlsAlloc()) {}
    TThreadSlots(const TThreadSlots&) = delete;
    TThreadSlots& operator=(const TThreadSlots&) = delete;
    ~TThreadSlots() {
        for (const DWORD slot : {depth_, pending_}) {
            if (slot != TLS_OUT_OF_INDEXES) {
                TlsFree(slot);
            }
        }
    }

    bool Usable() const noexcept {
        return depth_ != TLS_OUT_OF_INDEXES && pending_ != TLS_OUT_OF_INDEXES;
    }
    std::uintptr_t Depth() const noexcept {
        return reinterpret_cast<std::uintptr_t>(TlsGetValue(depth_));
    }
    void SetDepth(std::uintptr_t depth) const noexcept {
        TlsSetValue(depth_, reinterpret_cast<void*>(depth));
    }
    TPending* Pending() const noexcept { return static_cast<TPending*>(TlsGetValue(pending_)); }
    void SetPending(TPending* pending) const noexcept { TlsSetValue(pending_, pending); }

private:
    DWORD depth_;
    DWORD pending_;
};

const TThreadSlots slots;

// Without slots (the system's are used up) calls are not counted, and a
// release happens at once, as it would outside a call.
bool Counted() noexcept {
    return slots.Usable();
}

} // namespace

TServerCall::TServerCall() noexcept {
    if (Counted()) {
        slots.SetDepth(slots.Depth() + 1);
    }
}

TServerCall::~TServerCall() {
    if (!Counted()) {
        return;
    }
    const std::uintptr_t depth = slots.Depth();
    if (depth > 1) {
        slots.SetDepth(depth - 1);
        return;
    }
    // Still counted as a call while releasing: what the releases raise in
    // turn is given back here too, not in the middle of a destruction.
    while (TPending* pending = slots.Pending()) {
        if (pending->empty()) {
            slots.SetPending(nullptr);
            std::unique_ptr<TPending>{pending}.reset();
            break;
        }
        IUnknown* object = pending->back();
        pending->pop_back();
        object->Release();
    }
    slots.SetDepth(depth - 1);
}

void ReleaseAfterServerCall(IUnknown* object) noexcept {
    if (object == nullptr) {
        return;
    }
    if (Counted() && slots.Depth() > 0) {
        try {
            TPending* pending = slots.Pending();
            if (pending == nullptr) {
                auto made = std::make_unique<TPending>();
                pending = made.get();
                slots.SetPending(made.release());
            }
            pending->push_back(object);
            return;
        } catch (...) {
            // Without room to wait, the reference goes back now.
        }
    }
    object->Release();
}

} // namespace qel::automation
