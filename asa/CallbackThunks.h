// Callback trampolines: the client library calls plain C functions (stdcall on
// 32-bit Windows) and gives them no context of ours, so each registration gets
// a small piece of generated code whose address is the C callback and which
// carries a handler and the object it belongs to.
//
// A trampoline enters its page's entry stub, which calls the pool's adapter
// with the trampoline's fields and the callback's arguments. The adapter copies
// the arguments into the signature's argument record and calls the handler with
// the object and that record. Trampolines come from a ThunkPool, one pool per
// callback signature; a pool is a list of 4096-byte executable pages and a free
// list of trampolines, linked through their handler fields while free.
//
// Usage:
//     MessageCallback thunk = AllocThunk<&Session::HandleMessage>(MessageThunkPool(), this);
//     db_register_a_callback(sqlca, 7, thunk);  // the library calls thunk(...)
//     ...
//     FreeThunk(MessageThunkPool(), thunk);
//
// Handlers must not let an exception reach the library (another module,
// compiled separately), so the adapter catches it and keeps it for the thread;
// the driver calls RethrowPendingCallbackException() when the library call that
// invoked the callback is back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

// The client library's calling convention, for its entry points and callbacks.
#if defined(_WIN32) && defined(__i386__)
#define QEL_DBLIB_CALL __stdcall
#else
#define QEL_DBLIB_CALL
#endif

namespace qel {

// --- What the library passes ----------------------------------------------------

// A server found by db_locate_servers.
struct LocatedServer {
    std::uint32_t reserved;
    std::uint32_t port;
    const char* name;
    const char* address;
};

// One argument record per callback signature: the arguments in the order the
// library passes them (Signature; the callback's own type is CallbackThunk<>).

// Start, wait and finish of a request (kinds 0, 1, 2).
struct RequestCallbackArguments {
    using Signature = void(void* sqlca);
    void* sqlca;
};

// A message from the server (kind 7): length bytes of text, or fewer when a
// zero byte ends it earlier.
struct MessageCallbackArguments {
    using Signature = void(void* sqlca, std::int32_t messageType, std::int32_t messageCode,
                           std::uint16_t length, const char* text);
    void* sqlca;
    std::int32_t messageType;
    std::int32_t messageCode;
    std::uint16_t length;
    const char* text;
};

// The server dropped a connection (kind 8).
struct DroppedCallbackArguments {
    using Signature = void(void* sqlca, const char* connectionName);
    void* sqlca;
    const char* connectionName;
};

// A debug message (kind 9).
struct DebugCallbackArguments {
    using Signature = void(void* sqlca, const char* text);
    void* sqlca;
    const char* text;
};

// One server found while locating servers. The handler answers through result:
// 1 (preset) goes on with the search, 0 stops it.
struct LocateCallbackArguments {
    using Signature = std::uint32_t(void* sqlca, LocatedServer* server, void* userValue);
    void* sqlca;
    LocatedServer* server;
    void* userValue;
    std::uint32_t result = 1;
};

namespace detail {
template <typename Signature>
struct CallbackOf;
template <typename Result, typename... Parameters>
struct CallbackOf<Result(Parameters...)> {
    using Type = Result(QEL_DBLIB_CALL*)(Parameters...);
};
} // namespace detail

// The address of a trampoline: the C callback the library is given.
template <typename Arguments>
using CallbackThunk = typename detail::CallbackOf<typename Arguments::Signature>::Type;

using RequestCallback = CallbackThunk<RequestCallbackArguments>;
using MessageCallback = CallbackThunk<MessageCallbackArguments>;
using DroppedCallback = CallbackThunk<DroppedCallbackArguments>;
using DebugCallback = CallbackThunk<DebugCallbackArguments>;
using LocateCallback = CallbackThunk<LocateCallbackArguments>;

// What a trampoline calls: its object and the record of the callback's arguments.
template <typename Arguments>
using ThunkHandler = void (*)(void* object, Arguments& arguments);

// --- Failures of handlers ---------------------------------------------------------

// Throws the first exception that a handler raised on this thread since the last
// call, and forgets it; does nothing when there is none. Later exceptions of the
// same library call are dropped: the first one is the cause.
void RethrowPendingCallbackException();

namespace detail {
// Keeps exception unless one is pending on this thread already.
void KeepPendingCallbackException(std::exception_ptr exception) noexcept;
// The exception pending on this thread, which is forgotten; nullptr when none.
std::exception_ptr TakePendingCallbackException() noexcept;
} // namespace detail

// --- Pools ------------------------------------------------------------------------

// Trampolines per page on this platform.
std::size_t ThunksPerPage();

namespace detail {

using AnyFunction = void (*)();

// The signature-independent part of a pool: pages, free list and their lock.
// Sessions on different threads (one apartment each) share the process-wide pools.
class ThunkPoolBase {
public:
    ThunkPoolBase(const ThunkPoolBase&) = delete;
    ThunkPoolBase& operator=(const ThunkPoolBase&) = delete;

    // Pages the pool holds; they are only given back by ReleasePages.
    std::size_t PageCount() const;

protected:
    ThunkPoolBase(AnyFunction adapter, std::size_t argumentCount) noexcept
        : adapter_(adapter), argumentCount_(argumentCount) {}
    ~ThunkPoolBase() { ReleasePages(); }

    // A trampoline from the free list (a new page when it is empty) that calls
    // handler with object. Throws ThunkMemoryError when no page can be had.
    void* Take(AnyFunction handler, void* object);
    void Give(void* thunk);
    void ReleasePages() noexcept;

private:
    void AddPage();
    bool Holds(const std::byte* thunk) const;

