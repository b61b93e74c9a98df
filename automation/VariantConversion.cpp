#include "automation/VariantConversion.h"

#include "automation/AutomationError.h"
#include "automation/Conversions.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace qel::automation {

namespace {

// References and arrays may point back at themselves; a client's argument
// that nests deeper than any sensible value is refused instead of followed.
constexpr int kMaxNesting = 32;

struct SafeArrayDestroyer {
    void operator()(SAFEARRAY* array) const noexcept { SafeArrayDestroy(array); }
};
using TOwnedSafeArray = std::unique_ptr<SAFEARRAY, SafeArrayDestroyer>;

// The elements of a one-dimensional array while they are read or written.
class TArrayData {
public:
    explicit TArrayData(SAFEARRAY* array) : array_(array) {
        if (FAILED(SafeArrayAccessData(array_, &data_))) {
            throw EAutomationError("The array argument cannot be read");
        }
    }
    TArrayData(const TArrayData&) = delete;
    TArrayData& operator=(const TArrayData&) = delete;
    ~TArrayData() { SafeArrayUnaccessData(array_); }

    template <class Element>
    Element* Elements() const noexcept {
        return static_cast<Element*>(data_);
    }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
};

Variant FromArgument(const VARIANT& argument, int depth);

// A one-dimensional array of variants or bytes; any other array is a kind
// the components do not know.
Variant FromArray(SAFEARRAY* array, VARTYPE claimed, int depth) {
    const VARTYPE element = claimed & VT_TYPEMASK;
    VARTYPE stored = VT_EMPTY;
    if (array == nullptr || SafeArrayGetDim(array) != 1 ||
        FAILED(SafeArrayGetVartype(array, &stored)) || stored != element ||
        (element != VT_VARIANT && element != VT_UI1)) {
        return Variant::Other(claimed);
    }
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return Variant::Other(claimed);
    }
    const std::int64_t extent = std::int64_t{upper} - std::int64_t{lower} + 1;
    const auto count = static_cast<std::size_t>(extent > 0 ? extent : 0);
    const TArrayData data(array);
    if (element == VT_UI1) {
        ByteArray bytes;
        bytes.lowerBound = lower;
        const auto* first = data.Elements<const std::uint8_t>();
        bytes.bytes.assign(first, first + count);
        return Variant::FromBytes(std::move(bytes));
    }
    VariantArray elements;
    elements.lowerBound = lower;
    elements.elements.reserve(count);
    const VARIANT* first = data.Elements<const VARIANT>();
    for (std::size_t i = 0; i < count; ++i) {
        elements.elements.push_back(FromArgument(first[i], depth + 1));
    }
    return Variant::FromArray(std::move(elements));
}

