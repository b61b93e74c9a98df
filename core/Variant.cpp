#include "core/Variant.h"

#include "core/DateTime.h"
#include "platform/Platform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>

namespace qel {
namespace {

constexpr std::int64_t kCurrencyScale = 10000;
constexpr double kTwoTo63 = 9223372036854775808.0;

// --- Reading text --------------------------------------------------------------
// Templates over char (String) and char16_t (OleStr), so that wide text is read
// in place rather than converted first.

template <typename CharT>
bool IsBlank(CharT c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

template <typename CharT>
bool IsDigit(CharT c) {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
template <typename CharT>
int DigitValue(CharT c) {
    if (IsDigit(c)) {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a') + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A') + 10;
    }
    return -1;
}

template <typename CharT>
std::basic_string_view<CharT> TrimBlanks(std::basic_string_view<CharT> text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Equality with a lower-case ASCII word, ignoring the case of ASCII letters.
template <typename CharT>
bool IsWord(std::basic_string_view<CharT> text, std::string_view lowerCaseWord) {
    if (text.size() != lowerCaseWord.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<char32_t>(text[i]) | 0x20) != static_cast<char32_t>(lowerCaseWord[i])) {
            return false;
        }
    }
    return true;
}

// A parsed number: 0.d1d2d3... x 10^pointPosition, the digits without leading
// zeros; no digits is zero.
struct DecimalNumber {
    // More digits than any double needs to round correctly; past them only
    // whether a dropped digit was non-zero matters.
    static constexpr int kMaxDigits = 780;
    bool negative = false;
    char digits[kMaxDigits];
    int digitCount = 0;
    bool droppedNonZero = false;
    std::int64_t pointPosition = 0;
};

// Far enough past every target's range that a larger exponent changes nothing.
constexpr std::int64_t kExponentLimit = 100000;

template <typename CharT>
bool ScanDecimal(std::basic_string_view<CharT> text, DecimalNumber& number) {
    std::size_t i = 0;
    const auto at = [&](char c) { return i < text.size() && text[i] == c; };
    // Adds a digit; false for a leading zero, which is not kept.
    const auto addDigit = [&](CharT c) {
        if (number.digitCount == 0 && c == '0') {
            return false;
        }
        if (number.digitCount < DecimalNumber::kMaxDigits) {
            number.digits[number.digitCount++] = static_cast<char>(c);
        } else if (c != '0') {
            number.droppedNonZero = true;
        }
        return true;
    };

    if (at('+') || at('-')) {
        number.negative = text[i++] == '-';
    }
    bool anyDigit = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        anyDigit = true;
        if (addDigit(text[i])) {
            ++number.pointPosition;
        }
    }
    if (at('.')) {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            anyDigit = true;
            if (!addDigit(text[i])) {
                --number.pointPosition;
            }
        }
    }
    if (!anyDigit) {
        return false;
    }
    if (at('e') || at('E')) {
        ++i;
        bool negativeExponent = false;
        if (at('+') || at('-')) {
            negativeExponent = text[i++] == '-';
        }
        if (i == text.size() || !IsDigit(text[i])) {
            return false;
        }
        std::int64_t exponent = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
        }
        number.pointPosition += negativeExponent ? -exponent : exponent;
    }
    if (number.digitCount == 0) {
        number = DecimalNumber{};
    }
    return i == text.size();
}

void SetInteger(std::int64_t value, DecimalNumber& number) {
    number = DecimalNumber{};
    if (value == 0) {
        return;
    }
    number.negative = value < 0;
    const std::uint64_t magnitude =
        number.negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto end =
        std::to_chars(number.digits, number.digits + DecimalNumber::kMaxDigits, magnitude).ptr;
    number.digitCount = static_cast<int>(end - number.digits);
    number.pointPosition = number.digitCount;
}

// "&H" and "&O" forms: at most 32 bits, read as a signed 32-bit integer.
template <typename CharT>
bool ScanRadixForm(std::basic_string_view<CharT> text, DecimalNumber& number) {
    if (text.size() < 3 || text[0] != '&') {
        return false;
    }
    int radix = 0;
    if (text[1] == 'H' || text[1] == 'h') {
        radix = 16;
    } else if (text[1] == 'O' || text[1] == 'o') {
        radix = 8;
    } else {
        return false;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit < 0 || digit >= radix) {
            return false;
        }
        bits = bits * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (bits > 0xFFFFFFFFu) {
            return false;
        }
    }
    SetInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)), number);
    return true;
}

template <typename CharT>
bool ParseNumber(std::basic_string_view<CharT> text, DecimalNumber& number) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '&') {
        return ScanRadixForm(text, number);
    }
    return ScanDecimal(text, number);
}

