#include "ClientChannel.h"

#include <algorithm>

namespace dblib {

namespace {

bool IsKnownKind(std::int32_t kind) {
    switch (kind) {
    case DBL_CALLBACK_START:
    case DBL_CALLBACK_WAIT:
    case DBL_CALLBACK_FINISH:
    case DBL_CALLBACK_MESSAGE:
    case DBL_CALLBACK_CONNECTION_DROPPED:
    case DBL_CALLBACK_DEBUG_MESSAGE:
        return true;
    default:
        return false;
    }
}

// A client's callback must not throw into the engine; if its language lets it,
// the exception ends here.
template <class Call>
void Invoke(Call&& call) noexcept {
    try {
        call();
    } catch (...) {
    }
}

} // namespace

ClientChannel::ClientChannel(dbl_sqlca* sqlca) : sqlca_(sqlca) {}

bool ClientChannel::Register(std::int32_t kind, dbl_callback callback) {
    if (!IsKnownKind(kind)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    callbacks_[static_cast<std::size_t>(kind)] = callback;
    return true;
}

void ClientChannel::UnregisterAll() {
    std::lock_guard lock(mutex_);
    callbacks_.fill(nullptr);
}

dbl_callback ClientChannel::Callback(std::int32_t kind) const {
    std::lock_guard lock(mutex_);
    return callbacks_[static_cast<std::size_t>(kind)];
}

void ClientChannel::SetCodec(const TextCodec& codec) {
    std::lock_guard lock(mutex_);
    codec_ = codec;
}

TextCodec ClientChannel::CurrentCodec() const {
    std::lock_guard lock(mutex_);
    return codec_;
}

void ClientChannel::RequestStarted() {
    cancel_ = false;
    lastWait_ = std::chrono::steady_clock::now();
    if (const auto callback = Callback(DBL_CALLBACK_START)) {
        Invoke([&] { reinterpret_cast<dbl_request_callback>(callback)(sqlca_); });
    }
}

void ClientChannel::RequestFinished() {
    if (const auto callback = Callback(DBL_CALLBACK_FINISH)) {
        Invoke([&] { reinterpret_cast<dbl_request_callback>(callback)(sqlca_); });
    }
}

bool ClientChannel::WaitTick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastWait_ >= kWaitInterval) {
        lastWait_ = now;
        if (const auto callback = Callback(DBL_CALLBACK_WAIT)) {
            Invoke([&] { reinterpret_cast<dbl_request_callback>(callback)(sqlca_); });
        }
    }
    return cancel_;
}

bool ClientChannel::Cancel() {
    if (!working_) {
        return false;
    }
    cancel_ = true;
    return true;
}

void ClientChannel::Message(std::int32_t type, const std::string& utf8) {
    const auto callback = Callback(DBL_CALLBACK_MESSAGE);
    if (callback == nullptr) {
        return;
    }
    const std::string text = CurrentCodec().FromUtf8(utf8);
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
    Invoke([&] {
        reinterpret_cast<dbl_message_callback>(callback)(sqlca_, type, 0, length, text.c_str());
    });
}

void ClientChannel::ConnectionDropped(const std::string& connectionName) {
    if (const auto callback = Callback(DBL_CALLBACK_CONNECTION_DROPPED)) {
        Invoke([&] {
            reinterpret_cast<dbl_dropped_callback>(callback)(sqlca_, connectionName.c_str());
        });
    }
}

void ClientChannel::Debug(const std::string& utf8) {
    if (const auto callback = Callback(DBL_CALLBACK_DEBUG_MESSAGE)) {
        const std::string text = CurrentCodec().FromUtf8(utf8);
        Invoke([&] { reinterpret_cast<dbl_debug_callback>(callback)(sqlca_, text.c_str()); });
    }
}

} // namespace dblib
