#include "asa/CallbackThunks.h"
#include "asa/tests/LibraryCaller.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

// Many calls, so that a callee removing the wrong number of bytes shows.
constexpr int kManyCalls = 5000;

// Records what its handlers are given.
class Listener {
public:
    void OnRequest(RequestCallbackArguments& arguments) {
        Note();
        request = arguments;
    }
    void OnMessage(MessageCallbackArguments& arguments) {
        Note();
        message = arguments;
    }
    void OnDropped(DroppedCallbackArguments& arguments) {
        Note();
        dropped = arguments;
    }
    void OnDebug(DebugCallbackArguments& arguments) {
        Note();
        debug = arguments;
    }
    void OnServer(LocateCallbackArguments& arguments) {
        Note();
        servers.push_back(arguments);
        if (servers.size() == stopAtServer) {
            arguments.result = 0;
        }
    }
    void Fail(RequestCallbackArguments&) {
        Note();
        throw std::runtime_error("failure " + std::to_string(calls));
    }
    void FailOnServer(LocateCallbackArguments&) {
        Note();
        throw std::runtime_error("no servers");
    }

    int calls = 0;
    const Listener* self = nullptr; // the object the last handler ran on
    bool stackAligned = true;
    RequestCallbackArguments request{};
    MessageCallbackArguments message{};
    DroppedCallbackArguments dropped{};
    DebugCallbackArguments debug{};
    std::vector<LocateCallbackArguments> servers;
    std::size_t stopAtServer = 0; // 1-based; 0 never stops

private:
    void Note() {
        ++calls;
        self = this;
#if defined(__x86_64__)
        // Both 64-bit conventions give callees a 16-byte aligned stack; the
        // compiler places this on that assumption without checking it.
        alignas(16) unsigned char probe[16];
        auto address = reinterpret_cast<std::uintptr_t>(probe);
        asm volatile("" : "+r"(address));
        stackAligned = stackAligned && address % 16 == 0;
#endif
    }
};

TEST(CallbackThunkTest, RequestCallbackPassesObjectAndSqlca) {
    Listener listener;
    char sqlca = 0;
    const RequestCallback thunk = AllocThunk<&Listener::OnRequest>(RequestThunkPool(), &listener);

    EXPECT_EQ(CallRequestCallback(thunk, &sqlca, kManyCalls), 0);
    EXPECT_EQ(listener.calls, kManyCalls);
    EXPECT_EQ(listener.self, &listener);
    EXPECT_EQ(listener.request.sqlca, &sqlca);
    EXPECT_TRUE(listener.stackAligned);
    FreeThunk(RequestThunkPool(), thunk);
}

TEST(CallbackThunkTest, MessageCallbackPassesEveryArgumentAtItsWidth) {
    Listener listener;
    char sqlca = 0;
    const char* text = "Database server started";
    const MessageCallback thunk = AllocThunk<&Listener::OnMessage>(MessageThunkPool(), &listener);

    // High bits set in every value: a narrowed, widened or shifted argument shows.
    EXPECT_EQ(CallMessageCallback(thunk, &sqlca, -2, -123456789, 0xFEDC, text, kManyCalls), 0);
    EXPECT_EQ(listener.calls, kManyCalls);
    EXPECT_EQ(listener.self, &listener);
    EXPECT_EQ(listener.message.sqlca, &sqlca);
    EXPECT_EQ(listener.message.messageType, -2);
    EXPECT_EQ(listener.message.messageCode, -123456789);
    EXPECT_EQ(listener.message.length, 0xFEDC);
    EXPECT_EQ(listener.message.text, text);
    EXPECT_TRUE(listener.stackAligned);
    FreeThunk(MessageThunkPool(), thunk);
}

TEST(CallbackThunkTest, DroppedAndDebugCallbacksPassTheirTexts) {
    Listener listener;
    char sqlca = 0;
    const char* name = "conn_1";
    const char* text = "line one\r\nline two";
    const DroppedCallback dropped = AllocThunk<&Listener::OnDropped>(DroppedThunkPool(), &listener);
    const DebugCallback debug = AllocThunk<&Listener::OnDebug>(DebugThunkPool(), &listener);

    EXPECT_EQ(CallDroppedCallback(dropped, &sqlca, name, kManyCalls), 0);
    EXPECT_EQ(CallDebugCallback(debug, &sqlca, text, kManyCalls), 0);
    EXPECT_EQ(listener.calls, 2 * kManyCalls);
    EXPECT_EQ(listener.dropped.sqlca, &sqlca);
    EXPECT_EQ(listener.dropped.connectionName, name);
    EXPECT_EQ(listener.debug.sqlca, &sqlca);
    EXPECT_EQ(listener.debug.text, text);
    EXPECT_TRUE(listener.stackAligned);
    FreeThunk(DroppedThunkPool(), dropped);
    FreeThunk(DebugThunkPool(), debug);
}

