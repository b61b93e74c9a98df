// The compiled type library against its published shape (ExpectedTypeLib.cpp): what scripting
// hosts, early-bound clients, the registration and the standard dispatch read from it.

#include "automation/tests/ExpectedTypeLib.h"
#include "automation/tests/TypeLibReader.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qel::typelib_test {

void PrintTo(const ExpectedDualInterface& dual, std::ostream* out) {
    *out << std::string(dual.name.begin(), dual.name.end());
}
void PrintTo(const ExpectedDispInterface& events, std::ostream* out) {
    *out << std::string(events.name.begin(), events.name.end());
}

namespace {

// The path comes from the build as a narrow literal; Wine maps the build tree to drive Z:.
const std::wstring builtTypeLib = L"" QEL_TYPELIB_FILE;
constexpr UINT dispatchMethodCount = 7; // IUnknown and IDispatch precede every dual interface
const auto pointerSize = static_cast<SHORT>(sizeof(void*));

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

class TypeLibTest : public ::testing::Test {
protected:
    void SetUp() override { library_ = loadTypeLib(builtTypeLib); }
    ITypeLib& library() { return *library_; }

private:
    ComRef<ITypeLib> library_;
};

// Number of vtable slots before the first own member of a dual interface.
UINT firstOwnSlot(const std::wstring& base) {
    if (base == L"IDispatch")
        return dispatchMethodCount;
    for (const ExpectedDualInterface& dual : expectedDualInterfaces())
        if (dual.name == base)
            return firstOwnSlot(dual.base) + static_cast<UINT>(dual.members.size());
    ADD_FAILURE() << "no expected interface " << narrow(base);
    return 0;
}

// Parameters, their flags and types, and the names GetNames reports for the member.
void expectParameters(ITypeInfo& info, const FUNCDESC& desc, const ExpectedMember& expected) {
    ASSERT_EQ(static_cast<size_t>(desc.cParams), expected.params.size());
    std::vector<std::wstring> names{expected.name};
    for (size_t i = 0; i < expected.params.size(); ++i) {
        const ExpectedParam& param = expected.params[i];
        const ELEMDESC& actual = desc.lprgelemdescParam[i];
        SCOPED_TRACE("parameter " + std::to_string(i) + " " + narrow(param.name));
        EXPECT_EQ(describeType(info, actual.tdesc), param.type);
        EXPECT_EQ(actual.paramdesc.wParamFlags, param.flags);
        if (!param.name.empty())
            names.push_back(param.name);
    }
    // A put shares its id with the get, and GetNames reports the get; only the name is common.
    const std::vector<std::wstring> actualNames = memberNames(info, desc.memid);
    if (expected.kind == INVOKE_PROPERTYPUT) {
        ASSERT_FALSE(actualNames.empty());
        EXPECT_EQ(actualNames.front(), expected.name);
    } else {
        EXPECT_EQ(actualNames, names);
    }
}

TEST_F(TypeLibTest, LibraryAttributes) {
    TLIBATTR* attr = nullptr;
    check(library().GetLibAttr(&attr), "ITypeLib::GetLibAttr");
    const TLIBATTR copy = *attr;
    library().ReleaseTLibAttr(attr);

    EXPECT_EQ(guidText(copy.guid), libraryGuid);
    EXPECT_EQ(copy.wMajorVerNum, libraryMajorVersion);
    EXPECT_EQ(copy.wMinorVerNum, libraryMinorVersion);
    EXPECT_EQ(copy.lcid, libraryLocale);
    EXPECT_EQ(copy.syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    EXPECT_EQ(copy.wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0) << "no restricted, control or hidden";

    const Documentation doc = documentation(library());
    EXPECT_EQ(doc.name, libraryName);
    EXPECT_FALSE(doc.hasHelpFile);
    EXPECT_EQ(doc.helpContext, 0u);
    ASSERT_TRUE(doc.docString.has_value());
    EXPECT_EQ(*doc.docString, libraryHelpString);
}

TEST_F(TypeLibTest, HoldsItsTypesInPublishedOrder) {
    const std::vector<ExpectedType>& expected = expectedTypes();
    ASSERT_EQ(library().GetTypeInfoCount(), expected.size());
    for (UINT i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("type " + std::to_string(i) + " " + narrow(expected[i].name));
        TYPEKIND kind{};
        check(library().GetTypeInfoType(i, &kind), "ITypeLib::GetTypeInfoType");
        EXPECT_EQ(kind, expected[i].kind);

        ComRef<ITypeInfo> info = typeAt(library(), i);
        EXPECT_EQ(typeName(*info), expected[i].name);
        const TypeAttr attr(*info);
        EXPECT_EQ(guidText(attr->guid), expected[i].guid);
        if (attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL)) {
            ComRef<ITypeInfo> vtable = vtablePart(*info);
            const TypeAttr vtableAttr(*vtable);
            EXPECT_EQ(vtableAttr->typekind, TKIND_INTERFACE);
            EXPECT_EQ(guidText(vtableAttr->guid), expected[i].guid);
            EXPECT_EQ(vtableAttr->wTypeFlags, expected[i].flags);
        } else {
            EXPECT_EQ(attr->wTypeFlags, expected[i].flags);
        }
    }
}

TEST_F(TypeLibTest, NoTypeOrMemberCarriesHelp) {
    for (UINT i = 0; i < library().GetTypeInfoCount(); ++i) {
        ComRef<ITypeInfo> info = typeAt(library(), i);
        const bool dual = TypeAttr(*info)->wTypeFlags & TYPEFLAG_FDUAL;
        ComRef<ITypeInfo> described = dual ? vtablePart(*info) : std::move(info);
        const TypeAttr attr(*described);
        const Documentation typeDoc = documentation(*described);
        SCOPED_TRACE(narrow(typeDoc.name));
        EXPECT_FALSE(typeDoc.docString.has_value());
        EXPECT_EQ(typeDoc.helpContext, 0u);
        for (UINT f = 0; f < attr->cFuncs; ++f) {
            const FuncDesc func(*described, f);
            const Documentation doc = documentation(*described, func->memid);
            EXPECT_FALSE(doc.docString.has_value()) << narrow(doc.name);
            EXPECT_EQ(doc.helpContext, 0u) << narrow(doc.name);
        }
        for (UINT v = 0; v < attr->cVars; ++v) {
            const VarDesc var(*described, v);
            const Documentation doc = documentation(*described, var->memid);
            EXPECT_FALSE(doc.docString.has_value()) << narrow(doc.name);
            EXPECT_EQ(doc.helpContext, 0u) << narrow(doc.name);
        }
    }
}

class DualInterfaceTest : public TypeLibTest,
                          public ::testing::WithParamInterface<ExpectedDualInterface> {};

// The vtable part: base interface, and every member's id, kind, slot, flags and parameters.
TEST_P(DualInterfaceTest, VtableMembersInOrder) {
    const ExpectedDualInterface& expected = GetParam();
    ComRef<ITypeInfo> vtable = vtablePart(*typeNamed(library(), expected.name));
    const TypeAttr attr(*vtable);

    ASSERT_EQ(attr->cImplTypes, 1);
    EXPECT_EQ(typeName(*implementedType(*vtable, 0)), expected.base);
    const UINT firstSlot = firstOwnSlot(expected.base);
    const auto members = static_cast<UINT>(expected.members.size());
    EXPECT_EQ(attr->cbSizeVft, static_cast<WORD>((firstSlot + members) * sizeof(void*)));
    ASSERT_EQ(attr->cFuncs, members);

    for (UINT i = 0; i < members; ++i) {
        const ExpectedMember& member = expected.members[i];
        SCOPED_TRACE("member " + std::to_string(i) + " " + narrow(member.name));
        const FuncDesc func(*vtable, i);
        EXPECT_EQ(func->memid, member.id);
        EXPECT_EQ(func->invkind, member.kind);
        EXPECT_EQ(func->oVft, static_cast<SHORT>((firstSlot + i) * pointerSize));
        EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(func->callconv, CC_STDCALL);
        EXPECT_EQ(func->wFuncFlags, member.funcFlags);
        EXPECT_EQ(describeType(*vtable, func->elemdescFunc.tdesc), L"HRESULT");
        expectParameters(*vtable, *func, member);
    }
}

// Late-bound callers find every member, inherited ones included, under its dispatch id.
TEST_P(DualInterfaceTest, DispatchPartResolvesNamesToIds) {
    const ExpectedDualInterface& expected = GetParam();
    ComRef<ITypeInfo> dispatch = typeNamed(library(), expected.name);
    ASSERT_EQ(TypeAttr(*dispatch)->typekind, TKIND_DISPATCH);

    for (std::wstring name = expected.name; name != L"IDispatch";) {
        const ExpectedDualInterface* level = nullptr;
        for (const ExpectedDualInterface& dual : expectedDualInterfaces())
            if (dual.name == name)
                level = &dual;
        ASSERT_NE(level, nullptr);
        for (const ExpectedMember& member : level->members) {
            std::wstring memberName = member.name;
            LPOLESTR names[] = {memberName.data()};
            MEMBERID id = MEMBERID_NIL;
            check(dispatch->GetIDsOfNames(names, 1, &id), "GetIDsOfNames " + narrow(member.name));
            EXPECT_EQ(id, member.id) << narrow(member.name);
        }
        name = level->base;
    }
}

INSTANTIATE_TEST_SUITE_P(Library, DualInterfaceTest, ::testing::ValuesIn(expectedDualInterfaces()),
                         [](const auto& test) { return narrow(test.param.name); });

class EventInterfaceTest : public TypeLibTest,
                           public ::testing::WithParamInterface<ExpectedDispInterface> {};

TEST_P(EventInterfaceTest, MethodsWithIdsAndParameters) {
    const ExpectedDispInterface& expected = GetParam();
    ComRef<ITypeInfo> events = typeNamed(library(), expected.name);
    const TypeAttr attr(*events);
    ASSERT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cVars, 0);
    ASSERT_EQ(attr->cFuncs, expected.members.size());

