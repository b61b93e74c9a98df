// Compiled with -fno-exceptions: an exception that reached these frames would
// end the program instead of passing through.
#include "asa/tests/LibraryCaller.h"

namespace {

inline std::uintptr_t StackPointer() {
    std::uintptr_t value;
#if defined(__x86_64__)
    // Without volatile the compiler could merge the two reads in Repeat into one, and the
    // difference would come out as 0 whatever the callees did.
    asm volatile("mov %%rsp, %0" : "=r"(value));
#else
    asm volatile("mov %%esp, %0" : "=r"(value));
#endif
    return value;
}

// An imbalance adds up over the calls: a callee that pops 4 bytes too many moves the pointer by 12
// in 3 calls. With `times` at 0 or below nothing is called.
template <typename Call>
std::intptr_t Repeat(int times, Call call) {
    const std::uintptr_t before = StackPointer();
    for (int i = 0; i < times; ++i) {
        call();
    }
    // The unsigned difference wraps when the pointer ended lower; the cast turns that into a
    // negative distance.
    return static_cast<std::intptr_t>(StackPointer() - before);
}

} // namespace

extern "C" {

std::intptr_t CallRequestCallback(qel::RequestCallback callback, void* sqlca, int times) {
    return Repeat(times, [&] { callback(sqlca); });
}

std::intptr_t CallMessageCallback(qel::MessageCallback callback, void* sqlca,
                                  std::int32_t messageType, std::int32_t messageCode,
                                  std::uint16_t length, const char* text, int times) {
    return Repeat(times, [&] { callback(sqlca, messageType, messageCode, length, text); });
}

std::intptr_t CallDroppedCallback(qel::DroppedCallback callback, void* sqlca,
                                  const char* connectionName, int times) {
    return Repeat(times, [&] { callback(sqlca, connectionName); });
}

std::intptr_t CallDebugCallback(qel::DebugCallback callback, void* sqlca, const char* text,
                                int times) {
    return Repeat(times, [&] { callback(sqlca, text); });
}

// The whole search is a single Repeat call, so *stackMoved covers all offers together.
int OfferServers(qel::LocateCallback callback, void* sqlca, qel::LocatedServer* servers, int count,
                 void* userValue, std::intptr_t* stackMoved) {
    int offered = 0;
    bool goOn = true;
    *stackMoved = Repeat(1, [&] {
        while (goOn && offered < count) {
            // The index advances before the answer is known, so a refused server counts too: 0 for
            // the second of three returns 2.
            goOn = callback(sqlca, &servers[offered++], userValue) != 0;
        }
    });
    return offered;
}
}
