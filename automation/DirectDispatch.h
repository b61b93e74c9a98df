// Calls an object answers itself instead of through the type library's Invoke,
// which costs several times what a small member does: the reads and
// navigation of a fetching script. Only the shapes scripts make are taken —
// the flags they call with, arguments a plain key or value, no named
// arguments but a put's value — and they are answered exactly as the type
// library's Invoke answers them: the result, when the caller wants one,
// written also after a failure with what the member left in it, a failure as
// DISP_E_EXCEPTION with the error object moved into the exception information
// (left on the thread when there is none). Every other shape goes to the type
// library.
#pragma once

#include <ole2.h>

namespace qel::automation::direct {

// A method call as scripts make it, also where its value is used.
inline bool IsMethodCall(WORD flags) noexcept {
    return flags == DISPATCH_METHOD || flags == (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}

// A property read as scripts make it, also written as a call.
inline bool IsGetCall(WORD flags) noexcept {
    return flags == DISPATCH_PROPERTYGET || flags == (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}

// A property write; both kinds of put arrive with both flags set.
inline bool IsPutCall(WORD flags) noexcept {
    return flags == (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
}

// A key the type library would hand over unchanged: a number or a name, by
// value or in a script's variable; nullptr for anything else.
const VARIANT* PlainKey(const VARIANT& argument) noexcept;

// A value the same way: Empty, Null, a number, a date, a string or a Boolean.
const VARIANT* PlainValue(const VARIANT& argument) noexcept;

// The failure of a member as the type library's Invoke reports it.
HRESULT Failure(HRESULT failure, EXCEPINFO* exception) noexcept;

inline void Store(VARIANT_BOOL value, VARIANT& result) noexcept {
    V_VT(&result) = VT_BOOL;
    V_BOOL(&result) = value;
}
inline void Store(long value, VARIANT& result) noexcept {
    V_VT(&result) = VT_I4;
    V_I4(&result) = value;
}

// Calls member(&value) with a value of type Value (VARIANT_BOOL or long) and
// answers with it.
template <class Value, class Member>
HRESULT Answer(Member&& member, VARIANT* result, EXCEPINFO* exception) noexcept {
    Value value{};
    const HRESULT outcome = member(&value);
    if (result != nullptr) {
        Store(value, *result);
    }
    return FAILED(outcome) ? Failure(outcome, exception) : S_OK;
}

// The same for a VARIANT result.
template <class Member>
HRESULT AnswerVariant(Member&& member, VARIANT* result, EXCEPINFO* exception) noexcept {
    VARIANT value;
    V_VT(&value) = VT_EMPTY; // what VariantInit does, without the call
    const HRESULT outcome = member(&value);
    if (FAILED(outcome)) {
        // A member that fails leaves its result empty.
        VariantClear(&value);
    }
    if (result != nullptr) {
        *result = value;
    } else {
        VariantClear(&value);
    }
    return FAILED(outcome) ? Failure(outcome, exception) : S_OK;
}

} // namespace qel::automation::direct
