#include "automation/TypeLibrary.h"

#include "automation/AutomationError.h"
#include "automation/ServerModule.h"

#include <mutex>
#include <new>
#include <string>

namespace qel::automation {

namespace {

struct TTypeLibraryCache {
    std::mutex mutex;
    TComPtr<ITypeLib> library;
    std::map<const TAutoClass*, std::shared_ptr<const TClassTypeInfo>> classes;
};

TTypeLibraryCache& Cache() {
    static TTypeLibraryCache cache;
    return cache;
}

void Check(HRESULT result, const std::string& what) {
    if (FAILED(result)) {
        throw EAutomationError("The type library of the server module cannot be used: " + what +
                               " failed with " + HResultText(result));
    }
}

TComPtr<ITypeLib> LoadedLibrary(TTypeLibraryCache& cache) {
    if (!cache.library) {
        const std::wstring file = ServerModuleFileName();
        Check(file.empty() ? HRESULT_FROM_WIN32(GetLastError()) : S_OK, "finding the module file");
        Check(LoadTypeLibEx(file.c_str(), REGKIND_NONE, cache.library.Receive()),
              "loading it from the module file");
    }
    return cache.library;
}

TComPtr<ITypeInfo> TypeInfoOf(ITypeLib& library, const GUID& id) {
    TComPtr<ITypeInfo> info;
    Check(library.GetTypeInfoOfGuid(id, info.Receive()), "finding a type of the class");
    return info;
}

// The interface part of a dual interface; Invoke needs it, since dispatching
// through the dispatch part would only come back to the object's own Invoke.
TComPtr<ITypeInfo> VtablePart(ITypeInfo& dual) {
    HREFTYPE reference = 0;
    Check(dual.GetRefTypeOfImplType(-1, &reference), "finding the vtable part of an interface");
    TComPtr<ITypeInfo> part;
    Check(dual.GetRefTypeInfo(reference, part.Receive()),
          "loading the vtable part of an interface");
    return part;
}

bool IsInOutString(const ELEMDESC& parameter) {
    const USHORT flags = parameter.paramdesc.wParamFlags;
    const TYPEDESC& type = parameter.tdesc;
    return (flags & PARAMFLAG_FIN) != 0 && (flags & PARAMFLAG_FOUT) != 0 && type.vt == VT_PTR &&
           type.lptdesc != nullptr && type.lptdesc->vt == VT_BSTR;
}

// Walks an interface and the interfaces it derives from, up to IDispatch.
void CollectInOutStrings(ITypeInfo& info, std::map<MEMBERID, std::vector<UINT>>& found) {
    TYPEATTR* attr = nullptr;
    Check(info.GetTypeAttr(&attr), "reading an interface");
    const WORD functions = attr->cFuncs;
    const WORD bases = attr->cImplTypes;
    const bool isIDispatch = attr->guid == IID_IDispatch;
    info.ReleaseTypeAttr(attr);
    if (isIDispatch) {
        return;
    }
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* function = nullptr;
        Check(info.GetFuncDesc(i, &function), "reading a method");
        if (function->invkind == INVOKE_FUNC) {
            for (SHORT p = 0; p < function->cParams; ++p) {
                if (IsInOutString(function->lprgelemdescParam[p])) {
                    found[function->memid].push_back(static_cast<UINT>(p));
                }
            }
        }
        info.ReleaseFuncDesc(function);
    }
    if (bases > 0) {
        HREFTYPE reference = 0;
        Check(info.GetRefTypeOfImplType(0, &reference), "finding a base interface");
        TComPtr<ITypeInfo> base;
        Check(info.GetRefTypeInfo(reference, base.Receive()), "loading a base interface");
        CollectInOutStrings(*base, found);
    }
}

} // namespace

HRESULT TClassTypeInfo::IdOfName(LPOLESTR name, DISPID& id) const {
    // Enough for every member in a few spellings; beyond it names are only
    // looked up, so that a script inventing names cannot grow the table.
    constexpr std::size_t kRememberedNames = 1024;
    try {
        const std::wstring key(name);
        {
            const std::lock_guard lock(namesMutex_);
            if (const auto known = idsOfNames_.find(key); known != idsOfNames_.end()) {
                id = known->second;
                return S_OK;
            }
        }
        const HRESULT outcome = vtableInfo->GetIDsOfNames(&name, 1, &id);
        if (outcome == S_OK) {
            const std::lock_guard lock(namesMutex_);
            if (idsOfNames_.size() < kRememberedNames) {
                idsOfNames_.emplace(key, id);
            }
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

TComPtr<ITypeLib> ServerTypeLibrary() {
    TTypeLibraryCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    return LoadedLibrary(cache);
}

std::shared_ptr<const TClassTypeInfo> ClassTypeInfo(const TAutoClass& autoClass) {
    TTypeLibraryCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    if (const auto known = cache.classes.find(&autoClass); known != cache.classes.end()) {
        return known->second;
    }
    const TComPtr<ITypeLib> library = LoadedLibrary(cache);
    auto info = std::make_shared<TClassTypeInfo>();
    info->dispatchInfo = TypeInfoOf(*library, *autoClass.defaultInterface);
    info->vtableInfo = VtablePart(*info->dispatchInfo);
    info->classInfo = TypeInfoOf(*library, *autoClass.classId);
    if (autoClass.eventInterface != nullptr) {
        info->eventInfo = TypeInfoOf(*library, *autoClass.eventInterface);
    }
    CollectInOutStrings(*info->vtableInfo, info->inOutStringParameters);
    cache.classes.emplace(&autoClass, info);
    return info;
}

void ReleaseServerTypeLibrary() noexcept {
    TTypeLibraryCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    cache.classes.clear();
    cache.library.Reset();
}

} // namespace qel::automation
