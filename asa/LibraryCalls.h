// A handler of the library's callbacks runs inside a library call, and the
// library takes no other call on the same communication area until that one
// has returned (it answers -298). So what gives back the server's resources,
// asked for by a handler (closing a cursor, dropping a statement, the commit
// and disconnect that end a connection, unregistering the callbacks, whose
// trampolines the running call may still call), is done once the outermost
// library call on the thread has returned; the components' own state changes
// at once. Every library call goes through InvokeClient, which marks it.
#pragma once

#include <functional>

namespace qel {

// A library call is running on this thread.
bool InsideLibraryCall() noexcept;

// Runs release at once outside library calls, else once the outermost one on
// this thread has returned. What it raises is dropped: releases report nothing.
void ReleaseAfterLibraryCall(std::function<void()> release);

namespace detail {

// Marks a library call for as long as it lives; the outermost one runs the
// releases queued meanwhile when it ends.
class LibraryCall {
public:
    LibraryCall() noexcept;
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
    ~LibraryCall();
};

} // namespace detail
} // namespace qel