    for (UINT i = 0; i < attr->cFuncs; ++i) {
        const ExpectedMember& member = expected.members[i];
        SCOPED_TRACE("event " + std::to_string(i) + " " + narrow(member.name));
        const FuncDesc func(*events, i);
        EXPECT_EQ(func->memid, member.id);
        EXPECT_EQ(func->invkind, INVOKE_FUNC);
        EXPECT_EQ(func->funckind, FUNC_DISPATCH);
        EXPECT_EQ(func->wFuncFlags, 0);
        EXPECT_EQ(describeType(*events, func->elemdescFunc.tdesc), L"void");
        expectParameters(*events, *func, member);
    }
}

INSTANTIATE_TEST_SUITE_P(Library, EventInterfaceTest, ::testing::ValuesIn(expectedDispInterfaces()),
                         [](const auto& test) { return narrow(test.param.name); });

// Open and OpenPrepared called late-bound without ReadOnly open read-only: the standard dispatch
// passes the default value, which must be VARIANT_TRUE, and named arguments find the parameter.
TEST_F(TypeLibTest, ReadOnlyDefaultsToTrueAndIsFoundByName) {
    ComRef<ITypeInfo> dispatch = typeNamed(library(), L"IXAsaSQL");
    ComRef<ITypeInfo> vtable = vtablePart(*typeNamed(library(), L"IXVarnelSQL"));
    const TypeAttr attr(*vtable);
    int checked = 0;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        const FuncDesc func(*vtable, i);
        const std::vector<std::wstring> names = memberNames(*vtable, func->memid);
        if (names.front() != L"Open" && names.front() != L"OpenPrepared")
            continue;
        SCOPED_TRACE(narrow(names.front()));
        const auto readOnly = static_cast<UINT>(func->cParams - 2); // before the retval
        ASSERT_EQ(names.at(readOnly + 1), L"ReadOnly");
        const PARAMDESC& param = func->lprgelemdescParam[readOnly].paramdesc;
        ASSERT_TRUE(param.wParamFlags & PARAMFLAG_FHASDEFAULT);
        ASSERT_NE(param.pparamdescex, nullptr);
        EXPECT_EQ(V_VT(&param.pparamdescex->varDefaultValue), VT_BOOL);
        EXPECT_EQ(V_BOOL(&param.pparamdescex->varDefaultValue), VARIANT_TRUE);

        std::vector<std::wstring> lookup = names;
        lookup.pop_back(); // Value is not an argument a caller can name
        std::vector<LPOLESTR> request;
        for (std::wstring& name : lookup)
            request.push_back(name.data());
        std::vector<MEMBERID> ids(request.size(), MEMBERID_NIL);
        check(
            dispatch->GetIDsOfNames(request.data(), static_cast<UINT>(request.size()), ids.data()),
            "GetIDsOfNames");
        EXPECT_EQ(ids.front(), func->memid);
        EXPECT_EQ(ids.back(), static_cast<MEMBERID>(readOnly)) << "ReadOnly's argument position";
        ++checked;
    }
    EXPECT_EQ(checked, 2) << "Open and OpenPrepared";
}