TEST(CallbackThunkTest, LocateCallbackReturnsTheHandlersAnswer) {
    LocatedServer servers[] = {{7, 2638, "alpha", "10.0.0.1"},
                               {7, 2639, "beta", "10.0.0.2"},
                               {7, 49152, "gamma", "10.0.0.3"}};
    char sqlca = 0;
    char userValue = 0;
    struct Case {
        std::size_t stopAtServer;
        int offered;
    };
    for (const Case c : {Case{0, 3}, Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.stopAtServer);
        Listener listener;
        listener.stopAtServer = c.stopAtServer;
        ThunkPool<LocateCallbackArguments> pool; // one per search
        const LocateCallback thunk = AllocThunk<&Listener::OnServer>(pool, &listener);

        std::intptr_t stackMoved = -1;
        EXPECT_EQ(OfferServers(thunk, &sqlca, servers, 3, &userValue, &stackMoved), c.offered);
        EXPECT_EQ(stackMoved, 0);
        ASSERT_EQ(listener.servers.size(), static_cast<std::size_t>(c.offered));
        for (int i = 0; i < c.offered; ++i) {
            const LocateCallbackArguments& seen = listener.servers[i];
            EXPECT_EQ(seen.sqlca, &sqlca);
            EXPECT_EQ(seen.server, &servers[i]);
            EXPECT_EQ(seen.userValue, &userValue);
            EXPECT_EQ(seen.result, 1u) << "preset before the handler answers";
        }
        EXPECT_TRUE(listener.stackAligned);
        // The exact values the library gets back.
        listener.stopAtServer = listener.servers.size() + 1;
        EXPECT_EQ(thunk(&sqlca, &servers[0], nullptr), 0u);
        EXPECT_EQ(thunk(&sqlca, &servers[0], nullptr), 1u);
        FreeThunk(pool, thunk);
    }
}

TEST(CallbackThunkTest, HandlerExceptionWaitsForTheLibraryCallToReturn) {
    Listener listener;
    char sqlca = 0;
    const RequestCallback thunk = AllocThunk<&Listener::Fail>(RequestThunkPool(), &listener);

    // Both calls return into the C frames; the first failure is the one kept.
    EXPECT_EQ(CallRequestCallback(thunk, &sqlca, 2), 0);
    EXPECT_EQ(listener.calls, 2);
    try {
        RethrowPendingCallbackException();
        ADD_FAILURE() << "the handler's exception was not kept";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failure 1");
    }
    EXPECT_NO_THROW(RethrowPendingCallbackException()) << "rethrown only once";
    FreeThunk(RequestThunkPool(), thunk);

    // A failed locate handler stops the search.
    LocatedServer servers[] = {{0, 1, "a", "x"}, {0, 2, "b", "y"}};
    ThunkPool<LocateCallbackArguments> pool;
    const LocateCallback locate = AllocThunk<&Listener::FailOnServer>(pool, &listener);
    std::intptr_t stackMoved = -1;
    EXPECT_EQ(OfferServers(locate, &sqlca, servers, 2, nullptr, &stackMoved), 1);
    EXPECT_EQ(stackMoved, 0);
    EXPECT_THROW(RethrowPendingCallbackException(), std::runtime_error);
    FreeThunk(pool, locate);
}

TEST(CallbackThunkTest, PendingExceptionBelongsToTheThreadOfTheCallback) {
    Listener listener;
    const RequestCallback thunk = AllocThunk<&Listener::Fail>(RequestThunkPool(), &listener);
    std::promise<void> failed;
    std::promise<void> checked;
    std::string rethrownThere;
    std::thread other([&] {
        CallRequestCallback(thunk, nullptr, 1);
        failed.set_value();
        checked.get_future().wait();
        try {
            RethrowPendingCallbackException();
        } catch (const std::runtime_error& e) {
            rethrownThere = e.what();
        }
    });
    failed.get_future().wait();
    EXPECT_NO_THROW(RethrowPendingCallbackException());
    checked.set_value();
    other.join();
    EXPECT_EQ(rethrownThere, "failure 1");
    FreeThunk(RequestThunkPool(), thunk);
}

