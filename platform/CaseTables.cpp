// Comparing text without regard to case with a code page's table: one lookup
// per byte, a double-byte character compared byte for byte, so that a name
// found by a case-insensitive lookup costs no more than an exact one.
#include "platform/CaseTables.h"

#include <algorithm>

namespace qel::platform {

CaseTable detail::AsciiCaseTable() noexcept {
    CaseTable table;
    for (int byte = 0; byte < 256; ++byte) {
        table.upper[static_cast<std::size_t>(byte)] =
            static_cast<std::uint8_t>(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte);
    }
    return table;
}

int CompareIgnoringCase(std::string_view a, std::string_view b, const CaseTable& table) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < common) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (table.doubleByte && (table.leadByte[x] || table.leadByte[y])) {
            // The two bytes of the character as they are.
            if (x != y) {
                return x - y;
            }
            if (++i < common && a[i] != b[i]) {
                return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
            }
            ++i;
            continue;
        }
        const int ux = table.upper[x];
        const int uy = table.upper[y];
        if (ux != uy) {
            return ux - uy;
        }
        ++i;
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace qel::platform
