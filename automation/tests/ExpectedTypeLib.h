// The published shape of the QELASA type library, written out independently of QELASA.idl so
// that a change to the library that clients would notice fails a test instead of shipping.
#pragma once

#include <ole2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::typelib_test {

struct ExpectedParam {
    std::wstring name; // empty for the unnamed value of a property put
    std::wstring type; // as TypeLibReader's describeType spells it, e.g. L"VARIANT_BOOL*"
    USHORT flags;      // PARAMFLAG_*; the library's only default value is True
};

struct ExpectedMember {
    MEMBERID id;
    INVOKEKIND kind;
    std::wstring name;
    std::vector<ExpectedParam> params; // including the [out, retval] Value
    USHORT funcFlags = 0;
};

struct ExpectedType {
    std::wstring name;
    TYPEKIND kind;     // as the library lists it: a dual interface is TKIND_DISPATCH
    std::wstring guid; // registry form, upper case
    WORD flags;        // of the vtable part for a dual interface
};

struct ExpectedDualInterface {
    std::wstring name;
    std::wstring base;                   // L"IDispatch" or another dual interface
    std::vector<ExpectedMember> members; // own members in vtable order
};

struct ExpectedDispInterface {
    std::wstring name;
    std::vector<ExpectedMember> members; // in declaration order
};

struct ExpectedEnumeration {
    std::wstring name;
    std::vector<std::pair<std::wstring, LONG>> constants;
};

struct ExpectedCoclass {
    std::wstring name;
    std::wstring defaultInterface;
    std::wstring defaultSource;
};

inline constexpr std::wstring_view libraryName = L"QELASA";
inline constexpr std::wstring_view libraryGuid = L"{0E694389-F067-4920-9F56-4EAE519B29E9}";
inline constexpr WORD libraryMajorVersion = 1;
inline constexpr WORD libraryMinorVersion = 92;
inline constexpr LCID libraryLocale = 0x0409;
inline constexpr std::wstring_view libraryHelpString =
    L"Corvane ActiveX 1.92 for Sybase SQL Anywhere";

const std::vector<ExpectedType>& expectedTypes();
const std::vector<ExpectedDualInterface>& expectedDualInterfaces();
const std::vector<ExpectedDispInterface>& expectedDispInterfaces();
const std::vector<ExpectedEnumeration>& expectedEnumerations();
const std::vector<ExpectedCoclass>& expectedCoclasses();

// The members of a dual interface, or an empty list for IDispatch.
const std::vector<ExpectedMember>& expectedMembersOf(std::wstring_view interfaceName);

} // namespace qel::typelib_test