TEST_F(TypeLibTest, EnumerationConstants) {
    for (const ExpectedEnumeration& expected : expectedEnumerations()) {
        SCOPED_TRACE(narrow(expected.name));
        ComRef<ITypeInfo> info = typeNamed(library(), expected.name);
        const TypeAttr attr(*info);
        ASSERT_EQ(attr->typekind, TKIND_ENUM);
        ASSERT_EQ(attr->cVars, expected.constants.size());
        EXPECT_EQ(attr->cbSizeInstance, 4u) << "passed as 32-bit values";
        for (UINT i = 0; i < attr->cVars; ++i) {
            const VarDesc var(*info, i);
            EXPECT_EQ(memberNames(*info, var->memid).front(), expected.constants[i].first);
            ASSERT_EQ(var->varkind, VAR_CONST);
            ASSERT_EQ(V_VT(var->lpvarValue), VT_I4);
            EXPECT_EQ(V_I4(var->lpvarValue), expected.constants[i].second)
                << narrow(expected.constants[i].first);
        }
    }
}

TEST_F(TypeLibTest, CoclassesNameTheirDefaultInterfaceAndEventSource) {
    for (const ExpectedCoclass& expected : expectedCoclasses()) {
        SCOPED_TRACE(narrow(expected.name));
        ComRef<ITypeInfo> coclass = typeNamed(library(), expected.name);
        const TypeAttr attr(*coclass);
        ASSERT_EQ(attr->typekind, TKIND_COCLASS);
        ASSERT_EQ(attr->cImplTypes, 2);
        INT flags = 0;
        check(coclass->GetImplTypeFlags(0, &flags), "GetImplTypeFlags");
        EXPECT_EQ(typeName(*implementedType(*coclass, 0)), expected.defaultInterface);
        EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
        check(coclass->GetImplTypeFlags(1, &flags), "GetImplTypeFlags");
        EXPECT_EQ(typeName(*implementedType(*coclass, 1)), expected.defaultSource);
        EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    }
}

// The resource the module will carry (TYPELIB 1) holds this library; the test program links it.
TEST_F(TypeLibTest, ResourceCarriesTheSameLibrary) {
    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    ComRef<ITypeLib> embedded = loadTypeLib(program);

    ASSERT_EQ(embedded->GetTypeInfoCount(), library().GetTypeInfoCount());
    for (UINT i = 0; i < embedded->GetTypeInfoCount(); ++i) {
        const TypeAttr fromResource(*typeAt(*embedded, i));
        const TypeAttr fromFile(*typeAt(library(), i));
        EXPECT_EQ(guidText(fromResource->guid), guidText(fromFile->guid)) << "type " << i;
        EXPECT_EQ(fromResource->cFuncs, fromFile->cFuncs) << "type " << i;
    }
    EXPECT_EQ(documentation(*embedded).name, libraryName);
}

} // namespace
} // namespace qel::typelib_test
