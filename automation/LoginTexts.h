// The login texts of a session object: LoginUser, LoginPassword and the
// driver's own (LoginEngineName, ClientParams, ServerParams). They are parts
// of the connection strings, so the component holds them in the encoding those
// ask for (CharSet), which a later ClientParams may change. The object keeps
// what the client gave, as wide text, and whenever one changes gives all of
// them to the component again in the encoding then asked for: none loses a
// character, whatever order they were set in.
#pragma once

#include "core/VarnelSession.h"

#include <ole2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel::automation {

class TLoginTexts {
public:
    using Setter = std::function<void(std::string)>;

    // One more text of the session: its property name and how the component takes it.
    void Add(const char* name, Setter setter);
    // The client's new value of a text. When the encoding asked for cannot
    // hold one of the texts (an unpaired surrogate in UTF-8), raises
    // EAutomationError naming it, and the texts stay as they were.
    void Put(TVarnelSession& session, const char* name, BSTR value);

private:
    struct Entry {
        const char* name;
        Setter setter;
        std::optional<std::u16string> given; // nothing until the client sets it
    };
    // Gives every text the client set to the component, in the encoding the
    // parameters ask for.
    void Deliver(TVarnelSession& session);

    std::vector<Entry> entries_;
};

} // namespace qel::automation
