// Registration of an in-process server under the classes root: its type
// library and, per class, the class id, in-process server, ProgID, version and
// type library keys. The 32- and 64-bit builds of a server register their
// classes in their own registry views but share the ProgID, Interface and
// TypeLib keys, so unregistering one build leaves alone what the other still
// needs.
#pragma once

#include <ole2.h>

#include <string>
#include <vector>

namespace qel::com {

// What a failed step returns, by kind of step.
struct TRegistrationFailures {
    HRESULT keys;        // finding the module, writing or deleting a key
    HRESULT typeLibrary; // loading, registering or unregistering the type library
    HRESULT other;       // anything else, such as memory running out
};

struct TRegisteredClass {
    const GUID* classId;
    const wchar_t* progId;
    // The default value of the class and ProgID keys; empty when the class has none.
    const wchar_t* description;
};

class TServerRegistration {
public:
    TServerRegistration(const GUID& libraryId, TRegistrationFailures failures) noexcept
        : libraryId_(libraryId), failures_(failures) {}

    // S_OK, or the failure of the step that failed; what was written before stays.
    HRESULT Register(const std::wstring& modulePath,
                     const std::vector<TRegisteredClass>& classes) const noexcept;
    // S_OK, or the failure of the step that failed; what was deleted before
    // stays deleted. Entries already missing are no failure.
    HRESULT Unregister(const std::wstring& modulePath,
                       const std::vector<TRegisteredClass>& classes) const noexcept;

private:
    GUID libraryId_;
    TRegistrationFailures failures_;
};

// The in-process server path as registered: the short form when the path
// holds a blank, which some hosts split the path at.
std::wstring RegisteredServerPath(const std::wstring& path);

} // namespace qel::com
