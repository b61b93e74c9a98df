// The events an object raises: its class's default source interface, found
// through the object's class information, with the name of every event, and
// the connection point through which a sink receives them.
#pragma once

#include "automation/ComPtr.h"

#include <ole2.h>

#include <ocidl.h>
#include <string>
#include <vector>

namespace qel::connector {

using automation::TComPtr;

struct TEventMember {
    DISPID id;
    std::wstring name;
};

struct TSourceEvents {
    IID eventInterface{};
    std::wstring interfaceName;
    std::vector<TEventMember> events;
    TComPtr<IConnectionPoint> connectionPoint;
};

// Throws EConnectorError, saying what the object lacks, when its events
// cannot be reached.
TSourceEvents FindSourceEvents(IDispatch& source);

} // namespace qel::connector
