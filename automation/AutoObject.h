// The automation object every class of the server builds on: reference
// counting (with aggregation, where an outer object controls the identity),
// IDispatch over the type information of the class's default interface,
// ISupportErrorInfo, IProvideClassInfo, and the guard through which every
// method runs, turning whatever it raises into a failure HRESULT with an error
// object whose source is the class's programmatic identifier.
#pragma once

#include "automation/AutoClass.h"
#include "automation/AutomationError.h"
#include "automation/ComPtr.h"
#include "automation/Conversions.h"
#include "automation/DeferredRelease.h"
#include "automation/ServerModule.h"
#include "automation/TypeLibrary.h"

#include <ole2.h>

#include <atomic>
#include <memory>
#include <ocidl.h>
#include <string>
#include <type_traits>

namespace qel::automation {

// The part of every automation object that does not depend on its interface.
class TAutoObjectBase {
public:
    TAutoObjectBase(const TAutoObjectBase&) = delete;
    TAutoObjectBase& operator=(const TAutoObjectBase&) = delete;
    virtual ~TAutoObjectBase();

    // Runs once right after construction; loads the class's type information.
    // A class that overrides it calls the base first.
    virtual void Initialize();

    // Hands a newly created and initialised object to its first client: the
    // object lives from here on by its reference count.
    template <class Object>
    static HRESULT Hand(std::unique_ptr<Object> object, REFIID iid, void** result) noexcept {
        TAutoObjectBase* owned = object.release();
        owned->InnerAddRef();
        const HRESULT outcome = owned->InnerQueryInterface(iid, result);
        owned->InnerRelease();
        return outcome;
    }

    const TAutoClass& Class() const noexcept { return autoClass_; }
    TErrorSource ErrorSource() const noexcept {
        return {autoClass_.progId, autoClass_.ErrorInterface()};
    }
    // The encoding of the texts the object's component exchanges: its
    // session's; the ANSI code page for an object without one.
    virtual platform::TextEncoding TextEncoding() const noexcept {
        return platform::TextEncoding::Ansi;
    }

protected:
    // outer: the controlling object when this one is aggregated, else nullptr.
    TAutoObjectBase(const TAutoClass& autoClass, IUnknown* outer) noexcept;

    // The interface of the object's QueryInterface set with this id, without a
    // reference; nullptr for any other id. IUnknown is answered before.
    virtual IUnknown* FindInterface(REFIID iid) noexcept = 0;

    // Where the IUnknown methods of every interface of the object go.
    IUnknown& Controlling() noexcept { return *controlling_; }
    const TClassTypeInfo& TypeInfo() const noexcept { return *typeInfo_; }

    // The IDispatch and IProvideClassInfo work; instance is the default interface.
    HRESULT DispatchGetTypeInfo(UINT index, ITypeInfo** result) noexcept;
    HRESULT DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) noexcept;
    HRESULT DispatchInvoke(IUnknown* instance, DISPID member, REFIID iid, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                           UINT* argumentError) noexcept;
    HRESULT ProvideClassInfo(ITypeInfo** result) noexcept;
    HRESULT SupportsErrorInfo(REFIID iid) noexcept;

    // A call the class answers itself, exactly as the type library's Invoke
    // would (DirectDispatch.h), with the put flags already made alike and the
    // block checked; false leaves it to the type library.
    virtual bool InvokeDirectly(DISPID member, WORD flags, const DISPPARAMS& params,
                                VARIANT* result, EXCEPINFO* exception, HRESULT& outcome) noexcept;

private:
    // The object's own IUnknown, which an aggregating object holds.
    class TInnerUnknown final : public IUnknown {
    public:
        explicit TInnerUnknown(TAutoObjectBase& object) noexcept : object_(object) {}
        virtual ~TInnerUnknown() = default;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
            return object_.InnerQueryInterface(iid, result);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return object_.InnerAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return object_.InnerRelease(); }

    private:
        TAutoObjectBase& object_;
    };

    HRESULT InnerQueryInterface(REFIID iid, void** result) noexcept;
    ULONG InnerAddRef() noexcept;
    ULONG InnerRelease() noexcept;

    TModuleObjectCount counted_;
    const TAutoClass& autoClass_;
    std::atomic<ULONG> references_{0};
    TInnerUnknown inner_;
    IUnknown* controlling_;
    std::shared_ptr<const TClassTypeInfo> typeInfo_;
};

