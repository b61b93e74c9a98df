#include "automation/LoginTexts.h"

#include "automation/AutomationError.h"
#include "core/Messages.h"

#include <cstring>
#include <utility>

namespace qel::automation {

void TLoginTexts::Add(const char* name, Setter setter) {
    entries_.push_back({name, std::move(setter), std::nullopt});
}

void TLoginTexts::Put(TVarnelSession& session, const char* name, BSTR value) {
    Entry* entry = nullptr;
    for (Entry& candidate : entries_) {
        if (std::strcmp(candidate.name, name) == 0) {
            entry = &candidate;
        }
    }
    if (entry == nullptr) {
        throw EAutomationError(std::string("No login text ") + name);
    }
    std::optional<std::u16string> previous = std::move(entry->given);
    entry->given = value == nullptr ? std::u16string()
                                    : std::u16string(reinterpret_cast<const char16_t*>(value),
                                                     SysStringLen(value));
    try {
        Deliver(session);
    } catch (...) {
        // What was given before converted before.
        entry->given = std::move(previous);
        Deliver(session);
        throw;
    }
}

void TLoginTexts::Deliver(TVarnelSession& session) {
    // The encoding is asked for by ASCII keywords, which read alike in both
    // encodings: giving the texts once in the ANSI code page shows which one
    // they are to be in.
    platform::TextEncoding encoding = platform::TextEncoding::Ansi;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::pair<Setter*, std::string>> converted;
        for (Entry& entry : entries_) {
            if (!entry.given) {
                continue;
            }
            std::size_t unpaired = 0;
            std::optional<std::string> text =
                platform::WideToText(*entry.given, encoding, &unpaired);
            if (!text) {
                throw EAutomationError(std::string(entry.name) + ": " +
                                       UnpairedSurrogateText((*entry.given)[unpaired], unpaired));
            }
            converted.emplace_back(&entry.setter, std::move(*text));
        }
        for (auto& [setter, text] : converted) {
            (*setter)(std::move(text));
        }
        const platform::TextEncoding asked = session.RequestedTextEncoding();
        if (asked == encoding) {
            return;
        }
        encoding = asked;
    }
}

} // namespace qel::automation