TEST(CallbackThunkTest, PagesGrowOnDemandAndAreReleased) {
    ThunkPool<RequestCallbackArguments> pool;
    const std::size_t perPage = ThunksPerPage();
    const std::size_t count = 2 * perPage + 1;
    std::vector<Listener> listeners(count);
    std::vector<RequestCallback> thunks;
    for (Listener& listener : listeners) {
        thunks.push_back(AllocThunk<&Listener::OnRequest>(pool, &listener));
        if (thunks.size() == perPage) {
            EXPECT_EQ(pool.PageCount(), 1u) << "a page holds " << perPage;
        }
    }
    EXPECT_EQ(pool.PageCount(), 3u);

    // Every trampoline, the first and last of each page included, reaches its own object.
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(CallRequestCallback(thunks[i], &listeners[i], 1), 0) << i;
        ASSERT_EQ(listeners[i].calls, 1) << i;
        ASSERT_EQ(listeners[i].self, &listeners[i]) << i;
        ASSERT_EQ(listeners[i].request.sqlca, &listeners[i]) << i;
    }

    // Freed trampolines are handed out again; the pages stay.
    const auto addresses = [](const std::vector<RequestCallback>& callbacks) {
        std::vector<std::uintptr_t> result;
        for (const RequestCallback callback : callbacks) {
            result.push_back(reinterpret_cast<std::uintptr_t>(callback));
        }
        std::sort(result.begin(), result.end());
        return result;
    };
    for (const RequestCallback thunk : thunks) {
        FreeThunk(pool, thunk);
    }
    EXPECT_EQ(pool.PageCount(), 3u);
    std::vector<RequestCallback> again;
    for (Listener& listener : listeners) {
        again.push_back(AllocThunk<&Listener::OnRequest>(pool, &listener));
    }
    EXPECT_EQ(pool.PageCount(), 3u);
    EXPECT_EQ(addresses(again), addresses(thunks));
    EXPECT_EQ(CallRequestCallback(again.front(), nullptr, 1), 0);
    EXPECT_EQ(listeners.front().calls, 2);

    ReleaseThunkPages(pool);
    EXPECT_EQ(pool.PageCount(), 0u);
    Listener listener;
    const RequestCallback fresh = AllocThunk<&Listener::OnRequest>(pool, &listener);
    EXPECT_EQ(pool.PageCount(), 1u);
    EXPECT_EQ(CallRequestCallback(fresh, nullptr, 1), 0);
    EXPECT_EQ(listener.self, &listener);
}

TEST(CallbackThunkTest, FreeListHandsOutTheLastFreedFirst) {
    ThunkPool<RequestCallbackArguments> pool;
    const auto ignore = [](void*, RequestCallbackArguments&) {};
    const RequestCallback a = AllocThunk(pool, ignore, nullptr);
    const RequestCallback b = AllocThunk(pool, ignore, nullptr);
    FreeThunk(pool, b);
    FreeThunk(pool, a);
    FreeThunk(pool, nullptr);
    EXPECT_EQ(AllocThunk(pool, ignore, nullptr), a);
    EXPECT_EQ(AllocThunk(pool, ignore, nullptr), b);
    EXPECT_EQ(pool.PageCount(), 1u);
}

TEST(CallbackThunkTest, RefusesWhatIsNotItsOwn) {
    ThunkPool<RequestCallbackArguments> pool;
    ThunkPool<RequestCallbackArguments> other;
    Listener listener;
    const RequestCallback mine = AllocThunk<&Listener::OnRequest>(pool, &listener);
    const RequestCallback foreign = AllocThunk<&Listener::OnRequest>(other, &listener);
    const auto inside = reinterpret_cast<RequestCallback>(reinterpret_cast<char*>(mine) + 1);

    EXPECT_THROW(FreeThunk(pool, foreign), std::invalid_argument);
    EXPECT_THROW(FreeThunk(pool, inside), std::invalid_argument);
    EXPECT_THROW(AllocThunk(pool, nullptr, &listener), std::invalid_argument);
    // Still intact.
    EXPECT_EQ(CallRequestCallback(mine, nullptr, 1), 0);
    EXPECT_EQ(listener.calls, 1);
}

TEST(CallbackThunkTest, ProcessPoolsAreReleasedTogether) {
    Listener listener;
    FreeThunk(RequestThunkPool(), AllocThunk<&Listener::OnRequest>(RequestThunkPool(), &listener));
    FreeThunk(MessageThunkPool(), AllocThunk<&Listener::OnMessage>(MessageThunkPool(), &listener));
    FreeThunk(DroppedThunkPool(), AllocThunk<&Listener::OnDropped>(DroppedThunkPool(), &listener));
    FreeThunk(DebugThunkPool(), AllocThunk<&Listener::OnDebug>(DebugThunkPool(), &listener));

    ReleaseProcessThunkPools();
    EXPECT_EQ(RequestThunkPool().PageCount(), 0u);
    EXPECT_EQ(MessageThunkPool().PageCount(), 0u);
    EXPECT_EQ(DroppedThunkPool().PageCount(), 0u);
    EXPECT_EQ(DebugThunkPool().PageCount(), 0u);
}

} // namespace
} // namespace qel
