#include "automation/tests/ArgumentBlockSweep.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::com_test {
namespace {

struct Member {
    std::string name;
    MEMBERID id;
    INVOKEKIND kind;
    std::vector<TYPEDESC> params; // without the retval
    // Kept for the TYPEDESCs of the parameters, which point into it.
    std::shared_ptr<ITypeInfo> owner;
};

std::string Narrow(const wchar_t* text) {
    std::string narrowed;
    for (; text != nullptr && *text != L'\0'; ++text) {
        narrowed += static_cast<char>(*text);
    }
    return narrowed;
}

std::shared_ptr<ITypeInfo> Shared(ITypeInfo* info) {
    info->AddRef();
    return std::shared_ptr<ITypeInfo>(info, [](ITypeInfo* held) { held->Release(); });
}

// The functions of an interface and of the interfaces it derives from, up to IDispatch.
void CollectMembers(const std::shared_ptr<ITypeInfo>& info, std::vector<Member>& members) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    const GUID guid = attr->guid;
    const WORD functions = attr->cFuncs;
    const WORD bases = attr->cImplTypes;
    info->ReleaseTypeAttr(attr);
    if (guid == IID_IDispatch || guid == IID_IUnknown) {
        return;
    }
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
        BSTR name = nullptr;
        UINT found = 0;
        info->GetNames(function->memid, &name, 1, &found);
        Member member{Narrow(name), function->memid, function->invkind, {}, info};
        SysFreeString(name);
        for (SHORT p = 0; p < function->cParams; ++p) {
            const ELEMDESC& param = function->lprgelemdescParam[p];
            if ((param.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) == 0) {
                member.params.push_back(param.tdesc);
            }
        }
        info->ReleaseFuncDesc(function);
        members.push_back(std::move(member));
    }
    if (bases > 0) {
        HREFTYPE reference = 0;
        ITypeInfo* base = nullptr;
        if (info->GetRefTypeOfImplType(0, &reference) == S_OK &&
            info->GetRefTypeInfo(reference, &base) == S_OK) {
            const std::shared_ptr<ITypeInfo> held = Shared(base);
            base->Release();
            CollectMembers(held, members);
        }
    }
}

WORD FlagsOf(INVOKEKIND kind) {
    switch (kind) {
    case INVOKE_PROPERTYGET:
        return DISPATCH_METHOD | DISPATCH_PROPERTYGET; // as script hosts ask
    case INVOKE_PROPERTYPUT:
        return DISPATCH_PROPERTYPUT;
    case INVOKE_PROPERTYPUTREF:
        return DISPATCH_PROPERTYPUTREF;
    default:
        return DISPATCH_METHOD;
    }
}

bool IsPut(INVOKEKIND kind) {
    return kind == INVOKE_PROPERTYPUT || kind == INVOKE_PROPERTYPUTREF;
}

