#include "CallbackLog.h"

#include <map>

namespace dblib::test {

namespace {

std::mutex logsMutex;
std::map<const dbl_sqlca*, CallbackLog*>& Logs() {
    static std::map<const dbl_sqlca*, CallbackLog*> logs;
    return logs;
}

} // namespace

CallbackLog::CallbackLog(Session& session, std::vector<std::int32_t> kinds)
    : session_(session), kinds_(std::move(kinds)) {
    {
        std::lock_guard lock(logsMutex);
        Logs()[session.Ca()] = this;
    }
    for (const auto kind : kinds_) {
        dbl_callback callback = nullptr;
        switch (kind) {
        case DBL_CALLBACK_START:
            callback = reinterpret_cast<dbl_callback>(&CallbackLog::OnStart);
            break;
        case DBL_CALLBACK_WAIT:
            callback = reinterpret_cast<dbl_callback>(&CallbackLog::OnWait);
            break;
        case DBL_CALLBACK_FINISH:
            callback = reinterpret_cast<dbl_callback>(&CallbackLog::OnFinish);
            break;
        case DBL_CALLBACK_MESSAGE:
            callback = reinterpret_cast<dbl_callback>(&CallbackLog::OnMessage);
            break;
        case DBL_CALLBACK_CONNECTION_DROPPED:
            callback = reinterpret_cast<dbl_callback>(&CallbackLog::OnDropped);
            break;
        default:
            callback = reinterpret_cast<dbl_callback>(&CallbackLog::OnDebug);
            break;
        }
        session.Api().db_register_a_callback(session.Ca(), kind, callback);
        EXPECT_EQ(session.Code(), 0) << "callback kind " << kind << ": " << session.Status();
    }
}

CallbackLog::~CallbackLog() {
    for (const auto kind : kinds_) {
        session_.Api().db_register_a_callback(session_.Ca(), kind, nullptr);
    }
    std::lock_guard lock(logsMutex);
    Logs().erase(session_.Ca());
}

CallbackLog* CallbackLog::Of(dbl_sqlca* sqlca) {
    std::lock_guard lock(logsMutex);
    const auto found = Logs().find(sqlca);
    if (found == Logs().end()) {
        ADD_FAILURE() << "a callback for an area without a log";
        return nullptr;
    }
    return found->second;
}

void CallbackLog::Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> CallbackLog::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> CallbackLog::Lines(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const auto& line : Lines()) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            matching.push_back(line);
        }
    }
    return matching;
}

void CallbackLog::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void DBLIB_CALL CallbackLog::OnStart(dbl_sqlca* sqlca) {
    if (auto* log = Of(sqlca)) {
        log->Add("start");
    }
}

void DBLIB_CALL CallbackLog::OnWait(dbl_sqlca* sqlca) {
    if (auto* log = Of(sqlca)) {
        log->Add("wait");
        if (log->onWait) {
            log->onWait(sqlca);
        }
    }
}

void DBLIB_CALL CallbackLog::OnFinish(dbl_sqlca* sqlca) {
    if (auto* log = Of(sqlca)) {
        log->Add("finish");
    }
}

void DBLIB_CALL CallbackLog::OnMessage(dbl_sqlca* sqlca, std::int32_t type, std::int32_t,
                                       std::uint16_t length, const char* text) {
    if (auto* log = Of(sqlca)) {
        log->Add(Cat("message ", std::to_string(type), " ", std::string(text, length)));
        if (log->onMessage) {
            log->onMessage(sqlca);
        }
    }
}

void DBLIB_CALL CallbackLog::OnDropped(dbl_sqlca* sqlca, const char* name) {
    if (auto* log = Of(sqlca)) {
        log->Add(Cat("dropped ", name == nullptr ? "(nil)" : name));
    }
}

void DBLIB_CALL CallbackLog::OnDebug(dbl_sqlca* sqlca, const char* text) {
    if (auto* log = Of(sqlca)) {
        log->Add(Cat("debug ", text == nullptr ? "(nil)" : text));
    }
}

} // namespace dblib::test