std::optional<std::int64_t> ApplySign(std::uint64_t magnitude, bool negative) {
    constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
    if (magnitude > (negative ? kMaxPositive + 1 : kMaxPositive)) {
        return std::nullopt;
    }
    // Modular conversion: also right for the magnitude 2^63.
    return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

// The number x 10^scale rounded half to even to an integer.
std::optional<std::int64_t> RoundNumber(const DecimalNumber& number, int scale) {
    if (number.digitCount == 0) {
        return 0;
    }
    const std::int64_t integerDigits = number.pointPosition + scale;
    if (integerDigits > 19) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (std::int64_t i = 0; i < integerDigits; ++i) {
        const unsigned digit =
            i < number.digitCount ? static_cast<unsigned>(number.digits[i] - '0') : 0;
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (integerDigits >= 0 && integerDigits < number.digitCount) {
        const char first = number.digits[integerDigits];
        bool aboveHalf = number.droppedNonZero;
        for (std::int64_t i = integerDigits + 1; i < number.digitCount && !aboveHalf; ++i) {
            aboveHalf = number.digits[i] != '0';
        }
        if (first > '5' || (first == '5' && (aboveHalf || magnitude % 2 == 1))) {
            ++magnitude;
        }
    }
    return ApplySign(magnitude, number.negative);
}

std::optional<double> NumberToDouble(const DecimalNumber& number) {
    if (number.digitCount == 0 || number.pointPosition < -400) {
        return 0.0; // below the smallest subnormal
    }
    if (number.pointPosition > 400) {
        return std::nullopt; // above the largest double
    }
    char text[DecimalNumber::kMaxDigits + 32];
    char* out = text;
    if (number.negative) {
        *out++ = '-';
    }
    for (int i = 0; i < number.digitCount; ++i) {
        *out++ = number.digits[i];
    }
    std::int64_t exponent = number.pointPosition - number.digitCount;
    if (number.droppedNonZero) {
        // Stands for the dropped digits, so that a value just above a halfway
        // point is not rounded as if it were on it.
        *out++ = '1';
        --exponent;
    }
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text, exponent).ptr;

    double value = 0;
    const auto [end, error] = std::from_chars(text, out, value);
    if (error == std::errc::result_out_of_range) {
        if (number.pointPosition > 0) {
            return std::nullopt;
        }
        return 0.0;
    }
    if (error != std::errc{} || end != out) {
        return std::nullopt;
    }
    return value;
}

// --- Reading dates -------------------------------------------------------------

template <typename CharT>
class TextReader {
public:
    explicit TextReader(std::basic_string_view<CharT> text) : text_(text) {}

    bool atEnd() const { return position_ == text_.size(); }
    bool skip(char c) {
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }
    std::size_t skipBlanks() {
        const std::size_t start = position_;
        while (position_ < text_.size() && IsBlank(text_[position_])) {
            ++position_;
        }
        return position_ - start;
    }
    // minDigits to maxDigits decimal digits.
    std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) {
        int value = 0;
        std::size_t count = 0;
        while (count < maxDigits && position_ < text_.size() && IsDigit(text_[position_])) {
            value = value * 10 + static_cast<int>(text_[position_++] - '0');
            ++count;
        }
        if (count < minDigits) {
            return std::nullopt;
        }
        return value;
    }
    // A fraction of a second after its ".", cut to milliseconds.
    std::optional<int> milliseconds() {
        int value = 0;
        std::size_t count = 0;
        for (; position_ < text_.size() && IsDigit(text_[position_]); ++position_, ++count) {
            if (count < 3) {
                value = value * 10 + static_cast<int>(text_[position_] - '0');
            }
        }
        if (count == 0) {
            return std::nullopt;
        }
        for (; count < 3; ++count) {
            value *= 10;
        }
        return value;
    }

private:
    std::basic_string_view<CharT> text_;
    std::size_t position_ = 0;
};

template <typename CharT>
bool ReadDate(TextReader<CharT>& reader, DateTimeParts& parts) {
    const auto year = reader.number(4, 4);
    if (!year) {
        return false;
    }
    char separator = '-';
    if (reader.skip('/')) {
        separator = '/';
    } else if (!reader.skip('-')) {
        return false;
    }
    const auto month = reader.number(1, 2);
    if (!month || !reader.skip(separator)) {
        return false;
    }
    const auto day = reader.number(1, 2);
    if (!day) {
        return false;
    }
    parts.year = *year;
    parts.month = *month;
    parts.day = *day;
    return true;
}

