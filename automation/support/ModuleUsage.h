// The module of an in-process server: its handle and file, and its two counts.
// The object count covers every live object of the module and every
// LockServer lock; the factory count every reference to a class factory
// handed out. The module may be unloaded only while both are zero. Both change
// atomically, since factories may be used from several apartments.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace qel::com {

// The module this library is linked into (a server DLL, or a program).
HMODULE LinkingModuleHandle() noexcept;
// Its full path; empty when the system cannot tell it.
std::wstring LinkingModuleFileName();

class TModuleUsage {
public:
    void ObjectCreated() noexcept { ++objects_; }
    void ObjectDestroyed() noexcept { --objects_; }
    void Lock(bool lock) noexcept {
        if (lock) {
            ++objects_;
        } else {
            --objects_;
        }
    }
    void FactoryReferenced() noexcept { ++factories_; }
    void FactoryReleased() noexcept { --factories_; }
    // What DllCanUnloadNow answers S_FALSE to.
    bool InUse() const noexcept { return objects_.load() != 0 || factories_.load() != 0; }

private:
    std::atomic<long> objects_{0};
    std::atomic<long> factories_{0};
};

// Counts one live object of a module for the lifetime of the member, through
// the module's own counting functions.
template <void (*Created)() noexcept, void (*Destroyed)() noexcept>
class TObjectCount {
public:
    TObjectCount() noexcept { Created(); }
    TObjectCount(const TObjectCount&) = delete;
    TObjectCount& operator=(const TObjectCount&) = delete;
    ~TObjectCount() { Destroyed(); }
};

} // namespace qel::com
