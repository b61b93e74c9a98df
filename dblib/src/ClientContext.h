// The library's state for one communication area, and the frame of every call:
// the area is cleared on entry and receives the call's outcome on exit.
#pragma once

#include "Status.h"
#include "TextCodec.h"
#include "dblib/dblib.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dblib {

class Connection;

class ClientContext {
public:
    ClientContext();
    ~ClientContext();
    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;

    // Held for the duration of each call on this communication area.
    std::mutex& CallMutex() { return callMutex_; }
    // Whether a call on the area is running, for clients on other threads.
    std::atomic<bool>& Working() { return working_; }

    Connection* CurrentConnection() const { return connection_.get(); }
    void Attach(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> Detach();

    // The codec of messages: the connection's, else ANSI.
    const TextCodec& Codec() const;

    // Full messages of recent outcomes (client text), for sqlerror_message:
    // a client may put an earlier sqlcode back before asking for its text.
    void RememberMessage(std::int32_t code, std::string message);
    std::optional<std::string> RecentMessage(std::int32_t code) const;

private:
    std::mutex callMutex_;
    std::atomic<bool> working_{false};
    std::unique_ptr<Connection> connection_;
    TextCodec defaultCodec_;
    // Guarded apart from the call mutex: a callback running inside a call may
    // ask for a message.
    mutable std::mutex messagesMutex_;
    std::deque<std::pair<std::int32_t, std::string>> recentMessages_;
};

// Contexts by the address of their communication area.
std::shared_ptr<ClientContext> AcquireContext(const dbl_sqlca* sqlca);
std::shared_ptr<ClientContext> FindContext(const dbl_sqlca* sqlca);
std::shared_ptr<ClientContext> RemoveContext(const dbl_sqlca* sqlca);
void ForEachContext(const std::function<void(ClientContext&)>& visit);

// The outcome of the running call.
class CallStatus {
public:
    void Warn(std::int32_t code, std::vector<std::string> arguments = {});
    void Fail(const SqlError& error);
    void SetRowCount(std::int64_t rows);
    std::int32_t Code() const { return code_; }
    bool Failed() const { return code_ < 0; }
    bool Truncated() const { return truncated_; }

    // Writes the outcome into the area and remembers its message.
    void WriteTo(dbl_sqlca& sqlca, ClientContext& context) const;

private:
    std::int32_t code_ = 0;
    std::vector<std::string> arguments_;
    std::int32_t rowCount_ = 0;
    std::int32_t errorOffset_ = -1;
    bool truncated_ = false;
};

// Clears the status fields of the area, as every call does on entry.
void ClearStatus(dbl_sqlca& sqlca);

} // namespace dblib
