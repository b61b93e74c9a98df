// A code page's case table made with the system's own conversions: each byte
// to its character, the character to upper case (the invariant mapping, so
// that no locale makes i and I strangers), and back, kept only when the
// capital is a character of the code page that converts back to it. ASCII
// keeps its own letters whatever the code page.
#include "platform/CaseTables.h"

#include <windows.h>

namespace qel::platform {

namespace {

// The byte of the capital of byte's character, or nullopt.
std::optional<std::uint8_t> CapitalOf(UINT codePage, std::uint8_t byte) {
    const char single = static_cast<char>(byte);
    wchar_t character = 0;
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &single, 1, &character, 1) != 1) {
        return std::nullopt;
    }
    wchar_t capital = 0;
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &character, 1, &capital, 1) != 1 ||
        capital == character) {
        return std::nullopt;
    }
    char back[2] = {};
    BOOL usedDefault = FALSE;
    if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &capital, 1, back, 2, nullptr,
                            &usedDefault) != 1 ||
        usedDefault) {
        return std::nullopt;
    }
    // Not a look-alike that the conversion picked.
    wchar_t again = 0;
    if (MultiByteToWideChar(codePage, 0, back, 1, &again, 1) != 1 || again != capital) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(back[0]);
}

} // namespace

std::optional<CaseTable> MakeCaseTable(std::uint32_t codePage) {
    CPINFO info{};
    if (!GetCPInfo(codePage, &info)) {
        return std::nullopt;
    }
    CaseTable table = detail::AsciiCaseTable();
    if (info.MaxCharSize > 2) {
        return table;
    }
    if (info.MaxCharSize == 2) {
        table.doubleByte = true;
        for (std::size_t range = 0; range + 1 < MAX_LEADBYTES && info.LeadByte[range] != 0;
             range += 2) {
            for (unsigned byte = info.LeadByte[range]; byte <= info.LeadByte[range + 1]; ++byte) {
                table.leadByte[byte] = true;
            }
        }
    }
    for (unsigned byte = 0x80; byte < 256; ++byte) {
        if (table.leadByte[byte]) {
            continue;
        }
        const std::optional<std::uint8_t> capital =
            CapitalOf(static_cast<UINT>(codePage), static_cast<std::uint8_t>(byte));
        if (capital && !table.leadByte[*capital]) {
            table.upper[byte] = *capital;
        }
    }
    return table;
}

const CaseTable& AnsiCaseTable() {
    static const CaseTable table = MakeCaseTable(GetACP()).value_or(detail::AsciiCaseTable());
    return table;
}

} // namespace qel::platform
