// What the module knows of each of its creatable classes: names and
// identifiers for registration, dispatch and error objects.
#pragma once

#include <ole2.h>

namespace qel::automation {

struct TAutoClass {
    const wchar_t* name;   // the coclass, e.g. L"XAsaSession"
    const wchar_t* progId; // the library's name, a dot and the class name
    const CLSID* classId;
    const IID* defaultInterface; // what IDispatch serves
    const IID* eventInterface;   // the default source; nullptr when the class raises none
    // The default interface of the class before its current one extended it,
    // nullptr when there was none: QueryInterface answers it, and error
    // objects go on naming it, so that clients written for it see no change.
    const IID* earlierInterface = nullptr;

    // The interface error objects name.
    const IID* ErrorInterface() const noexcept {
        return earlierInterface != nullptr ? earlierInterface : defaultInterface;
    }
};

} // namespace qel::automation
