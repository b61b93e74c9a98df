#include "automation/tests/TypeLibReader.h"

#include <cstdio>
#include <stdexcept>

namespace qel::typelib_test {
namespace {

struct FreeString {
    void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using OwnedString = std::unique_ptr<OLECHAR, FreeString>;

std::wstring textOf(const OwnedString& text) {
    return text ? std::wstring(text.get(), SysStringLen(text.get())) : std::wstring();
}

Documentation documentationFrom(BSTR name, BSTR docString, DWORD helpContext, BSTR helpFile) {
    const OwnedString ownedName(name), ownedDoc(docString), ownedHelpFile(helpFile);
    std::optional<std::wstring> doc;
    if (ownedDoc)
        doc = textOf(ownedDoc);
    return {textOf(ownedName), doc, helpContext, ownedHelpFile != nullptr};
}

} // namespace

void check(HRESULT hr, std::string_view call) {
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
        throw std::runtime_error(std::string(call) + " failed with " + code);
    }
}

ComRef<ITypeLib> loadTypeLib(const std::wstring& path) {
    ITypeLib* library = nullptr;
    check(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library), "LoadTypeLibEx");
    return ComRef<ITypeLib>(library);
}

std::wstring guidText(const GUID& guid) {
    wchar_t text[40];
    if (StringFromGUID2(guid, text, 40) == 0)
        throw std::runtime_error("StringFromGUID2 failed");
    return text;
}

TypeAttr::TypeAttr(ITypeInfo& info) : info_(info) {
    check(info_.GetTypeAttr(&attr_), "ITypeInfo::GetTypeAttr");
}
TypeAttr::~TypeAttr() {
    info_.ReleaseTypeAttr(attr_);
}

FuncDesc::FuncDesc(ITypeInfo& info, UINT index) : info_(info) {
    check(info_.GetFuncDesc(index, &desc_), "ITypeInfo::GetFuncDesc");
}
FuncDesc::~FuncDesc() {
    info_.ReleaseFuncDesc(desc_);
}

VarDesc::VarDesc(ITypeInfo& info, UINT index) : info_(info) {
    check(info_.GetVarDesc(index, &desc_), "ITypeInfo::GetVarDesc");
}
VarDesc::~VarDesc() {
    info_.ReleaseVarDesc(desc_);
}

Documentation documentation(ITypeInfo& info, MEMBERID member) {
    BSTR name = nullptr, docString = nullptr, helpFile = nullptr;
    DWORD helpContext = 0;
    check(info.GetDocumentation(member, &name, &docString, &helpContext, &helpFile),
          "ITypeInfo::GetDocumentation");
    return documentationFrom(name, docString, helpContext, helpFile);
}

Documentation documentation(ITypeLib& library, INT index) {
    BSTR name = nullptr, docString = nullptr, helpFile = nullptr;
    DWORD helpContext = 0;
    check(library.GetDocumentation(index, &name, &docString, &helpContext, &helpFile),
          "ITypeLib::GetDocumentation");
    return documentationFrom(name, docString, helpContext, helpFile);
}

std::wstring typeName(ITypeInfo& info) {
    return documentation(info).name;
}

ComRef<ITypeInfo> typeAt(ITypeLib& library, UINT index) {
    ITypeInfo* info = nullptr;
    check(library.GetTypeInfo(index, &info), "ITypeLib::GetTypeInfo");
    return ComRef<ITypeInfo>(info);
}

ComRef<ITypeInfo> typeNamed(ITypeLib& library, std::wstring_view name) {
    for (UINT i = 0; i < library.GetTypeInfoCount(); ++i) {
        ComRef<ITypeInfo> info = typeAt(library, i);
        if (typeName(*info) == name)
            return info;
    }
    throw std::runtime_error("the library has no type named " +
                             std::string(name.begin(), name.end()));
}

ComRef<ITypeInfo> vtablePart(ITypeInfo& dual) {
    HREFTYPE href = 0;
    check(dual.GetRefTypeOfImplType(static_cast<UINT>(-1), &href),
          "ITypeInfo::GetRefTypeOfImplType(-1)");
    ITypeInfo* part = nullptr;
    check(dual.GetRefTypeInfo(href, &part), "ITypeInfo::GetRefTypeInfo");
    return ComRef<ITypeInfo>(part);
}

ComRef<ITypeInfo> implementedType(ITypeInfo& info, UINT index) {
    HREFTYPE href = 0;
    check(info.GetRefTypeOfImplType(index, &href), "ITypeInfo::GetRefTypeOfImplType");
    ITypeInfo* implemented = nullptr;
    check(info.GetRefTypeInfo(href, &implemented), "ITypeInfo::GetRefTypeInfo");
    return ComRef<ITypeInfo>(implemented);
}

std::vector<std::wstring> memberNames(ITypeInfo& info, MEMBERID member) {
    constexpr UINT maxNames = 16;
    BSTR names[maxNames] = {};
    UINT count = 0;
    check(info.GetNames(member, names, maxNames, &count), "ITypeInfo::GetNames");
    std::vector<std::wstring> result;
    for (UINT i = 0; i < count; ++i)
        result.push_back(textOf(OwnedString(names[i])));
    return result;
}

std::wstring describeType(ITypeInfo& owner, const TYPEDESC& type) {
    switch (type.vt) {
    case VT_PTR:
        return describeType(owner, *type.lptdesc) + L"*";
    case VT_USERDEFINED: {
        ITypeInfo* referenced = nullptr;
        check(owner.GetRefTypeInfo(type.hreftype, &referenced), "ITypeInfo::GetRefTypeInfo");
        return typeName(*ComRef<ITypeInfo>(referenced));
    }
    case VT_BSTR:
        return L"BSTR";
    case VT_BOOL:
        return L"VARIANT_BOOL";
    case VT_I4:
        return L"long";
    case VT_VARIANT:
        return L"VARIANT";
    case VT_DISPATCH:
        return L"IDispatch*";
    case VT_HRESULT:
        return L"HRESULT";
    case VT_VOID:
        return L"void";
    default:
        return L"VT " + std::to_wstring(type.vt);
    }
}

} // namespace qel::typelib_test