// The arguments of one call with what they refer to; the array as Invoke
// takes it is arguments[1..], with a reference in wait at arguments[0].
class CallArguments {
public:
    CallArguments(const Member& member, std::size_t count, const wchar_t* goodText) {
        VariantInit(&trapTarget_);
        V_VT(&trapTarget_) = VT_BSTR;
        V_BSTR(&trapTarget_) = SysAllocString(L"trap");
        arguments_.resize(count + 1);
        for (VARIANT& argument : arguments_) {
            VariantInit(&argument);
        }
        V_VT(&arguments_[0]) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&arguments_[0]) = &trapTarget_;
        strings_.resize(count, nullptr);
        booleans_.resize(count, VARIANT_FALSE);
        // Parameter p sits at arguments_[count - p]: the last one first.
        for (std::size_t p = 0; p < count; ++p) {
            VARIANT& argument = arguments_[count - p];
            if (p >= member.params.size()) {
                V_VT(&argument) = VT_I4;
                V_I4(&argument) = 0;
                continue;
            }
            const TYPEDESC& type = member.params[p];
            const VARTYPE pointed =
                type.vt == VT_PTR && type.lptdesc != nullptr ? type.lptdesc->vt : VARTYPE{VT_EMPTY};
            if (type.vt == VT_BSTR) {
                V_VT(&argument) = VT_BSTR;
                V_BSTR(&argument) = SysAllocString(goodText);
            } else if (pointed == VT_BSTR) {
                V_VT(&argument) = VT_BYREF | VT_BSTR;
                V_BSTRREF(&argument) = &strings_[p];
            } else if (pointed == VT_BOOL) {
                V_VT(&argument) = VT_BYREF | VT_BOOL;
                V_BOOLREF(&argument) = &booleans_[p];
            } else if (type.vt == VT_BOOL) {
                V_VT(&argument) = VT_BOOL;
                V_BOOL(&argument) = VARIANT_FALSE;
            } else if (pointed == VT_USERDEFINED || type.vt == VT_DISPATCH) {
                V_VT(&argument) = VT_DISPATCH;
                V_DISPATCH(&argument) = nullptr;
            } else {
                // VARIANT, long and the enumerations
                V_VT(&argument) = VT_I4;
                V_I4(&argument) = 0;
            }
        }
    }
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;
    ~CallArguments() {
        for (std::size_t i = 1; i < arguments_.size(); ++i) {
            if ((V_VT(&arguments_[i]) & VT_BYREF) == 0) {
                VariantClear(&arguments_[i]);
            }
        }
        for (BSTR text : strings_) {
            SysFreeString(text);
        }
        VariantClear(&trapTarget_);
    }

    VARIANT* Array() { return arguments_.size() > 1 ? &arguments_[1] : nullptr; }
    // The reference before the array and what it refers to are as they were.
    bool TrapUntouched() const {
        return V_VT(&arguments_[0]) == (VT_BYREF | VT_VARIANT) &&
               V_VARIANTREF(&arguments_[0]) == &trapTarget_ && V_VT(&trapTarget_) == VT_BSTR &&
               V_BSTR(&trapTarget_) != nullptr && std::wstring(V_BSTR(&trapTarget_)) == L"trap";
    }

private:
    VARIANT trapTarget_;
    std::vector<VARIANT> arguments_;
    std::vector<BSTR> strings_;
    std::vector<VARIANT_BOOL> booleans_;
};

bool HeapsAreSound() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr)) {
            return false;
        }
    }
    return true;
}

struct Outcome {
    HRESULT hr;
    SCODE scode;
    std::wstring description;
};

std::wstring TakeText(BSTR& text) {
    std::wstring taken = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    text = nullptr;
    return taken;
}

// One call, through the object's Invoke or the type library's.
Outcome CallWith(const ArgumentBlockTarget& target, bool standard, const Member& member,
                 DISPPARAMS* params) {
    target.prepare();
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argumentError = 0;
    const WORD flags = FlagsOf(member.kind);
    VARIANT* resultPlace = IsPut(member.kind) ? nullptr : &result;
    const HRESULT hr =
        standard ? target.standard->Invoke(target.standardInstance, member.id, flags, params,
                                           resultPlace, &exception, &argumentError)
                 : target.object->Invoke(member.id, IID_NULL, LOCALE_USER_DEFAULT, flags, params,
                                         resultPlace, &exception, &argumentError);
    VariantClear(&result);
    if (exception.pfnDeferredFillIn != nullptr) {
        exception.pfnDeferredFillIn(&exception);
    }
    Outcome outcome{hr, exception.scode, TakeText(exception.bstrDescription)};
    TakeText(exception.bstrSource);
    TakeText(exception.bstrHelpFile);
    IErrorInfo* left = nullptr;
    if (GetErrorInfo(0, &left) == S_OK && left != nullptr) {
        left->Release();
    }
    return outcome;
}

// What a call may end with when its block is well-formed but does not fit the member.
const std::set<HRESULT>& StandardOutcomes() {
    static const std::set<HRESULT> outcomes{S_OK,
                                            DISP_E_EXCEPTION,
                                            DISP_E_BADPARAMCOUNT,
                                            DISP_E_PARAMNOTFOUND,
                                            DISP_E_NONAMEDARGS,
                                            DISP_E_TYPEMISMATCH,
                                            DISP_E_NOTACOLLECTION,
                                            DISP_E_MEMBERNOTFOUND,
                                            E_INVALIDARG};
    return outcomes;
}

enum class Expect { InvalidArgument, AsTheTypeLibrary };

