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
};

} // namespace qel::automation
