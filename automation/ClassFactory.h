// The class factories of the module: one per creatable class, made when the
// module is loaded and living as long as it. Every creation request makes a
// new object in the apartment of the calling thread. References to a factory
// count in the module's factory count; LockServer in its object count.
#pragma once

#include "automation/AutoClass.h"
#include "automation/AutoObject.h"

#include <ole2.h>

#include <atomic>
#include <memory>
#include <vector>

namespace qel::automation {

using TCreateObject = HRESULT (*)(IUnknown* outer, REFIID iid, void** result) noexcept;

class TClassFactory final : public IClassFactory {
public:
    TClassFactory(const TAutoClass& autoClass, TCreateObject create) noexcept
        : autoClass_(autoClass), create_(create) {}
    TClassFactory(const TClassFactory&) = delete;
    TClassFactory& operator=(const TClassFactory&) = delete;
    virtual ~TClassFactory() = default;

    const TAutoClass& Class() const noexcept { return autoClass_; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IClassFactory
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** result) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    const TAutoClass& autoClass_;
    TCreateObject create_;
    std::atomic<ULONG> references_{0};
};

// The factories of the module's classes, in registration order.
const std::vector<TClassFactory*>& ServerClassFactories();
// The factory of a class of the module, or nullptr.
TClassFactory* FindClassFactory(REFCLSID classId) noexcept;

// An object failed to come into being: the error object says why; the
// creation fails with E_UNEXPECTED. Call only from inside a catch block.
HRESULT ReportCreationFailure(const TAutoClass& autoClass) noexcept;

// Creates, initialises and hands out an object of class Object, whose
// constructor takes the outer object.
template <class Object>
HRESULT CreateAutoObject(const TAutoClass& autoClass, IUnknown* outer, REFIID iid,
                         void** result) noexcept {
    try {
        auto object = std::make_unique<Object>(outer);
        object->Initialize();
        return TAutoObjectBase::Hand(std::move(object), iid, result);
    } catch (...) {
        return ReportCreationFailure(autoClass);
    }
}

} // namespace qel::automation