template <typename CharT>
bool ReadTime(TextReader<CharT>& reader, DateTimeParts& parts) {
    const auto hour = reader.number(1, 2);
    const auto minute = hour && reader.skip(':') ? reader.number(2, 2) : std::nullopt;
    if (!minute) {
        return false;
    }
    parts.hour = *hour;
    parts.minute = *minute;
    if (reader.skip(':')) {
        const auto second = reader.number(2, 2);
        if (!second) {
            return false;
        }
        parts.second = *second;
        if (reader.skip('.')) {
            const auto milliseconds = reader.milliseconds();
            if (!milliseconds) {
                return false;
            }
            parts.millisecond = *milliseconds;
        }
    }
    return true;
}

template <typename CharT>
std::optional<double> ParseDate(std::basic_string_view<CharT> text) {
    text = TrimBlanks(text);
    DateTimeParts parts; // day 0, midnight: what a missing part means
    TextReader<CharT> reader(text);
    if (ReadDate(reader, parts)) {
        if (reader.atEnd()) {
            return EncodeDateTime(parts);
        }
        if (!reader.skip('T') && !reader.skip('t') && reader.skipBlanks() == 0) {
            return std::nullopt;
        }
    } else {
        reader = TextReader<CharT>(text);
    }
    if (!ReadTime(reader, parts) || !reader.atEnd()) {
        return std::nullopt;
    }
    return EncodeDateTime(parts);
}

template <typename CharT>
std::optional<bool> ParseBoolean(std::basic_string_view<CharT> text) {
    const auto trimmed = TrimBlanks(text);
    if (IsWord(trimmed, "true")) {
        return true;
    }
    if (IsWord(trimmed, "false")) {
        return false;
    }
    DecimalNumber number;
    if (!ParseNumber(trimmed, number)) {
        return std::nullopt;
    }
    return number.digitCount != 0;
}

// --- Numbers ---------------------------------------------------------------------

// Half to even, as OLE rounds; nullopt when the result leaves the int64 range.
std::optional<std::int64_t> RoundToInt64(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    double rounded = std::round(value);
    if (std::fabs(value - std::trunc(value)) == 0.5) {
        rounded = 2.0 * std::round(value / 2.0);
    }
    if (rounded < -kTwoTo63 || rounded >= kTwoTo63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

std::int64_t RoundCurrencyToInteger(std::int64_t tenThousandths) {
    std::int64_t quotient = tenThousandths / kCurrencyScale;
    const std::int64_t remainder = std::abs(tenThousandths % kCurrencyScale);
    if (remainder > kCurrencyScale / 2 || (remainder == kCurrencyScale / 2 && quotient % 2 != 0)) {
        quotient += tenThousandths < 0 ? -1 : 1;
    }
    return quotient;
}

std::optional<double> OleDate(double value) {
    if (!IsOleDate(value)) {
        return std::nullopt;
    }
    return value;
}

// --- Writing text ----------------------------------------------------------------

template <typename Float>
std::optional<std::string> FormatFloat(Float value, int significantDigits) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    if (value == 0) {
        value = 0; // no "-0"
    }
    char text[48];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value,
                                            std::chars_format::general, significantDigits);
    if (error != std::errc{}) {
        return std::nullopt;
    }
    std::string result(text, end);
    if (const auto e = result.find('e'); e != std::string::npos) {
        result[e] = 'E';
    }
    return result;
}

std::string FormatInteger(std::int64_t value) {
    char text[24];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

std::string FormatCurrency(std::int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                             : static_cast<std::uint64_t>(tenThousandths);
    const std::uint64_t scale = kCurrencyScale;
    char text[32];
    char* out = text;
    if (negative) {
        *out++ = '-';
    }
    out = std::to_chars(out, text + sizeof text, magnitude / scale).ptr;
    std::uint64_t fraction = magnitude % scale;
    if (fraction != 0) {
        *out++ = '.';
        for (std::uint64_t digit = scale / 10; fraction != 0; digit /= 10) {
            *out++ = static_cast<char>('0' + fraction / digit);
            fraction %= digit;
        }
    }
    return {text, out};
}

void AppendDigits(std::string& text, int value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i, value /= 10) {
        digits[i] = static_cast<char>('0' + value % 10);
    }
    text.append(digits, static_cast<std::size_t>(width));
}

std::optional<std::string> FormatDate(double value) {
    const auto parts = DecodeDateTime(value);
    if (!parts) {
        return std::nullopt;
    }
    const bool dayZero = parts->year == 1899 && parts->month == 12 && parts->day == 30;
    const bool midnight = parts->hour == 0 && parts->minute == 0 && parts->second == 0;
    std::string text;
    if (!dayZero) {
        AppendDigits(text, parts->year, 4);
        text += '-';
        AppendDigits(text, parts->month, 2);
        text += '-';
        AppendDigits(text, parts->day, 2);
        if (midnight) {
            return text;
        }
        text += ' ';
    }
    AppendDigits(text, parts->hour, 2);
    text += ':';
    AppendDigits(text, parts->minute, 2);
    text += ':';
    AppendDigits(text, parts->second, 2);
    return text;
}

} // namespace

