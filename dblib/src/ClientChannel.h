// What the engine tells a client while it serves it: the callbacks the client
// registered on its communication area (request start, wait and finish,
// messages, dropped connections, debug text), and the client's request to
// cancel the request that runs. One channel per communication area; it lives
// as long as anything that may call it.
#pragma once

#include "TextCodec.h"
#include "dblib/dblib.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace dblib {

class ClientChannel {
public:
    explicit ClientChannel(dbl_sqlca* sqlca);

    // Registers (nil: unregisters) the callback of a kind; false for a kind
    // the engine does not call.
    bool Register(std::int32_t kind, dbl_callback callback);
    void UnregisterAll();

    // --- Around a request -------------------------------------------------------
    void RequestStarted();
    void RequestFinished();
    // Called often while a request runs: calls the wait callback when one is
    // due. True when the client asked to cancel the request.
    bool WaitTick();
    // From the client, on any thread; true when a request was running.
    bool Cancel();
    bool CancelRequested() const { return cancel_; }
    void SetWorking(bool working) { working_ = working; }
    bool Working() const { return working_; }

    // --- Messages (text in UTF-8, sent in the client's character set) -----------------
    void Message(std::int32_t type, const std::string& utf8);
    // The name is the client's own (its con= parameter), passed unchanged.
    void ConnectionDropped(const std::string& connectionName);
    void Debug(const std::string& utf8);
    void SetCodec(const TextCodec& codec);

    // How often the wait callback is called while a request runs.
    static constexpr std::chrono::milliseconds kWaitInterval{50};

private:
    dbl_callback Callback(std::int32_t kind) const;
    TextCodec CurrentCodec() const;

    dbl_sqlca* sqlca_;
    mutable std::mutex mutex_; // guards the callbacks and the codec
    std::array<dbl_callback, 10> callbacks_{};
    TextCodec codec_;
    std::atomic<bool> working_{false};
    std::atomic<bool> cancel_{false};
    std::chrono::steady_clock::time_point lastWait_; // the request's own thread only
};

} // namespace dblib
