#include "core/AnsiText.h"

#include "platform/Platform.h"

namespace qel {

char AnsiUpperChar(char c) {
    return static_cast<char>(platform::AnsiCaseTable().upper[static_cast<unsigned char>(c)]);
}

bool AnsiSameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
    return platform::CompareIgnoringCase(a, b, platform::AnsiCaseTable());
}

} // namespace qel