// The automation object for the dual interface Interface: the object answers
// IUnknown, IDispatch, ISupportErrorInfo, IProvideClassInfo and Interface,
// plus what a class adds through FindInterface.
template <class Interface>
class TAutoObject : public TAutoObjectBase,
                    public Interface,
                    public ISupportErrorInfo,
                    public IProvideClassInfo {
public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
        return Controlling().QueryInterface(iid, result);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Controlling().AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Controlling().Release(); }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** result) override {
        return DispatchGetTypeInfo(index, result);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        return DispatchGetIDsOfNames(iid, names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override {
        return DispatchInvoke(DefaultInterface(), member, iid, flags, params, result, exception,
                              argumentError);
    }

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
        return SupportsErrorInfo(iid);
    }

    // IProvideClassInfo
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** result) override {
        return ProvideClassInfo(result);
    }

protected:
    TAutoObject(const TAutoClass& autoClass, IUnknown* outer) noexcept
        : TAutoObjectBase(autoClass, outer) {}

    Interface* DefaultInterface() noexcept { return this; }

    IUnknown* FindInterface(REFIID iid) noexcept override {
        if (iid == IID_IDispatch || iid == *Class().defaultInterface ||
            (Class().earlierInterface != nullptr && iid == *Class().earlierInterface)) {
            return DefaultInterface();
        }
        if (iid == IID_ISupportErrorInfo) {
            return static_cast<ISupportErrorInfo*>(this);
        }
        if (iid == IID_IProvideClassInfo) {
            return static_cast<IProvideClassInfo*>(this);
        }
        return nullptr;
    }

    // --- The error guard and the results of the methods -----------------------------------

    // Runs body; whatever it raises becomes the method's failure. The object
    // stays alive to the end even if a client releases it from an event, and
    // so do the objects whose events the body raises (DeferredRelease.h).
    template <class Body>
    HRESULT Guarded(Body&& body) noexcept {
        const TServerCall call;
        const TComPtr<Interface> keepAlive(DefaultInterface());
        try {
            body();
            return S_OK;
        } catch (...) {
            return ReportCurrentException(ErrorSource());
        }
    }

    // [out, retval] BSTR: null from the start, the result once the body
    // succeeded: a text in the object's encoding (as it is after the body),
    // or a TEncodedText.
    template <class Compute>
    HRESULT StringResult(BSTR* value, Compute&& compute) noexcept {
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = nullptr;
        return Guarded([&] {
            const auto result = compute();
            if constexpr (std::is_same_v<std::decay_t<decltype(result)>, TEncodedText>) {
                *value = NewBSTR(std::string_view(result.text), result.encoding);
            } else {
                *value = NewBSTR(std::string_view(result), TextEncoding());
            }
        });
    }

    template <class Compute>
    HRESULT BoolResult(VARIANT_BOOL* value, Compute&& compute) noexcept {
        if (value == nullptr) {
            return E_POINTER;
        }
        return Guarded([&] { *value = ToVariantBool(compute()); });
    }

    // The same for members that only read what the component holds: they
    // reach neither the client library nor an event handler, so nothing can
    // release an object under them, and the call needs no more than the
    // error's guard (these are the reads a fetching script makes per row).
    template <class Result, class Compute>
    HRESULT ValueRead(Result* value, Compute&& compute) noexcept {
        if (value == nullptr) {
            return E_POINTER;
        }
        try {
            *value = static_cast<Result>(compute());
            return S_OK;
        } catch (...) {
            return ReportCurrentException(ErrorSource());
        }
    }
    template <class Compute>
    HRESULT BoolRead(VARIANT_BOOL* value, Compute&& compute) noexcept {
        return ValueRead(value, [&] { return ToVariantBool(compute()); });
    }

    // long and enumeration results: written only when the body succeeded.
    template <class Result, class Compute>
    HRESULT ValueResult(Result* value, Compute&& compute) noexcept {
        if (value == nullptr) {
            return E_POINTER;
        }
        return Guarded([&] { *value = static_cast<Result>(compute()); });
    }
};

} // namespace qel::automation
