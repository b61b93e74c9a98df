// Stands in for the client library: calls callbacks from C functions compiled
// without exception support, the way a separately compiled module would.
#pragma once

#include "asa/CallbackThunks.h"

#include <cstdint>

extern "C" {

// Each calls the callback `times` times with the given arguments and returns how
// far the stack pointer moved over all the calls: 0 when every callee removed
// exactly what the convention says.
std::intptr_t CallRequestCallback(qel::RequestCallback callback, void* sqlca, int times);
std::intptr_t CallMessageCallback(qel::MessageCallback callback, void* sqlca,
                                  std::int32_t messageType, std::int32_t messageCode,
                                  std::uint16_t length, const char* text, int times);
std::intptr_t CallDroppedCallback(qel::DroppedCallback callback, void* sqlca,
                                  const char* connectionName, int times);
std::intptr_t CallDebugCallback(qel::DebugCallback callback, void* sqlca, const char* text,
                                int times);

// Offers the servers one after the other until the callback answers 0, as the
// server search does; returns how many were offered and sets *stackMoved.
int OfferServers(qel::LocateCallback callback, void* sqlca, qel::LocatedServer* servers, int count,
                 void* userValue, std::intptr_t* stackMoved);
}