// --- Accessors -----------------------------------------------------------------------

std::uint16_t Variant::oleVarType() const noexcept {
    if (type_ == VarType::Other) {
        return static_cast<std::uint16_t>(integerValue());
    }
    return static_cast<std::uint16_t>(type_);
}

// --- Conversions ---------------------------------------------------------------------

std::optional<std::string> Variant::toString() const noexcept {
    try {
        switch (type_) {
        case VarType::Empty:
            return std::string();
        case VarType::SmallInt:
        case VarType::Integer:
        case VarType::Byte:
            return FormatInteger(integerValue());
        case VarType::Boolean:
            return integerValue() != 0 ? "True" : "False";
        case VarType::Currency:
            return FormatCurrency(integerValue());
        case VarType::Single:
            return FormatFloat(static_cast<float>(floatValue()), 7);
        case VarType::Double:
            return FormatFloat(floatValue(), 15);
        case VarType::Date:
            return FormatDate(floatValue());
        case VarType::OleStr:
            return platform::WideToAnsi(asWide());
        case VarType::String:
            return asAnsi();
        default:
            return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::u16string> Variant::toWide() const noexcept {
    try {
        if (type_ == VarType::OleStr) {
            return asWide();
        }
        if (type_ == VarType::String) {
            return platform::AnsiToWide(asAnsi());
        }
        // Every other text form is ASCII.
        const auto text = toString();
        if (!text) {
            return std::nullopt;
        }
        return std::u16string(text->begin(), text->end());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::int32_t> Variant::toInt32() const noexcept {
    const auto value = toInt64();
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

std::optional<std::int64_t> Variant::toInt64() const noexcept {
    DecimalNumber number;
    switch (type_) {
    case VarType::Empty:
        return 0;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Byte:
    case VarType::Boolean:
        return integerValue();
    case VarType::Currency:
        return RoundCurrencyToInteger(integerValue());
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
        return RoundToInt64(floatValue());
    case VarType::OleStr:
        return ParseNumber<char16_t>(asWide(), number) ? RoundNumber(number, 0) : std::nullopt;
    case VarType::String:
        return ParseNumber<char>(asAnsi(), number) ? RoundNumber(number, 0) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<double> Variant::toDouble() const noexcept {
    DecimalNumber number;
    switch (type_) {
    case VarType::Empty:
        return 0.0;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Byte:
    case VarType::Boolean:
        return static_cast<double>(integerValue());
    case VarType::Currency:
        return static_cast<double>(integerValue()) / static_cast<double>(kCurrencyScale);
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
        return floatValue();
    case VarType::OleStr:
        return ParseNumber<char16_t>(asWide(), number) ? NumberToDouble(number) : std::nullopt;
    case VarType::String:
        return ParseNumber<char>(asAnsi(), number) ? NumberToDouble(number) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<bool> Variant::toBoolean() const noexcept {
    switch (type_) {
    case VarType::Empty:
        return false;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Byte:
    case VarType::Boolean:
    case VarType::Currency:
        return integerValue() != 0;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
        return floatValue() != 0;
    case VarType::OleStr:
        return ParseBoolean<char16_t>(asWide());
    case VarType::String:
        return ParseBoolean<char>(asAnsi());
    default:
        return std::nullopt;
    }
}

std::optional<double> Variant::toDate() const noexcept {
    std::optional<double> date;
    switch (type_) {
    case VarType::Empty:
        return 0.0;
    case VarType::Date:
        return floatValue();
    case VarType::OleStr:
        date = ParseDate<char16_t>(asWide());
        break;
    case VarType::String:
        date = ParseDate<char>(asAnsi());
        break;
    default:
        date = toDouble();
        break;
    }
    return date ? OleDate(*date) : std::nullopt;
}

std::optional<std::int64_t> Variant::toCurrency() const noexcept {
    DecimalNumber number;
    switch (type_) {
    case VarType::Empty:
        return 0;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Byte:
    case VarType::Boolean:
        return integerValue() * kCurrencyScale;
    case VarType::Currency:
        return integerValue();
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
        return RoundToInt64(floatValue() * static_cast<double>(kCurrencyScale));
    case VarType::OleStr:
        return ParseNumber<char16_t>(asWide(), number) ? RoundNumber(number, 4) : std::nullopt;
    case VarType::String:
        return ParseNumber<char>(asAnsi(), number) ? RoundNumber(number, 4) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace qel
