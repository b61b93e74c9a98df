#include "platform/Platform.h"

#include <windows.h>

#include <climits>

namespace qel::platform {

namespace {

const wchar_t* WideData(std::u16string_view text) {
    // char16_t and wchar_t are both UTF-16 units on Windows.
    return reinterpret_cast<const wchar_t*>(text.data());
}

} // namespace

std::string WideToAnsi(std::u16string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int units = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_ACP, 0, WideData(text), units, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_ACP, 0, WideData(text), units, result.data(), size, nullptr,
                            nullptr);
    }
    return result;
}

std::u16string AnsiToWide(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int bytes = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
    std::u16string result(static_cast<std::size_t>(size), u'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), bytes,
                            reinterpret_cast<wchar_t*>(result.data()), size);
    }
    return result;
}

} // namespace qel::platform
