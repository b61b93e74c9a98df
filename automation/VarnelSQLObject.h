// The driver-independent SQL automation object (part of the unit AxBase).
// TXVarnelSQL owns a statement component, created by the driver's class at
// initialisation and destroyed with the object, and implements the members
// of IXVarnelSQL on it for a dual interface Interface that derives from
// IXVarnelSQL; it declares no interface of its own.
//
// Variant arguments are dereferenced before they reach the component (see
// VariantConversion.h): keys, values and host variables are what the caller's
// variables hold.
#pragma once

#include "automation/AutoObject.h"
#include "automation/DirectDispatch.h"
#include "automation/VariantConversion.h"
#include "core/VarnelSQL.h"

#include <QELASA_TLB.h>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

namespace qel::automation {

template <class Interface>
class TXVarnelSQL : public TAutoObject<Interface> {
    static_assert(std::is_base_of_v<IXVarnelSQL, Interface>);
    using Base = TAutoObject<Interface>;

public:
    void Initialize() override {
        Base::Initialize();
        sqlComponent_ = CreateComponent();
    }

    // --- Cursor statement ---------------------------------------------------------------
    HRESULT STDMETHODCALLTYPE PrepareOpen(BSTR query, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().PrepareOpen(TextOf(query)); });
    }
    HRESULT STDMETHODCALLTYPE OpenPrepared(VARIANT values, VARIANT_BOOL readOnly,
                                           VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] {
            const Variant bound = ValuesFromArgument(values);
            return SQL().OpenPrepared(One(bound), FromVariantBool(readOnly));
        });
    }
    HRESULT STDMETHODCALLTYPE OpenReadPrepared(VARIANT values, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] {
            const Variant bound = ValuesFromArgument(values);
            return SQL().OpenReadPrepared(One(bound));
        });
    }
    HRESULT STDMETHODCALLTYPE OpenWritePrepared(VARIANT values, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] {
            const Variant bound = ValuesFromArgument(values);
            return SQL().OpenWritePrepared(One(bound));
        });
    }
    HRESULT STDMETHODCALLTYPE Open(BSTR query, VARIANT values, VARIANT_BOOL readOnly,
                                   VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] {
            const Variant bound = ValuesFromArgument(values);
            return SQL().Open(TextOf(query), One(bound), FromVariantBool(readOnly));
        });
    }
    HRESULT STDMETHODCALLTYPE OpenRead(BSTR query, VARIANT values, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] {
            const Variant bound = ValuesFromArgument(values);
            return SQL().OpenRead(TextOf(query), One(bound));
        });
    }
    HRESULT STDMETHODCALLTYPE OpenWrite(BSTR query, VARIANT values, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] {
            const Variant bound = ValuesFromArgument(values);
            return SQL().OpenWrite(TextOf(query), One(bound));
        });
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        return this->Guarded([&] { SQL().Close(); });
    }
    HRESULT STDMETHODCALLTYPE UnPrepareOpen() override {
        return this->Guarded([&] { SQL().UnPrepareOpen(); });
    }
    HRESULT STDMETHODCALLTYPE Describe(BSTR query, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().Describe(TextOf(query)); });
    }

    // --- Execute statement --------------------------------------------------------------
    HRESULT STDMETHODCALLTYPE PrepareExecute(BSTR statement, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().PrepareExecute(TextOf(statement)); });
    }
    HRESULT STDMETHODCALLTYPE ExecutePrepared(VARIANT values, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] {
            const Variant bound = ValuesFromArgument(values);
            return SQL().ExecutePrepared(One(bound));
        });
    }
    HRESULT STDMETHODCALLTYPE Execute(BSTR statement, VARIANT values,
                                      VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] {
            const Variant bound = ValuesFromArgument(values);
            return SQL().Execute(TextOf(statement), One(bound));
        });
    }
    HRESULT STDMETHODCALLTYPE UnPrepareExecute() override {
        return this->Guarded([&] { SQL().UnPrepareExecute(); });
    }
    HRESULT STDMETHODCALLTYPE GetOutVar(VARIANT name, VARIANT* value) override {
        return VariantResult(value, [&] {
            Variant result;
            SQL().GetOutVar(VariantFromArgument(name), result);
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE get_RowsProcessed(long* value) override {
        return this->ValueResult(value, [&] { return SQL().RowsProcessed(); });
    }
    HRESULT STDMETHODCALLTYPE Resume(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().Resume(); });
    }
    HRESULT STDMETHODCALLTYPE get_StillInProc(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().StillInProc(); });
    }

    // --- Navigation ---------------------------------------------------------------------
    HRESULT STDMETHODCALLTYPE First(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().First(); });
    }
    HRESULT STDMETHODCALLTYPE Last(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().Last(); });
    }
    HRESULT STDMETHODCALLTYPE Next(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().Next(); });
    }
    HRESULT STDMETHODCALLTYPE Prev(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().Prev(); });
    }
    HRESULT STDMETHODCALLTYPE MoveTo(long rowPos, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().MoveTo(rowPos); });
    }
    HRESULT STDMETHODCALLTYPE MoveToFirst(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().MoveToFirst(); });
    }
    HRESULT STDMETHODCALLTYPE MoveToLast(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().MoveToLast(); });
    }
    HRESULT STDMETHODCALLTYPE get_BOF(VARIANT_BOOL* value) override {
        return this->BoolRead(value, [&] { return SQL().Bof(); });
    }
    HRESULT STDMETHODCALLTYPE get_EOF(VARIANT_BOOL* value) override {
        return this->BoolRead(value, [&] { return SQL().Eof(); });
    }
    HRESULT STDMETHODCALLTYPE Opened(VARIANT_BOOL* value) override {
        return this->BoolRead(value, [&] { return SQL().Opened(); });
    }
    HRESULT STDMETHODCALLTYPE get_RowCount(long* value) override {
        return this->ValueRead(value, [&] { return SQL().RowCount(); });
    }
    HRESULT STDMETHODCALLTYPE get_RowPos(long* value) override {
        return this->ValueRead(value, [&] { return SQL().RowPos(); });
    }
    HRESULT STDMETHODCALLTYPE get_IsPreparedOpen(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().PreparedOpen(); });
    }
    HRESULT STDMETHODCALLTYPE get_IsPreparedExecute(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().PreparedExecute(); });
    }
    HRESULT STDMETHODCALLTYPE get_MaxFetchCount(long* value) override {
        return this->ValueResult(value, [&] { return SQL().MaxFetchCount(); });
    }
    HRESULT STDMETHODCALLTYPE put_MaxFetchCount(long value) override {
        return this->Guarded([&] { SQL().SetMaxFetchCount(value); });
    }
    HRESULT STDMETHODCALLTYPE get_TableName(BSTR* value) override {
        return this->StringResult(value, [&] {
            std::string name;
            SQL().GetTableName(name);
            return name;
        });
    }

    // --- Fields and editing --------------------------------------------------------------
    HRESULT STDMETHODCALLTYPE get_FieldValues(VARIANT field, VARIANT* value) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        VariantInit(value);
        try {
            // Only a long column is read through the client library, whose
            // events may release objects: any other one is read as state.
            // The column found once; an unknown one raises its error here.
            const Variant key = VariantFromArgument(field);
            const TVarnelFieldDef* def = SQL().FindFieldDef(key);
            if (def == nullptr || !IsBlobFieldType(def->FieldType)) {
                VariantToResult(def != nullptr ? SQL().FieldValue(*def) : SQL().FieldValues(key),
                                value, TextEncoding());
                return S_OK;
            }
        } catch (...) {
            return ReportCurrentException(this->ErrorSource());
        }
        return VariantResult(value, [&] { return SQL().FieldValues(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE put_FieldValues(VARIANT field, VARIANT value) override {
        return this->Guarded(
            [&] { SQL().SetFieldValues(VariantFromArgument(field), VariantFromArgument(value)); });
    }
    HRESULT STDMETHODCALLTYPE GetOldValue(VARIANT field, VARIANT* value) override {
        return VariantResult(value, [&] {
            Variant result;
            SQL().GetOldValue(VariantFromArgument(field), result);
            return result;
        });
    }
    HRESULT STDMETHODCALLTYPE FindField(BSTR name, VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().FindField(TextOf(name)); });
    }
    HRESULT STDMETHODCALLTYPE GetFieldCount(long* value) override {
        return this->ValueResult(value, [&] { return SQL().GetFieldCount(); });
    }
    HRESULT STDMETHODCALLTYPE GetFieldName(long fieldNo, BSTR* value) override {
        return this->StringResult(value, [&] { return SQL().GetFieldName(fieldNo); });
    }
    HRESULT STDMETHODCALLTYPE GetFieldType(VARIANT field, ::VarnelFieldTypes* value) override {
        return this->ValueResult(value,
                                 [&] { return SQL().GetFieldType(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE GetFieldSize(VARIANT field, long* value) override {
        return this->ValueResult(value,
                                 [&] { return SQL().GetFieldSize(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE GetFieldLength(VARIANT field, long* value) override {
        return this->ValueResult(value,
                                 [&] { return SQL().GetFieldLength(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE GetFieldPrecision(VARIANT field, long* value) override {
        return this->ValueResult(
            value, [&] { return SQL().GetFieldPrecision(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE GetFieldDecimals(VARIANT field, long* value) override {
        return this->ValueResult(
            value, [&] { return SQL().GetFieldDecimals(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE GetFieldNulls(VARIANT field, VARIANT_BOOL* value) override {
        return this->BoolResult(value,
                                [&] { return SQL().GetFieldNulls(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE IsFieldNull(VARIANT field, VARIANT_BOOL* value) override {
        return this->BoolRead(value, [&] { return SQL().IsFieldNull(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE IsFieldDirty(VARIANT field, VARIANT_BOOL* value) override {
        return this->BoolResult(value,
                                [&] { return SQL().IsFieldDirty(VariantFromArgument(field)); });
    }
    HRESULT STDMETHODCALLTYPE IsDirty(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().IsDirty(); });
    }
    HRESULT STDMETHODCALLTYPE CanModify(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().CanModify(); });
    }
    HRESULT STDMETHODCALLTYPE Modify(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().Modify(); });
    }
    HRESULT STDMETHODCALLTYPE Append(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().Append(); });
    }
    HRESULT STDMETHODCALLTYPE Delete(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().Delete(); });
    }
    HRESULT STDMETHODCALLTYPE ClearField(BSTR name) override {
        return this->Guarded([&] { SQL().ClearField(TextOf(name)); });
    }
    HRESULT STDMETHODCALLTYPE ClearFieldNotNull(BSTR name) override {
        return this->Guarded([&] { SQL().ClearFieldNotNull(TextOf(name)); });
    }
    HRESULT STDMETHODCALLTYPE Clear() override {
        return this->Guarded([&] { SQL().Clear(); });
    }
    HRESULT STDMETHODCALLTYPE ClearNotNull() override {
        return this->Guarded([&] { SQL().ClearNotNull(); });
    }

    // --- Errors ---------------------------------------------------------------------------
    HRESULT STDMETHODCALLTYPE get_WantExceptions(VARIANT_BOOL* value) override {
        return this->BoolResult(value, [&] { return SQL().WantExceptions(); });
    }
    HRESULT STDMETHODCALLTYPE put_WantExceptions(VARIANT_BOOL value) override {
        return this->Guarded([&] { SQL().SetWantExceptions(FromVariantBool(value)); });
    }
    // Those of the linked session; an unlinked object has none to give.
    HRESULT STDMETHODCALLTYPE get_LastError(BSTR* value) override {
        return this->StringResult(value, [&] {
            return TEncodedText{SQL().LastError(), SQL().Session().LastErrorEncoding()};
        });
    }
    HRESULT STDMETHODCALLTYPE get_LastErrorCode(long* value) override {
        return this->ValueResult(value, [&] { return SQL().LastErrorCode(); });
    }

    // The linked session's; the ANSI code page while unlinked.
    platform::TextEncoding TextEncoding() const noexcept override {
        return HasComponent() ? SQL().TextEncoding() : platform::TextEncoding::Ansi;
    }

protected:
    TXVarnelSQL(const TAutoClass& autoClass, IUnknown* outer) noexcept : Base(autoClass, outer) {}
    // Destroying the component unprepares its statements and detaches it from
    // its session; a driver's class has unhooked its events before.
    ~TXVarnelSQL() override { sqlComponent_.reset(); }

    // A new statement component of the driver.
    virtual std::unique_ptr<TVarnelSQL> CreateComponent() = 0;

    // The field reads and writes and the navigation of a fetching script.
    bool InvokeDirectly(DISPID member, WORD flags, const DISPPARAMS& params, VARIANT* result,
                        EXCEPINFO* exception, HRESULT& outcome) noexcept override {
        using namespace direct;
        const bool method = IsMethodCall(flags) && params.cArgs == 0;
        const bool get = IsGetCall(flags) && params.cArgs == 0;
        const auto answer = [&](auto value, auto call) {
            outcome = Answer<decltype(value)>(call, result, exception);
            return true;
        };
        switch (member) {
        case DISPID_VALUE:
            if (IsPutCall(flags)) {
                return PutFieldDirectly(params, exception, outcome);
            }
            if (IsGetCall(flags) && params.cArgs == 1 && params.cNamedArgs == 0) {
                if (const VARIANT* key = PlainKey(params.rgvarg[0])) {
                    outcome = AnswerVariant(
                        [&](VARIANT* value) { return this->get_FieldValues(*key, value); }, result,
                        exception);
                    return true;
                }
            }
            return false;
        case kIsFieldNull:
            if (IsMethodCall(flags) && params.cArgs == 1 && params.cNamedArgs == 0) {
                if (const VARIANT* key = PlainKey(params.rgvarg[0])) {
                    return answer(VARIANT_BOOL{},
                                  [&](VARIANT_BOOL* value) { return IsFieldNull(*key, value); });
                }
            }
            return false;
        case kFirst:
            return method && answer(VARIANT_BOOL{}, [&](VARIANT_BOOL* v) { return First(v); });
        case kLast:
            return method && answer(VARIANT_BOOL{}, [&](VARIANT_BOOL* v) { return Last(v); });
        case kNext:
            return method && answer(VARIANT_BOOL{}, [&](VARIANT_BOOL* v) { return Next(v); });
        case kPrev:
            return method && answer(VARIANT_BOOL{}, [&](VARIANT_BOOL* v) { return Prev(v); });
        case kOpened:
            return method && answer(VARIANT_BOOL{}, [&](VARIANT_BOOL* v) { return Opened(v); });
        case kBOF:
            return get && answer(VARIANT_BOOL{}, [&](VARIANT_BOOL* v) { return get_BOF(v); });
        case kEOF:
            return get && answer(VARIANT_BOOL{}, [&](VARIANT_BOOL* v) { return get_EOF(v); });
        case kRowPos:
            return get && answer(long{}, [&](long* v) { return get_RowPos(v); });
        default:
            return false;
        }
    }

    TVarnelSQL& SQL() const noexcept { return *sqlComponent_; }
    // False only while initialisation has not created the component.
    bool HasComponent() const noexcept { return sqlComponent_ != nullptr; }

    // [out, retval] VARIANT: empty from the start, the component's value once
    // the body succeeded, its text in the session's encoding.
    template <class Compute>
    HRESULT VariantResult(VARIANT* value, Compute&& compute) noexcept {
        if (value == nullptr) {
            return E_POINTER;
        }
        VariantInit(value);
        return this->Guarded([&] { VariantToResult(compute(), value, TextEncoding()); });
    }
    // A text argument in the session's encoding.
    std::string TextOf(BSTR text) const { return TextFromBSTR(text, TextEncoding()); }

private:
    // The dispatch ids of the members answered directly (QELASA.idl).
    enum : DISPID {
        kFirst = 14,
        kLast = 15,
        kNext = 16,
        kPrev = 17,
        kBOF = 18,
        kEOF = 19,
        kOpened = 20,
        kIsFieldNull = 46,
        kRowPos = 54,
    };

    // FieldValues(key) = value: the key first in the arguments' declaration
    // order, the value named as a put's.
    bool PutFieldDirectly(const DISPPARAMS& params, EXCEPINFO* exception,
                          HRESULT& outcome) noexcept {
        if (params.cArgs != 2 || params.cNamedArgs != 1 ||
            params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
            return false;
        }
        const VARIANT* value = direct::PlainValue(params.rgvarg[0]);
        const VARIANT* key = direct::PlainKey(params.rgvarg[1]);
        if (value == nullptr || key == nullptr) {
            return false;
        }
        const HRESULT put = this->put_FieldValues(*key, *value);
        outcome = FAILED(put) ? direct::Failure(put, exception) : S_OK;
        return true;
    }

    // The component takes the caller's one value as an array of one element.
    static std::span<const Variant> One(const Variant& value) noexcept { return {&value, 1}; }

    std::unique_ptr<TVarnelSQL> sqlComponent_;
};

} // namespace qel::automation
