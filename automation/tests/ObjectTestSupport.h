// What the tests of the session and SQL objects share: BSTR arguments, the
// error objects of the automation convention, and the checks of an object's
// QueryInterface set and dispatch names.
#pragma once

#include "automation/tests/ExpectedTypeLib.h"
#include "automation/tests/ServerClient.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <set>
#include <span>
#include <string>

namespace qel::com_test {

// A BSTR argument for the duration of one call.
class Text {
public:
    explicit Text(const wchar_t* text) : text_(SysAllocString(text)) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { SysFreeString(text_); }
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};

inline std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// Expects hr to be the failure of the convention, with this description, from
// this source and interface.
inline void ExpectAutomationErrorFrom(HRESULT hr, const std::wstring& description,
                                      const std::wstring& source, const GUID& interfaceId) {
    EXPECT_EQ(hr, E_UNEXPECTED);
    const ErrorObject error = TakeErrorObject();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, description);
    EXPECT_EQ(error.source, source);
    EXPECT_EQ(error.interfaceId, interfaceId);
}

struct InterfaceCase {
    const char* name;
    const IID& iid;
    bool answered;
};

// What every creatable object of the server answers, and what none does.
inline const InterfaceCase kEveryObjectsInterfaces[] = {
    {"IUnknown", IID_IUnknown, true},
    {"IDispatch", IID_IDispatch, true},
    {"ISupportErrorInfo", IID_ISupportErrorInfo, true},
    {"IProvideClassInfo", IID_IProvideClassInfo, true},
    {"IConnectionPointContainer", IID_IConnectionPointContainer, true},
    {"IProvideClassInfo2", IID_IProvideClassInfo2, false},
};

// Of the interfaces of every object and the object's own cases, each answered
// one is the same object and supports error information; each other one is
// refused with a null result.
inline void ExpectQueryInterfaceSet(IUnknown& object, std::span<const InterfaceCase> ownCases) {
    const ComRef<IUnknown> identity = Query<IUnknown>(object, IID_IUnknown);
    const ComRef<ISupportErrorInfo> errors =
        Query<ISupportErrorInfo>(object, IID_ISupportErrorInfo);
    ASSERT_TRUE(errors);
    const auto expectCase = [&](const InterfaceCase& c) {
        SCOPED_TRACE(c.name);
        void* answer = &answer;
        const HRESULT hr = object.QueryInterface(c.iid, &answer);
        if (!c.answered) {
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(errors->InterfaceSupportsErrorInfo(c.iid), S_FALSE);
            return;
        }
        ASSERT_EQ(hr, S_OK);
        const ComRef<IUnknown> answered(static_cast<IUnknown*>(answer));
        EXPECT_EQ(Query<IUnknown>(*answered, IID_IUnknown).get(), identity.get());
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(c.iid), S_OK);
    };
    for (const InterfaceCase& c : kEveryObjectsInterfaces) {
        expectCase(c);
    }
    for (const InterfaceCase& c : ownCases) {
        expectCase(c);
    }
}

// Expects every member of the interfaces under the library's dispatch id;
// returns how many distinct names they have.
inline std::size_t ExpectNamesResolve(IDispatch& object,
                                      std::initializer_list<const wchar_t*> interfaceNames) {
    std::set<std::wstring> seen;
    for (const wchar_t* interfaceName : interfaceNames) {
        for (const typelib_test::ExpectedMember& member :
             typelib_test::expectedMembersOf(interfaceName)) {
            if (!seen.insert(member.name).second) {
                continue;
            }
            SCOPED_TRACE(Narrow(member.name));
            EXPECT_EQ(DispatchIdOf(object, member.name), member.id);
        }
    }
    return seen.size();
}

} // namespace qel::com_test
