#include "asa/LibraryCalls.h"

#include "asa/CallbackThunks.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qel {

namespace {

// Only the depth is thread-local, and trivially destroyed: the queues live
// apart, as the handlers' exceptions do, so that no thread's end has to run a
// destructor of ours.
thread_local int callDepth = 0;

struct QueuedReleases {
    std::mutex mutex;
    std::map<std::thread::id, std::deque<std::function<void()>>> byThread;
    std::atomic<std::size_t> count{0};
};

QueuedReleases& Queued() {
    static QueuedReleases queued;
    return queued;
}

// The next release queued by this thread, or an empty function.
std::function<void()> TakeRelease() {
    QueuedReleases& queued = Queued();
    const std::lock_guard lock(queued.mutex);
    const auto found = queued.byThread.find(std::this_thread::get_id());
    if (found == queued.byThread.end()) {
        return {};
    }
    std::function<void()> release = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty()) {
        queued.byThread.erase(found);
    }
    queued.count.fetch_sub(1, std::memory_order_relaxed);
    return release;
}

void RunReleases() noexcept {
    // The running call's handler exception is its own; the releases' calls
    // must not raise it.
    const std::exception_ptr pending = detail::TakePendingCallbackException();
    try {
        while (const std::function<void()> release = TakeRelease()) {
            try {
                release();
            } catch (...) {
            }
        }
    } catch (...) {
        // Only the lock can fail; what is left runs after the next call.
    }
    if (pending) {
        detail::KeepPendingCallbackException(pending);
    }
}

} // namespace

bool InsideLibraryCall() noexcept {
    return callDepth > 0;
}

void ReleaseAfterLibraryCall(std::function<void()> release) {
    if (callDepth == 0) {
        try {
            release();
        } catch (...) {
        }
        return;
    }
    QueuedReleases& queued = Queued();
    const std::lock_guard lock(queued.mutex);
    queued.byThread[std::this_thread::get_id()].push_back(std::move(release));
    queued.count.fetch_add(1, std::memory_order_relaxed);
}

namespace detail {

LibraryCall::LibraryCall() noexcept {
    ++callDepth;
}

LibraryCall::~LibraryCall() {
    // A thread's own releases were counted on that thread before it gets here.
    if (--callDepth == 0 && Queued().count.load(std::memory_order_relaxed) > 0) {
        RunReleases();
    }
}

} // namespace detail
} // namespace qel
