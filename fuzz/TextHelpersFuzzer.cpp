// The text helpers on any arguments, with the properties their callers rely on.
#include "FuzzInput.h"
#include "core/AnsiText.h"
#include "core/QelUtil.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

bool IsTrimmable(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qel::fuzz::FuzzInput input(data, size);
    const int part = static_cast<int>(input.Below(8)) - 1; // -1 to 6
    const std::string a = input.Text();
    const std::string b = input.Text();
    const std::string c = input.Rest();

    std::string joined = a;
    qel::AppendWithSeparator(joined, b, c);
    FUZZ_CHECK(joined.size() == a.size() + c.size() + (a.empty() || c.empty() ? 0 : b.size()));
    FUZZ_CHECK(joined.compare(0, a.size(), a) == 0);

    if (b.size() == 1) {
        const std::string extracted = qel::ExtractPart(a, b, part);
        FUZZ_CHECK(extracted.size() <= a.size());
        FUZZ_CHECK(extracted.find(b[0]) == std::string::npos);
        FUZZ_CHECK(part >= 1 || extracted.empty());
    } else {
        bool rejected = false;
        try {
            qel::ExtractPart(a, b, part);
        } catch (const std::invalid_argument&) {
            rejected = true;
        }
        FUZZ_CHECK(rejected);
    }

    qel::IsPathPrefixed(a);
    FUZZ_CHECK(qel::DatabaseNameOf(a).size() <= a.size());

    const std::string replaced = qel::ReplaceChars(b, c, a);
    if (c.empty()) {
        for (const char ch : b) {
            FUZZ_CHECK(replaced.find(ch) == std::string::npos);
        }
    }

    std::vector<char> buffer(a.begin(), a.end());
    buffer.push_back('\0');
    qel::TrimTrailing(buffer.data());
    const std::string trimmed(buffer.data());
    FUZZ_CHECK(trimmed.empty() || !IsTrimmable(trimmed.back()));
    FUZZ_CHECK(std::string(a.c_str()).compare(0, trimmed.size(), trimmed) == 0);
    qel::TrimTrailing(nullptr);

    const int ab = qel::AnsiCompareText(a, b);
    const int ba = qel::AnsiCompareText(b, a);
    FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    FUZZ_CHECK(qel::AnsiSameText(a, b) == (ab == 0));
    FUZZ_CHECK(qel::AnsiSameText(a, a));
    return 0;
}
