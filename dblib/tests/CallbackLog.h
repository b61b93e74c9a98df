// Records what the engine tells a communication area through its callbacks,
// as lines: "start", "wait", "finish", "message <type> <text>",
// "dropped <connection name>", "debug <text>". A test may act inside the wait
// and message callbacks.
#pragma once

#include "DblibClient.h"

#include <functional>
#include <mutex>

namespace dblib::test {

class CallbackLog {
public:
    // Registers the callbacks of the given kinds (all six by default).
    explicit CallbackLog(Session& session,
                         std::vector<std::int32_t> kinds = {
                             DBL_CALLBACK_START, DBL_CALLBACK_WAIT, DBL_CALLBACK_FINISH,
                             DBL_CALLBACK_MESSAGE, DBL_CALLBACK_CONNECTION_DROPPED,
                             DBL_CALLBACK_DEBUG_MESSAGE});
    ~CallbackLog(); // unregisters them
    CallbackLog(const CallbackLog&) = delete;
    CallbackLog& operator=(const CallbackLog&) = delete;

    std::vector<std::string> Lines() const;
    // The lines that begin with prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;
    void Clear();

    // Called on the engine's thread inside the wait and message callbacks.
    std::function<void(dbl_sqlca*)> onWait;
    std::function<void(dbl_sqlca*)> onMessage;

private:
    static void DBLIB_CALL OnStart(dbl_sqlca* sqlca);
    static void DBLIB_CALL OnWait(dbl_sqlca* sqlca);
    static void DBLIB_CALL OnFinish(dbl_sqlca* sqlca);
    static void DBLIB_CALL OnMessage(dbl_sqlca* sqlca, std::int32_t type, std::int32_t code,
                                     std::uint16_t length, const char* text);
    static void DBLIB_CALL OnDropped(dbl_sqlca* sqlca, const char* name);
    static void DBLIB_CALL OnDebug(dbl_sqlca* sqlca, const char* text);
    static CallbackLog* Of(dbl_sqlca* sqlca);
    void Add(std::string line);

    Session& session_;
    std::vector<std::int32_t> kinds_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace dblib::test