std::u16string WideOf(BSTR text) {
    if (text == nullptr) {
        return {};
    }
    // BSTR and char16_t are both UTF-16 units.
    return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

Variant FromArgument(const VARIANT& argument, int depth) {
    if (depth > kMaxNesting) {
        throw EAutomationError("The argument nests arrays or references more than " +
                               std::to_string(kMaxNesting) + " levels deep");
    }
    const VARTYPE type = V_VT(&argument);
    const bool byReference = (type & VT_BYREF) != 0;
    const VARTYPE base = type & ~VT_BYREF;
    if (byReference && V_BYREF(&argument) == nullptr) {
        throw EAutomationError("The by-reference argument (variant type " + std::to_string(type) +
                               ") points nowhere");
    }
    if ((base & VT_ARRAY) != 0) {
        return FromArray(byReference ? *V_ARRAYREF(&argument) : V_ARRAY(&argument), base, depth);
    }
    switch (base) {
    case VT_VARIANT:
        if (byReference) {
            return FromArgument(*V_VARIANTREF(&argument), depth + 1);
        }
        break;
    case VT_EMPTY:
        return byReference ? Variant::Other(type) : Variant::Empty();
    case VT_NULL:
        return byReference ? Variant::Other(type) : Variant::Null();
    case VT_I2:
        return Variant::FromSmallInt(byReference ? *V_I2REF(&argument) : V_I2(&argument));
    case VT_I4:
        return Variant::FromInteger(byReference ? *V_I4REF(&argument) : V_I4(&argument));
    case VT_UI1:
        return Variant::FromByte(byReference ? *V_UI1REF(&argument) : V_UI1(&argument));
    case VT_R4:
        return Variant::FromSingle(byReference ? *V_R4REF(&argument) : V_R4(&argument));
    case VT_R8:
        return Variant::FromDouble(byReference ? *V_R8REF(&argument) : V_R8(&argument));
    case VT_CY:
        return Variant::FromCurrency(byReference ? V_CYREF(&argument)->int64
                                                 : V_CY(&argument).int64);
    case VT_DATE:
        return Variant::FromDate(byReference ? *V_DATEREF(&argument) : V_DATE(&argument));
    case VT_BOOL:
        return Variant::FromBoolean((byReference ? *V_BOOLREF(&argument) : V_BOOL(&argument)) !=
                                    VARIANT_FALSE);
    case VT_BSTR:
        return Variant::FromWide(WideOf(byReference ? *V_BSTRREF(&argument) : V_BSTR(&argument)));
    default:
        break;
    }
    return Variant::Other(type);
}

BSTR NewBSTROrEmpty(BSTR text) {
    if (text != nullptr) {
        return text;
    }
    // A string value is a string, even when it is empty.
    text = SysAllocStringLen(L"", 0);
    if (text == nullptr) {
        throw std::bad_alloc();
    }
    return text;
}

TOwnedSafeArray NewVector(VARTYPE element, std::int32_t lowerBound, std::size_t count) {
    if (count > static_cast<std::size_t>(MAXLONG)) {
        throw std::bad_alloc();
    }
    TOwnedSafeArray array(SafeArrayCreateVector(element, lowerBound, static_cast<ULONG>(count)));
    if (!array) {
        throw std::bad_alloc();
    }
    return array;
}

void ToResult(const Variant& value, VARIANT* result, platform::TextEncoding encoding) {
    VariantInit(result);
    switch (value.type()) {
    case VarType::Empty:
        return;
    case VarType::Null:
        V_VT(result) = VT_NULL;
        return;
    case VarType::SmallInt:
        V_I2(result) = value.asSmallInt();
        V_VT(result) = VT_I2;
        return;
    case VarType::Integer:
        V_I4(result) = value.asInteger();
        V_VT(result) = VT_I4;
        return;
    case VarType::Byte:
        V_UI1(result) = value.asByte();
        V_VT(result) = VT_UI1;
        return;
    case VarType::Single:
        V_R4(result) = value.asSingle();
        V_VT(result) = VT_R4;
        return;
    case VarType::Double:
        V_R8(result) = value.asDouble();
        V_VT(result) = VT_R8;
        return;
    case VarType::Currency:
        V_CY(result).int64 = value.asCurrency();
        V_VT(result) = VT_CY;
        return;
    case VarType::Date:
        V_DATE(result) = value.asDate();
        V_VT(result) = VT_DATE;
        return;
    case VarType::Boolean:
        V_BOOL(result) = ToVariantBool(value.asBoolean());
        V_VT(result) = VT_BOOL;
        return;
    case VarType::OleStr: {
        const std::u16string& text = value.asWide();
        V_BSTR(result) = NewBSTROrEmpty(
            NewBSTR(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size())));
        V_VT(result) = VT_BSTR;
        return;
    }
    case VarType::String:
        V_BSTR(result) = NewBSTROrEmpty(NewBSTR(std::string_view(value.asAnsi()), encoding));
        V_VT(result) = VT_BSTR;
        return;
    case VarType::ByteArray: {
        const ByteArray& bytes = value.asBytes();
        TOwnedSafeArray array = NewVector(VT_UI1, bytes.lowerBound, bytes.bytes.size());
        if (!bytes.bytes.empty()) {
            const TArrayData data(array.get());
            std::memcpy(data.Elements<std::uint8_t>(), bytes.bytes.data(), bytes.bytes.size());
        }
        V_ARRAY(result) = array.release();
        V_VT(result) = VT_ARRAY | VT_UI1;
        return;
    }
    case VarType::VariantArray: {
        const VariantArray& elements = value.asArray();
        TOwnedSafeArray array =
            NewVector(VT_VARIANT, elements.lowerBound, elements.elements.size());
        {
            const TArrayData data(array.get());
            VARIANT* target = data.Elements<VARIANT>();
            for (std::size_t i = 0; i < elements.elements.size(); ++i) {
                ToResult(elements.elements[i], &target[i], encoding);
            }
        }
        V_ARRAY(result) = array.release();
        V_VT(result) = VT_ARRAY | VT_VARIANT;
        return;
    }
    case VarType::Other:
        break;
    }
    throw EAutomationError("A value of variant type " + std::to_string(value.oleVarType()) +
                           " cannot be handed to a client");
}

} // namespace

Variant VariantFromArgument(const VARIANT& argument) {
    return FromArgument(argument, 0);
}

Variant ValuesFromArgument(const VARIANT& argument) {
    if (V_VT(&argument) == VT_ERROR) {
        return Variant::Null();
    }
    return FromArgument(argument, 0);
}

void VariantToResult(const Variant& value, VARIANT* result, platform::TextEncoding encoding) {
    try {
        ToResult(value, result, encoding);
    } catch (...) {
        VariantClear(result);
        throw;
    }
}

} // namespace qel::automation