struct Shape {
    const char* name;
    Expect expect;
    bool appliesToPuts;
    // Fills the block for a member with k parameters; the arguments live in args.
    std::function<void(std::size_t k, CallArguments& args, DISPPARAMS& params,
                       std::vector<DISPID>& named)>
        build;
    // How many arguments the block carries for a member with k parameters.
    std::function<std::size_t(std::size_t k)> count;
};

std::vector<Shape> Shapes() {
    return {
        {"more named arguments than arguments", Expect::InvalidArgument, true,
         [](std::size_t k, CallArguments& args, DISPPARAMS& params, std::vector<DISPID>& named) {
             // One argument short of the member, one named argument more than
             // there are arguments, naming no parameter: a count computed from
             // the two would reach before the array, onto the reference in wait.
             const std::size_t count = k > 0 ? k - 1 : 0;
             for (std::size_t i = 0; i <= count; ++i) {
                 named.push_back(static_cast<DISPID>(1000 + i));
             }
             params = {args.Array(), named.data(), static_cast<UINT>(count),
                       static_cast<UINT>(count + 1)};
         },
         [](std::size_t k) { return k > 0 ? k - 1 : 0; }},
        {"a count of named arguments without their list", Expect::InvalidArgument, true,
         [](std::size_t k, CallArguments& args, DISPPARAMS& params, std::vector<DISPID>&) {
             params = {args.Array(), nullptr, static_cast<UINT>(k > 0 ? k : 1), 1};
         },
         [](std::size_t k) { return k > 0 ? k : 1; }},
        {"DISPID_PROPERTYPUT on a member that is no put", Expect::AsTheTypeLibrary, false,
         [](std::size_t k, CallArguments& args, DISPPARAMS& params, std::vector<DISPID>& named) {
             // The well-formed arguments and one more, named as a put's value.
             named.push_back(DISPID_PROPERTYPUT);
             params = {args.Array(), named.data(), static_cast<UINT>(k + 1), 1};
         },
         [](std::size_t k) { return k + 1; }},
        {"no arguments and no array", Expect::AsTheTypeLibrary, true,
         [](std::size_t, CallArguments&, DISPPARAMS& params, std::vector<DISPID>&) {
             params = {nullptr, nullptr, 0, 0};
         },
         [](std::size_t) { return 0; }},
    };
}

} // namespace

void SweepArgumentBlocks(const ArgumentBlockTarget& target) {
    ASSERT_NE(target.object, nullptr);
    ASSERT_NE(target.members, nullptr);
    std::vector<Member> members;
    CollectMembers(Shared(target.members), members);
    ASSERT_FALSE(members.empty());
    ASSERT_TRUE(HeapsAreSound()) << "the heaps are sound before the sweep";
    for (const Shape& shape : Shapes()) {
        for (const Member& member : members) {
            if (IsPut(member.kind) && !shape.appliesToPuts) {
                continue;
            }
            SCOPED_TRACE(member.name + " (" + std::to_string(member.id) + ", kind " +
                         std::to_string(member.kind) + "): " + shape.name);
            const std::size_t k = member.params.size();
            const auto call = [&](bool standard) {
                CallArguments args(member, shape.count(k), target.goodText);
                DISPPARAMS params{};
                std::vector<DISPID> named;
                named.reserve(k + 2);
                shape.build(k, args, params, named);
                const Outcome outcome = CallWith(target, standard, member, &params);
                EXPECT_TRUE(args.TrapUntouched()) << "nothing before the arguments is touched";
                EXPECT_TRUE(HeapsAreSound()) << "the heaps are sound after the call";
                return outcome;
            };
            const Outcome ours = call(false);
            if (shape.expect == Expect::InvalidArgument) {
                EXPECT_EQ(ours.hr, E_INVALIDARG) << std::hex << ours.hr;
                continue;
            }
            EXPECT_TRUE(StandardOutcomes().count(ours.hr) != 0)
                << "unexpected result 0x" << std::hex << ours.hr;
            if (target.standard != nullptr) {
                const Outcome library = call(true);
                EXPECT_EQ(ours.hr, library.hr) << std::hex << ours.hr << " " << library.hr;
                EXPECT_EQ(ours.scode, library.scode);
                EXPECT_EQ(ours.description, library.description);
            }
        }
    }
}

} // namespace qel::com_test
