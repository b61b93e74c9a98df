#include "asa/CallbackThunks.h"

#include "asa/ThunkCode.h"
#include "platform/Platform.h"

#include <atomic>
#include <map>
#include <thread>
#include <utility>

namespace qel {

using thunk_code::kPageLayout;
using thunk_code::kPageSize;

static_assert(sizeof(detail::AnyFunction) == sizeof(void*),
              "a free trampoline's handler field holds the next free one");

namespace {

void* LoadPointer(const std::byte* at) {
    void* value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void StorePointer(std::byte* at, const void* value) {
    std::memcpy(at, &value, sizeof value);
}

std::byte* NextPage(const std::byte* page) {
    return static_cast<std::byte*>(LoadPointer(page));
}

// Handler exceptions waiting for their thread's library call to return. Not
// thread_local: a thread-local with a destructor would tie the module's
// unloading to the lifetime of the threads that ever ran a callback.
struct PendingExceptions {
    std::mutex mutex;
    std::map<std::thread::id, std::exception_ptr> byThread;
    std::atomic<std::size_t> count{0};
};

PendingExceptions& Pending() {
    static PendingExceptions pending;
    return pending;
}

} // namespace

std::size_t ThunksPerPage() {
    return (kPageSize - kPageLayout.firstThunk) / kPageLayout.thunkSize;
}

// --- Failures of handlers ------------------------------------------------------------

void detail::KeepPendingCallbackException(std::exception_ptr exception) noexcept {
    PendingExceptions& pending = Pending();
    const std::lock_guard lock(pending.mutex);
    if (pending.byThread.try_emplace(std::this_thread::get_id(), std::move(exception)).second) {
        pending.count.fetch_add(1, std::memory_order_relaxed);
    }
}

std::exception_ptr detail::TakePendingCallbackException() noexcept {
    PendingExceptions& pending = Pending();
    // A thread's own exception was counted on that thread before it gets here.
    if (pending.count.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    const std::lock_guard lock(pending.mutex);
    const auto found = pending.byThread.find(std::this_thread::get_id());
    if (found == pending.byThread.end()) {
        return nullptr;
    }
    std::exception_ptr exception = std::move(found->second);
    pending.byThread.erase(found);
    pending.count.fetch_sub(1, std::memory_order_relaxed);
    return exception;
}

void RethrowPendingCallbackException() {
    if (std::exception_ptr exception = detail::TakePendingCallbackException()) {
        std::rethrow_exception(exception);
    }
}

// --- Pools -------------------------------------------------------------------------------

namespace detail {

std::size_t ThunkPoolBase::PageCount() const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const std::byte* page = newestPage_; page != nullptr; page = NextPage(page)) {
        ++count;
    }
    return count;
}

void* ThunkPoolBase::Take(AnyFunction handler, void* object) {
    if (handler == nullptr) {
        throw std::invalid_argument("A callback trampoline needs a handler");
    }
    const std::lock_guard lock(mutex_);
    if (firstFree_ == nullptr) {
        AddPage();
    }
    std::byte* thunk = firstFree_;
    std::byte* fields = thunk + kPageLayout.fieldsOffset;
    firstFree_ = static_cast<std::byte*>(LoadPointer(fields));
    std::memcpy(fields, &handler, sizeof handler);
    StorePointer(fields + sizeof handler, object);
    return thunk;
}

void ThunkPoolBase::Give(void* thunk) {
    if (thunk == nullptr) {
        return;
    }
    const std::lock_guard lock(mutex_);
    std::byte* const freed = static_cast<std::byte*>(thunk);
    if (!Holds(freed)) {
        throw std::invalid_argument(
            "The address given back is not a callback trampoline of this pool");
    }
    std::byte* fields = freed + kPageLayout.fieldsOffset;
    StorePointer(fields, firstFree_);
    StorePointer(fields + sizeof(AnyFunction), nullptr);
    firstFree_ = freed;
}

void ThunkPoolBase::ReleasePages() noexcept {
    const std::lock_guard lock(mutex_);
    while (newestPage_ != nullptr) {
        std::byte* const page = newestPage_;
        newestPage_ = NextPage(page);
        platform::ReleaseExecutablePages(page, kPageSize);
    }
    firstFree_ = nullptr;
}

void ThunkPoolBase::AddPage() {
    auto* const page = static_cast<std::byte*>(platform::AllocateExecutablePages(kPageSize));
    if (page == nullptr) {
        throw ThunkMemoryError("Out of memory: no executable page for callback trampolines (" +
                               platform::LastErrorText() + ")");
    }
    StorePointer(page, newestPage_);
    thunk_code::WriteEntryStub(page, adapter_, argumentCount_);
    // The page's trampolines join the free list in address order, ahead of any
    // that are free already (there are none: pages are added only when empty).
    const std::size_t count = ThunksPerPage();
    for (std::size_t i = 0; i < count; ++i) {
        std::byte* const thunk = page + kPageLayout.firstThunk + i * kPageLayout.thunkSize;
        thunk_code::WriteThunkCode(page, thunk);
        std::byte* const fields = thunk + kPageLayout.fieldsOffset;
        StorePointer(fields, i + 1 < count ? thunk + kPageLayout.thunkSize : firstFree_);
        StorePointer(fields + sizeof(AnyFunction), nullptr);
    }
    platform::FlushCodeCache(page, kPageSize);
    newestPage_ = page;
    firstFree_ = page + kPageLayout.firstThunk;
}

bool ThunkPoolBase::Holds(const std::byte* thunk) const {
    const auto address = reinterpret_cast<std::uintptr_t>(thunk);
    for (const std::byte* page = newestPage_; page != nullptr; page = NextPage(page)) {
        const auto first = reinterpret_cast<std::uintptr_t>(page) + kPageLayout.firstThunk;
        if (address >= first && address < first + ThunksPerPage() * kPageLayout.thunkSize) {
            return (address - first) % kPageLayout.thunkSize == 0;
        }
    }
    return false;
}

} // namespace detail

// --- The process-wide pools -------------------------------------------------------------
// Function-local statics: created on first use, and released by their destructors
// when the module unloads.

ThunkPool<RequestCallbackArguments>& RequestThunkPool() {
    static ThunkPool<RequestCallbackArguments> pool;
    return pool;
}

ThunkPool<MessageCallbackArguments>& MessageThunkPool() {
    static ThunkPool<MessageCallbackArguments> pool;
    return pool;
}

ThunkPool<DroppedCallbackArguments>& DroppedThunkPool() {
    static ThunkPool<DroppedCallbackArguments> pool;
    return pool;
}

ThunkPool<DebugCallbackArguments>& DebugThunkPool() {
    static ThunkPool<DebugCallbackArguments> pool;
    return pool;
}

void ReleaseProcessThunkPools() noexcept {
    ReleaseThunkPages(RequestThunkPool());
    ReleaseThunkPages(MessageThunkPool());
    ReleaseThunkPages(DroppedThunkPool());
    ReleaseThunkPages(DebugThunkPool());
}

} // namespace qel
