// The generated header QELASA_TLB.h is what the server's C++ code implements; it must compile
// here (C++20, the project's warnings) and describe the same interfaces as the library.

#include "automation/tests/ExpectedTypeLib.h"
#include "automation/tests/TypeLibReader.h"

#include <QELASA_TLB.h>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace qel::typelib_test {
namespace {

const std::wstring builtTypeLib = L"" QEL_TYPELIB_FILE;

std::string narrow(std::wstring_view text) {
    return std::string(text.begin(), text.end());
}

// g++ (on Windows too) follows the Itanium C++ ABI here: a pointer to a virtual member function
// holds one plus the byte offset of the function's vtable slot, then a this-adjustment.
template <class MemberFunction>
std::ptrdiff_t vtableOffsetOf(MemberFunction member) {
    struct Representation {
        std::ptrdiff_t slotPlusOne;
        std::ptrdiff_t thisAdjustment;
    };
    static_assert(sizeof(member) == sizeof(Representation));
    Representation representation{};
    std::memcpy(&representation, &member, sizeof representation);
    EXPECT_EQ(representation.slotPlusOne % 2, 1) << "not a virtual member function";
    return representation.slotPlusOne - 1;
}

TEST(GeneratedHeaderTest, IdentifiersEqualThoseInTheLibrary) {
    struct Identifier {
        std::wstring_view type;
        const GUID& constant;
        GUID fromUuidof;
    };
    const Identifier identifiers[] = {
        {L"IXVarnelSession", IID_IXVarnelSession, __uuidof(IXVarnelSession)},
        {L"IXVarnelSQL", IID_IXVarnelSQL, __uuidof(IXVarnelSQL)},
        {L"IXAsaSession", IID_IXAsaSession, __uuidof(IXAsaSession)},
        {L"IXAsaSQL", IID_IXAsaSQL, __uuidof(IXAsaSQL)},
        {L"IXAsaSessionEvents", DIID_IXAsaSessionEvents, __uuidof(IXAsaSessionEvents)},
        {L"IXAsaSQLEvents", DIID_IXAsaSQLEvents, __uuidof(IXAsaSQLEvents)},
        {L"XAsaSession", CLSID_XAsaSession, __uuidof(XAsaSession)},
        {L"XAsaSQL", CLSID_XAsaSQL, __uuidof(XAsaSQL)},
    };
    ComRef<ITypeLib> library = loadTypeLib(builtTypeLib);
    for (const Identifier& identifier : identifiers) {
        SCOPED_TRACE(narrow(identifier.type));
        const std::wstring inLibrary =
            guidText(TypeAttr(*typeNamed(*library, identifier.type))->guid);
        EXPECT_EQ(guidText(identifier.constant), inLibrary);
        EXPECT_EQ(guidText(identifier.fromUuidof), inLibrary);
    }

    TLIBATTR* attr = nullptr;
    check(library->GetLibAttr(&attr), "ITypeLib::GetLibAttr");
    const std::wstring libraryId = guidText(attr->guid);
    library->ReleaseTLibAttr(attr);
    EXPECT_EQ(guidText(LIBID_QELASA), libraryId);
}

// Slots at the edges of each interface, and the one member whose slot is out of dispid order.
TEST(GeneratedHeaderTest, VtableSlotsEqualThoseInTheLibrary) {
    struct Slot {
        std::wstring_view interfaceName;
        std::wstring_view member;
        MEMBERID id;
        INVOKEKIND kind;
        std::ptrdiff_t headerOffset;
    };
    const Slot slots[] = {
        {L"IXVarnelSession", L"get_LibraryFile", 1, INVOKE_PROPERTYGET,
         vtableOffsetOf(&IXVarnelSession::get_LibraryFile)},
        {L"IXVarnelSession", L"GetSession", 8, INVOKE_FUNC,
         vtableOffsetOf(&IXVarnelSession::GetSession)},
        {L"IXVarnelSession", L"put_Connected", 22, INVOKE_PROPERTYPUT,
         vtableOffsetOf(&IXVarnelSession::put_Connected)},
        {L"IXAsaSession", L"get_LoginEngineName", 101, INVOKE_PROPERTYGET,
         vtableOffsetOf(&IXAsaSession::get_LoginEngineName)},
        {L"IXAsaSession", L"TimeChange", 118, INVOKE_FUNC,
         vtableOffsetOf(&IXAsaSession::TimeChange)},
        {L"IXVarnelSQL", L"PrepareOpen", 1, INVOKE_FUNC, vtableOffsetOf(&IXVarnelSQL::PrepareOpen)},
        {L"IXVarnelSQL", L"put_FieldValues", DISPID_VALUE, INVOKE_PROPERTYPUT,
         vtableOffsetOf(&IXVarnelSQL::put_FieldValues)},
        {L"IXVarnelSQL", L"GetFieldPrecision", 23, INVOKE_FUNC,
         vtableOffsetOf(&IXVarnelSQL::GetFieldPrecision)},
        {L"IXAsaSQL", L"put_Session", 101, INVOKE_PROPERTYPUT,
         vtableOffsetOf(&IXAsaSQL::put_Session)},
        {L"IXAsaSQL", L"put_TransIsolation", 106, INVOKE_PROPERTYPUT,
         vtableOffsetOf(&IXAsaSQL::put_TransIsolation)},
    };
    ComRef<ITypeLib> library = loadTypeLib(builtTypeLib);
    for (const Slot& slot : slots) {
        SCOPED_TRACE(narrow(slot.interfaceName) + "::" + narrow(slot.member));
        ComRef<ITypeInfo> vtable = vtablePart(*typeNamed(*library, slot.interfaceName));
        const TypeAttr attr(*vtable);
        bool found = false;
        for (UINT i = 0; i < attr->cFuncs && !found; ++i) {
            const FuncDesc func(*vtable, i);
            if (func->memid == slot.id && func->invkind == slot.kind) {
                found = true;
                EXPECT_EQ(func->oVft, slot.headerOffset);
            }
        }
        EXPECT_TRUE(found);
    }
}

// The enumerations are 32-bit in the header as in the library, with the same constants.
TEST(GeneratedHeaderTest, EnumerationConstantsEqualThoseInTheLibrary) {
    static_assert(sizeof(AsaTransIsolation) == 4 && sizeof(VarnelFieldTypes) == 4);
    struct Constant {
        std::wstring_view name;
        LONG fromHeader;
    };
    const Constant constants[] = {
        {L"atSerializable", atSerializable},
        {L"actUnique", actUnique},
        {L"stWorkgroup", stWorkgroup},
        {L"btRestartLog", btRestartLog},
        {L"ciDatabaseName", ciDatabaseName},
        {L"smtStatus", smtStatus},
        {L"ntBlob", ntBlob},
        {L"ptServerAddress", ptServerAddress},
    };
    ComRef<ITypeLib> library = loadTypeLib(builtTypeLib);
    for (const Constant& constant : constants) {
        SCOPED_TRACE(narrow(constant.name));
        bool found = false;
        for (const ExpectedEnumeration& enumeration : expectedEnumerations()) {
            ComRef<ITypeInfo> info = typeNamed(*library, enumeration.name);
            const TypeAttr attr(*info);
            for (UINT i = 0; i < attr->cVars; ++i) {
                const VarDesc var(*info, i);
                if (memberNames(*info, var->memid).front() == constant.name) {
                    found = true;
                    EXPECT_EQ(V_I4(var->lpvarValue), constant.fromHeader);
                }
            }
        }
        EXPECT_TRUE(found);
    }
}

} // namespace
} // namespace qel::typelib_test
