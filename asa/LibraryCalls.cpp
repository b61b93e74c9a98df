#include "asa/LibraryCalls.h"

#include "asa/CallbackThunks.h"

#include <deque>
#include <utility>

namespace qel {

namespace {

struct ThreadCalls {
    int depth = 0;
    std::deque<std::function<void()>> releases;
};

ThreadCalls& Calls() noexcept {
    thread_local ThreadCalls calls;
    return calls;
}

void RunReleases(ThreadCalls& calls) noexcept {
    // The running call's handler exception is its own; the releases' calls
    // must not raise it.
    const std::exception_ptr pending = detail::TakePendingCallbackException();
    while (!calls.releases.empty()) {
        const std::function<void()> release = std::move(calls.releases.front());
        calls.releases.pop_front();
        try {
            release();
        } catch (...) {
        }
    }
    if (pending) {
        detail::KeepPendingCallbackException(pending);
    }
}

} // namespace

bool InsideLibraryCall() noexcept {
    return Calls().depth > 0;
}

void ReleaseAfterLibraryCall(std::function<void()> release) {
    ThreadCalls& calls = Calls();
    if (calls.depth == 0) {
        try {
            release();
        } catch (...) {
        }
        return;
    }
    calls.releases.push_back(std::move(release));
}

namespace detail {

LibraryCall::LibraryCall() noexcept {
    ++Calls().depth;
}

LibraryCall::~LibraryCall() {
    ThreadCalls& calls = Calls();
    if (--calls.depth == 0 && !calls.releases.empty()) {
        RunReleases(calls);
    }
}

} // namespace detail
} // namespace qel
