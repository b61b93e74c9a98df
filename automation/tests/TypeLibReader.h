// Small owning wrappers over the type-information interfaces, so that the tests read a library
// as data. Every unexpected failure of the API throws with the call and its HRESULT.
#pragma once

#include <ole2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::typelib_test {

struct ReleaseInterface {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using ComRef = std::unique_ptr<Interface, ReleaseInterface>;

// Throws std::runtime_error naming the call when hr is a failure.
void check(HRESULT hr, std::string_view call);

ComRef<ITypeLib> loadTypeLib(const std::wstring& path);

// GUIDs in registry form, upper case, as in the expected tables.
std::wstring guidText(const GUID& guid);

class TypeAttr {
public:
    explicit TypeAttr(ITypeInfo& info);
    ~TypeAttr();
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    const TYPEATTR* operator->() const { return attr_; }

private:
    ITypeInfo& info_;
    TYPEATTR* attr_ = nullptr;
};

class FuncDesc {
public:
    FuncDesc(ITypeInfo& info, UINT index);
    ~FuncDesc();
    FuncDesc(const FuncDesc&) = delete;
    FuncDesc& operator=(const FuncDesc&) = delete;
    const FUNCDESC* operator->() const { return desc_; }
    const FUNCDESC& operator*() const { return *desc_; }

private:
    ITypeInfo& info_;
    FUNCDESC* desc_ = nullptr;
};

class VarDesc {
public:
    VarDesc(ITypeInfo& info, UINT index);
    ~VarDesc();
    VarDesc(const VarDesc&) = delete;
    VarDesc& operator=(const VarDesc&) = delete;
    const VARDESC* operator->() const { return desc_; }

private:
    ITypeInfo& info_;
    VARDESC* desc_ = nullptr;
};

struct Documentation {
    std::wstring name;
    std::optional<std::wstring> docString; // absent when the item has none
    DWORD helpContext = 0;
    bool hasHelpFile = false;
};
Documentation documentation(ITypeInfo& info, MEMBERID member = MEMBERID_NIL);
Documentation documentation(ITypeLib& library, INT index = -1);

std::wstring typeName(ITypeInfo& info);
ComRef<ITypeInfo> typeAt(ITypeLib& library, UINT index);
// The library's type with this name; throws when there is none.
ComRef<ITypeInfo> typeNamed(ITypeLib& library, std::wstring_view name);
// The interface (vtable) part of a dual interface.
ComRef<ITypeInfo> vtablePart(ITypeInfo& dual);
ComRef<ITypeInfo> implementedType(ITypeInfo& info, UINT index);

// The member's name followed by the names of its parameters, as GetNames reports them.
std::vector<std::wstring> memberNames(ITypeInfo& info, MEMBERID member);

// A C-like spelling of a type: L"BSTR", L"VARIANT_BOOL*", L"IXAsaSession*", enumeration names.
std::wstring describeType(ITypeInfo& owner, const TYPEDESC& type);

} // namespace qel::typelib_test
