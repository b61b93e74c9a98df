#include "automation/SessionHandles.h"

#include "automation/AutomationError.h"

#include <climits>
#include <map>
#include <mutex>

namespace qel::automation {

namespace {

// Session objects of several apartments may come and go at once.
struct THandleTable {
    std::mutex mutex;
    std::map<long, TSessionHandleEntry> entries;
    long last = 0;
};

THandleTable& Table() {
    static THandleTable table;
    return table;
}

} // namespace

long RegisterSessionHandle(TVarnelSession& session, const IUnknown& identity) {
    THandleTable& table = Table();
    const std::lock_guard lock(table.mutex);
    if (table.entries.size() >= static_cast<std::size_t>(LONG_MAX)) {
        throw EAutomationError("Too many session objects");
    }
    // Counting on from the last handle keeps a released handle from coming
    // back soon; after LONG_MAX handles the count starts again at 1.
    long handle = table.last;
    do {
        handle = handle == LONG_MAX ? 1 : handle + 1;
    } while (table.entries.count(handle) != 0);
    table.entries.emplace(handle, TSessionHandleEntry{&session, GetCurrentThreadId(), &identity});
    table.last = handle;
    return handle;
}

void UnregisterSessionHandle(long handle) noexcept {
    THandleTable& table = Table();
    const std::lock_guard lock(table.mutex);
    table.entries.erase(handle);
}

std::optional<TSessionHandleEntry> FindSessionHandle(long handle) noexcept {
    THandleTable& table = Table();
    const std::lock_guard lock(table.mutex);
    const auto found = table.entries.find(handle);
    if (found == table.entries.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace qel::automation
