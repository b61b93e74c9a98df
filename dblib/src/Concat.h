// Builds a string from pieces by appending them (operator+ on a literal and
// a temporary string trips a false -Wrestrict in GCC 12's 32-bit builds).
#pragma once

#include <string>
#include <string_view>

namespace dblib {

template <class... Parts>
std::string Concat(const Parts&... parts) {
    std::string result;
    (result.append(std::string_view(parts)), ...);
    return result;
}

} // namespace dblib