    AnyFunction adapter_;
    std::size_t argumentCount_;
    mutable std::mutex mutex_;
    std::byte* newestPage_ = nullptr;
    std::byte* firstFree_ = nullptr;
};

// The trampoline's fields as the entry stub passes them (not aligned on 32-bit x86).
struct ThunkTarget {
    AnyFunction handler;
    void* object;
};
inline ThunkTarget ReadThunkTarget(const std::byte* fields) noexcept {
    ThunkTarget target;
    std::memcpy(&target.handler, fields, sizeof target.handler);
    std::memcpy(&target.object, fields + sizeof target.handler, sizeof target.object);
    return target;
}

template <typename Arguments, typename Signature = typename Arguments::Signature>
struct ThunkAdapter;

// Called by the entry stub with the callback's own convention and arguments,
// preceded by the trampoline's fields. noexcept: nothing may unwind into the
// library's frames.
template <typename Arguments, typename Result, typename... Parameters>
struct ThunkAdapter<Arguments, Result(Parameters...)> {
    static_assert(sizeof...(Parameters) >= 1 && sizeof...(Parameters) <= 5,
                  "the entry stubs pass one to five arguments");
    static_assert(((std::is_integral_v<Parameters> || std::is_pointer_v<Parameters>)&&...),
                  "the entry stubs pass integers and pointers only");

    static Result QEL_DBLIB_CALL Enter(const std::byte* fields, Parameters... parameters) noexcept {
        Arguments arguments{parameters...};
        const ThunkTarget target = ReadThunkTarget(fields);
        try {
            reinterpret_cast<ThunkHandler<Arguments>>(target.handler)(target.object, arguments);
        } catch (...) {
            KeepPendingCallbackException(std::current_exception());
            // A callback that answers says stop after a failed handler.
            if constexpr (!std::is_void_v<Result>) {
                arguments.result = 0;
            }
        }
        if constexpr (!std::is_void_v<Result>) {
            return arguments.result;
        }
    }

    static constexpr std::size_t kArgumentCount = sizeof...(Parameters);
};

template <auto Method>
struct MemberThunkHandler;
template <typename Class, typename Arguments, void (Class::*Method)(Arguments&)>
struct MemberThunkHandler<Method> {
    using Object = Class;
    static void Call(void* object, Arguments& arguments) {
        (static_cast<Class*>(object)->*Method)(arguments);
    }
};

} // namespace detail

// The trampolines of one callback signature.
template <typename Arguments>
class ThunkPool : private detail::ThunkPoolBase {
    using Adapter = detail::ThunkAdapter<Arguments>;

public:
    ThunkPool() noexcept
        : ThunkPoolBase(reinterpret_cast<detail::AnyFunction>(&Adapter::Enter),
                        Adapter::kArgumentCount) {}

    CallbackThunk<Arguments> Alloc(ThunkHandler<Arguments> handler, void* object) {
        return reinterpret_cast<CallbackThunk<Arguments>>(
            Take(reinterpret_cast<detail::AnyFunction>(handler), object));
    }
    void Free(CallbackThunk<Arguments> thunk) { Give(reinterpret_cast<void*>(thunk)); }
    using ThunkPoolBase::PageCount;
    using ThunkPoolBase::ReleasePages;
};

// A trampoline that calls handler(object, arguments); its address is the callback.
template <typename Arguments>
CallbackThunk<Arguments> AllocThunk(ThunkPool<Arguments>& pool,
                                    std::type_identity_t<ThunkHandler<Arguments>> handler,
                                    void* object) {
    return pool.Alloc(handler, object);
}

// A trampoline that calls object->Method(arguments).
template <auto Method, typename Arguments, typename Class>
CallbackThunk<Arguments> AllocThunk(ThunkPool<Arguments>& pool, Class* object) {
    using Handler = detail::MemberThunkHandler<Method>;
    typename Handler::Object* target = object;
    return pool.Alloc(&Handler::Call, target);
}

// Returns a trampoline to its pool; nullptr is ignored. Throws
// std::invalid_argument for an address that is not a trampoline of the pool.
template <typename Arguments>
void FreeThunk(ThunkPool<Arguments>& pool, std::type_identity_t<CallbackThunk<Arguments>> thunk) {
    pool.Free(thunk);
}

// Gives all pages of the pool back to the system; the pool starts again empty.
// None of its trampolines may still be registered anywhere.
template <typename Arguments>
void ReleaseThunkPages(ThunkPool<Arguments>& pool) noexcept {
    pool.ReleasePages();
}

// No executable memory for a new page.
class ThunkMemoryError : public std::bad_alloc {
public:
    explicit ThunkMemoryError(const std::string& message) : message_(message) {}
    const char* what() const noexcept override { return message_.what(); }

private:
    std::runtime_error message_; // copies without throwing
};

// --- The process-wide pools --------------------------------------------------------

// Shared by all sessions; their pages stay until ReleaseProcessThunkPools or the
// module's unloading. The locate callback has a ThunkPool of its own per search.
ThunkPool<RequestCallbackArguments>& RequestThunkPool(); // kinds 0, 1, 2
ThunkPool<MessageCallbackArguments>& MessageThunkPool();
ThunkPool<DroppedCallbackArguments>& DroppedThunkPool();
ThunkPool<DebugCallbackArguments>& DebugThunkPool();
void ReleaseProcessThunkPools() noexcept;

} // namespace qel
