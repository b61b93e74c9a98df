// The handles by which an SQL object finds the session component of a session
// object: small numbers from a table of the live session objects of this
// module, never addresses, so that no caller can make the module use an
// address it did not hand out. A handle carries no reference: it is valid
// while its session object lives.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <optional>

namespace qel {
class TVarnelSession;
}

namespace qel::automation {

struct TSessionHandleEntry {
    TVarnelSession* session;
    DWORD threadId; // the thread of the session object's apartment
    // The session object's identity (its controlling IUnknown), by which a
    // caller tells the object itself from a proxy or an impostor that hands
    // out its handle.
    const IUnknown* identity;
};

// A new handle, never 0, for a session object that lives on this thread.
long RegisterSessionHandle(TVarnelSession& session, const IUnknown& identity);
void UnregisterSessionHandle(long handle) noexcept;
// The entry of a live session object, or nothing for any other value.
std::optional<TSessionHandleEntry> FindSessionHandle(long handle) noexcept;

} // namespace qel::automation
