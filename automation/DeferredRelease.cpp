#include "automation/DeferredRelease.h"

#include <vector>

namespace qel::automation {

namespace {

struct TThreadCalls {
    int depth = 0;
    std::vector<IUnknown*> pending;
};

TThreadCalls& Calls() noexcept {
    thread_local TThreadCalls calls;
    return calls;
}

} // namespace

TServerCall::TServerCall() noexcept {
    ++Calls().depth;
}

TServerCall::~TServerCall() {
    TThreadCalls& calls = Calls();
    if (calls.depth > 1) {
        --calls.depth;
        return;
    }
    // Still counted as a call while releasing: what the releases raise in
    // turn is given back here too, not in the middle of a destruction.
    while (!calls.pending.empty()) {
        IUnknown* object = calls.pending.back();
        calls.pending.pop_back();
        object->Release();
    }
    --calls.depth;
}

void ReleaseAfterServerCall(IUnknown* object) noexcept {
    if (object == nullptr) {
        return;
    }
    TThreadCalls& calls = Calls();
    if (calls.depth > 0) {
        try {
            calls.pending.push_back(object);
            return;
        } catch (...) {
            // Without room to wait, the reference goes back now.
        }
    }
    object->Release();
}

} // namespace qel::automation
