// How an error leaves a method or an object's creation: the HRESULT and the
// error object, for each kind of error. Out of memory answers E_OUTOFMEMORY
// in both; a creation otherwise always fails with E_UNEXPECTED.
#include "automation/AutomationError.h"

#include "automation/AxAsa.h"
#include "automation/ClassFactory.h"

#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <string>

namespace qel::automation {
namespace {

struct ErrorObjectSeen {
    bool present = false;
    std::wstring description;
    std::wstring source;
    GUID interfaceId{};
};

ErrorObjectSeen TakeErrorObject() {
    ErrorObjectSeen seen;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) {
        return seen;
    }
    seen.present = true;
    BSTR text = nullptr;
    info->GetDescription(&text);
    seen.description = text != nullptr ? text : L"";
    SysFreeString(text);
    text = nullptr;
    info->GetSource(&text);
    seen.source = text != nullptr ? text : L"";
    SysFreeString(text);
    info->GetGUID(&seen.interfaceId);
    info->Release();
    return seen;
}

class AutomationErrorTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(AutomationErrorTest, EachKindOfErrorLeavesItsResultAndAnErrorObject) {
    const struct {
        const char* what;
        std::function<void()> raise;
        HRESULT method;
        HRESULT creation;
        const wchar_t* description;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, E_OUTOFMEMORY,
         L"Out of memory"},
        {"an error of the layer", [] { throw EAutomationError("Invalid variant type conversion"); },
         E_UNEXPECTED, E_UNEXPECTED, L"Invalid variant type conversion"},
        {"another object's failure",
         [] { throw EAutomationError("The session object refused", E_ACCESSDENIED); },
         E_ACCESSDENIED, E_UNEXPECTED, L"The session object refused"},
        {"a component's error", [] { throw std::runtime_error("The cursor is not opened"); },
         E_UNEXPECTED, E_UNEXPECTED, L"The cursor is not opened"},
        {"something unknown", [] { throw 42; }, E_UNEXPECTED, E_UNEXPECTED,
         L"Unexpected error of an unknown kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool creating : {false, true}) {
            HRESULT result = S_OK;
            try {
                c.raise();
            } catch (...) {
                result = creating ? ReportCreationFailure(XAsaSQLClass)
                                  : ReportCurrentException({XAsaSessionClass.progId,
                                                            XAsaSessionClass.defaultInterface});
            }
            EXPECT_EQ(result, creating ? c.creation : c.method);
            const ErrorObjectSeen error = TakeErrorObject();
            ASSERT_TRUE(error.present);
            EXPECT_EQ(error.description, c.description);
            EXPECT_EQ(error.source, creating ? L"QELASA.XAsaSQL" : L"QELASA.XAsaSession");
            EXPECT_EQ(error.interfaceId, creating ? IID_IXAsaSQL : IID_IXAsaSession);
        }
    }
}

} // namespace
} // namespace qel::automation
