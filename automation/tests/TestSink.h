// A client's event sink: it records every event it is sent, and can be told to
// lack the event interface, to fail its calls, to handle only some events and
// to answer by-reference Booleans. It lives on the test's stack and counts the
// references the server holds, so that a test can see them all given back.
#pragma once

#include "automation/tests/ServerClient.h"

#include <ole2.h>

#include <functional>
#include <set>
#include <vector>

namespace qel::com_test {

struct RecordedEvent {
    DISPID id;
    // In declaration order; a by-reference Boolean is recorded as VT_BOOL with
    // the value it had when the event came in, an interface as VT_DISPATCH
    // without the interface.
    std::vector<Variant> arguments;
    IUnknown* sender = nullptr; // identity of the Sender argument, without a reference
};

class TestSink final : public IDispatch {
public:
    explicit TestSink(const IID& eventInterface) : eventInterface_(eventInterface) {}
    TestSink(const TestSink&) = delete;
    TestSink& operator=(const TestSink&) = delete;
    virtual ~TestSink() = default;

    // Configuration.
    bool answersEventInterface = true;
    // Only these events are handled; the others fail with DISP_E_MEMBERNOTFOUND.
    // Empty: all are handled.
    std::set<DISPID> handled;
    // What every call returns after recording, e.g. E_FAIL.
    HRESULT invokeResult = S_OK;
    // Run for each handled event, with the arguments as the server sent them.
    std::function<void(DISPID, DISPPARAMS&)> reaction;

    std::vector<RecordedEvent> events;
    std::vector<DISPID> Ids() const;
    ULONG References() const { return references_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

private:
    const IID& eventInterface_;
    ULONG references_ = 0;
};

// The by-reference Boolean argument at declaration position index of an event.
VARIANT_BOOL* BooleanReferenceAt(DISPPARAMS& params, UINT index);

} // namespace qel::com_test
