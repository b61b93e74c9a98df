// A client's event handler may release the last reference to an object — the
// one that raised the event or another — while the event is raised from the
// middle of component work: a session closing the cursors of its SQL objects,
// a statement waiting for the server. Destroying the object there would pull
// its component out from under the work still running. The references that
// raising an event holds are therefore given back only when the outermost
// call into the server on this thread has finished.
#pragma once

#include <ole2.h>

namespace qel::automation {

// Marks a call into the server (a method of an object, an object's
// destruction) for as long as it lives; the last one to end on a thread gives
// back the references handed to ReleaseAfterServerCall meanwhile.
class TServerCall {
public:
    TServerCall() noexcept;
    TServerCall(const TServerCall&) = delete;
    TServerCall& operator=(const TServerCall&) = delete;
    ~TServerCall();
};

// Releases object once no call into the server runs on this thread (at once
// when none does). Takes over the caller's reference; nullptr is ignored.
void ReleaseAfterServerCall(IUnknown* object) noexcept;

} // namespace qel::automation
