// GetRows as a COM client sees it: reached through both interfaces of the SQL
// object, vtable and dispatch; the array's shape and element types; where the
// cursor is afterwards; and the errors of the convention.

#include "automation/tests/ObjectTestSupport.h"
#include "automation/tests/ServerClient.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

namespace qel::com_test {
namespace {

constexpr DISPID kGetRows = 201;

ComRef<IXAsaSQL2> NewSQL2() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(ServerModule::Get().GetClassObject(CLSID_XAsaSQL, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&factory)),
              S_OK);
    if (factory == nullptr) {
        return nullptr;
    }
    const ComRef<IClassFactory> owned(factory);
    IXAsaSQL2* sql = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IXAsaSQL2, reinterpret_cast<void**>(&sql)),
              S_OK);
    return ComRef<IXAsaSQL2>(sql);
}

// An optional argument left out, as late-bound callers leave it.
Variant Missing() {
    Variant missing;
    V_VT(missing.Ptr()) = VT_ERROR;
    V_ERROR(missing.Ptr()) = DISP_E_PARAMNOTFOUND;
    return missing;
}

Variant Real(double value) {
    Variant real;
    V_VT(real.Ptr()) = VT_R8;
    V_R8(real.Ptr()) = value;
    return real;
}

// A one-dimensional array of variants holding copies of the values.
Variant ArrayOf(std::vector<Variant*> values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
    VARIANT* elements = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements)), S_OK);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(VariantCopy(&elements[i], values[i]->Ptr()), S_OK);
    }
    SafeArrayUnaccessData(array);
    Variant result;
    V_VT(result.Ptr()) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(result.Ptr()) = array;
    return result;
}

// Equal values of the same type; arrays of bytes element by element.
bool SameValue(VARIANT& a, VARIANT& b) {
    if (V_VT(&a) != V_VT(&b)) {
        return false;
    }
    if (V_VT(&a) != (VT_ARRAY | VT_UI1)) {
        return VarCmp(&a, &b, 0, 0) == static_cast<HRESULT>(VARCMP_EQ);
    }
    const auto bytesOf = [](VARIANT& v) {
        LONG upper = -1;
        SafeArrayGetUBound(V_ARRAY(&v), 1, &upper);
        std::uint8_t* data = nullptr;
        SafeArrayAccessData(V_ARRAY(&v), reinterpret_cast<void**>(&data));
        std::vector<std::uint8_t> bytes(data, data + upper + 1);
        SafeArrayUnaccessData(V_ARRAY(&v));
        return bytes;
    };
    return bytesOf(a) == bytesOf(b);
}

// A reference to the caller's variable, as a script passes it; owns nothing.
VARIANT ReferenceTo(Variant& variable) {
    VARIANT reference;
    V_VT(&reference) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&reference) = variable.Ptr();
    return reference;
}

// The two-dimensional result, read by its bounds and its memory: element
// (f, r) lies at f + r * fields, the first dimension varying fastest.
class RowArray {
public:
    explicit RowArray(const Variant& result) : result_(result) {
        EXPECT_EQ(result.Type(), VT_ARRAY | VT_VARIANT);
        if (result.Type() != (VT_ARRAY | VT_VARIANT)) {
            return;
        }
        SAFEARRAY* array = V_ARRAY(&*result_);
        EXPECT_EQ(SafeArrayGetDim(array), 2u);
        LONG lower = -1;
        for (UINT dimension = 1; dimension <= 2; ++dimension) {
            EXPECT_EQ(SafeArrayGetLBound(array, dimension, &lower), S_OK);
            EXPECT_EQ(lower, 0) << "dimension " << dimension;
        }
        SafeArrayGetUBound(array, 1, &fields_);
        SafeArrayGetUBound(array, 2, &rows_);
        ++fields_;
        ++rows_;
        VARTYPE type = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
        EXPECT_EQ(type, VT_VARIANT);
    }
    LONG Fields() const { return fields_; }
    LONG Rows() const { return rows_; }
    VARIANT& At(LONG field, LONG row) {
        static VARIANT none{};
        if (field < 0 || field >= fields_ || row < 0 || row >= rows_) {
            ADD_FAILURE() << "no element (" << field << ", " << row << ")";
            return none;
        }
        SAFEARRAY* array = V_ARRAY(result_.Ptr());
        VARIANT* elements = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
        SafeArrayUnaccessData(array);
        return elements[field + row * fields_];
    }
    std::wstring Text(LONG field, LONG row) {
        Variant copy;
        VariantCopy(copy.Ptr(), &At(field, row));
        return copy.Text();
    }

private:
    Variant result_;
    LONG fields_ = 0;
    LONG rows_ = 0;
};

class GetRowsTest : public testing::Test {
protected:
    void SetUp() override {
        session = NewSession();
        sql = NewSQL2();
        ASSERT_TRUE(session && sql);
        LoginToFile(*session, scratch.NewDatabase(L"rows.db"));
        ASSERT_EQ(session->Open(), S_OK) << Narrow(TakeErrorObject().description);
        Variant link;
        V_VT(link.Ptr()) = VT_DISPATCH;
        V_DISPATCH(link.Ptr()) = session.get();
        session->AddRef();
        ASSERT_EQ(sql->put_Session(*link.Ptr()), S_OK) << Narrow(TakeErrorObject().description);
        Run(L"CREATE TABLE parts (id INTEGER PRIMARY KEY, name VARCHAR(20), qty INTEGER)");
        Run(L"WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 7) "
            L"INSERT INTO parts SELECT x, 'part ' || x, x * 10 FROM r");
    }

    void Run(const wchar_t* statement) {
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(sql->Execute(Text(statement), *Variant().Ptr(), &done), S_OK)
            << Narrow(TakeErrorObject().description);
        EXPECT_EQ(done, VARIANT_TRUE) << Narrow(statement);
    }
    void OpenRead(const wchar_t* query) {
        VARIANT_BOOL fetched = VARIANT_FALSE;
        ASSERT_EQ(sql->OpenRead(Text(query), *Missing().Ptr(), &fetched), S_OK)
            << Narrow(TakeErrorObject().description);
    }
    Variant GetRows(Variant rows, Variant fields) {
        Variant result;
        EXPECT_EQ(sql->GetRows(*rows.Ptr(), *fields.Ptr(), result.Ptr()), S_OK)
            << Narrow(TakeErrorObject().description);
        return result;
    }
    long RowPos() {
        long position = -2;
        EXPECT_EQ(sql->get_RowPos(&position), S_OK);
        return position;
    }
    bool Eof() {
        VARIANT_BOOL eof = VARIANT_FALSE;
        EXPECT_EQ(sql->get_EOF(&eof), S_OK);
        return eof != VARIANT_FALSE;
    }

    ScratchDirectory scratch;
    ComRef<IXAsaSession> session;
    ComRef<IXAsaSQL2> sql;
};

// The same object answers both interfaces, and the dispatch of either one
// reaches GetRows and the members of IXAsaSQL.
TEST_F(GetRowsTest, BothInterfacesReachIt) {
    const ComRef<IXAsaSQL> earlier = Query<IXAsaSQL>(*sql, IID_IXAsaSQL);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(Query<IUnknown>(*earlier, IID_IUnknown).get(),
              Query<IUnknown>(*sql, IID_IUnknown).get());
    const ComRef<ISupportErrorInfo> errors = Query<ISupportErrorInfo>(*sql, IID_ISupportErrorInfo);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IXAsaSQL2), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IXAsaSQL), S_OK);

    IDispatch* const dispatches[] = {earlier.get(), sql.get()};
    for (IDispatch* dispatch : dispatches) {
        SCOPED_TRACE(dispatch == earlier.get() ? "IXAsaSQL" : "IXAsaSQL2");
        EXPECT_EQ(DispatchIdOf(*dispatch, L"GetRows"), kGetRows);
        EXPECT_EQ(DispatchIdOf(*dispatch, L"OpenRead"), 6);
        Variant query(L"SELECT id, name FROM parts ORDER BY id");
        ASSERT_EQ(Invoke(*dispatch, L"OpenRead", DISPATCH_METHOD, {query.Ptr()}).result, S_OK);
        Variant two(2L);
        Variant result;
        const DispatchOutcome outcome =
            Invoke(*dispatch, L"GetRows", DISPATCH_METHOD, {two.Ptr()}, result.Ptr());
        ASSERT_EQ(outcome.result, S_OK) << Narrow(outcome.description);
        RowArray rows(result);
        EXPECT_EQ(rows.Fields(), 2);
        EXPECT_EQ(rows.Rows(), 2);
        EXPECT_EQ(rows.Text(1, 1), L"part 2");
        // With no argument at all: every row left, every column.
        Variant rest;
        ASSERT_EQ(Invoke(*dispatch, L"GetRows", DISPATCH_METHOD, {}, rest.Ptr()).result, S_OK);
        EXPECT_EQ(RowArray(rest).Rows(), 5);
    }
}

// What scripts call takes a short way past the type library; a named
// argument, or a call whose value is dropped, goes through it. Both end alike.
TEST_F(GetRowsTest, NamedArgumentsAndDroppedResultsGoTheTypeLibrarysWay) {
    OpenRead(L"SELECT id, name, qty FROM parts ORDER BY id");
    std::wstring member = L"GetRows";
    std::wstring parameter = L"Fields";
    LPOLESTR names[] = {member.data(), parameter.data()};
    DISPID ids[2] = {};
    ASSERT_EQ(sql->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], kGetRows);
    EXPECT_EQ(ids[1], 1) << "the position of Fields";
    Variant fields(L"qty");
    DISPPARAMS named{fields.Ptr(), &ids[1], 1, 1};
    Variant result;
    EXCEPINFO exception{};
    ASSERT_EQ(sql->Invoke(kGetRows, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &named,
                          result.Ptr(), &exception, nullptr),
              S_OK);
    RowArray rows(result);
    EXPECT_EQ(rows.Fields(), 1);
    EXPECT_EQ(rows.Rows(), 7) << "Rows left out: all";
    EXPECT_EQ(rows.Text(0, 6), L"70");

    OpenRead(L"SELECT id FROM parts ORDER BY id");
    Variant two(2L);
    DISPPARAMS positional{two.Ptr(), nullptr, 1, 0};
    ASSERT_EQ(sql->Invoke(kGetRows, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &positional,
                          nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(RowPos(), 2) << "the rows were read and dropped";
    Variant unknown(L"colour");
    DISPPARAMS failing{unknown.Ptr(), &ids[1], 1, 1};
    EXPECT_EQ(sql->Invoke(kGetRows, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &failing,
                          result.Ptr(), &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(Read(exception.bstrDescription), L"Field \"colour\" not found");
    EXPECT_EQ(Read(exception.bstrSource), L"QELASA.XAsaSQL");
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
}

TEST_F(GetRowsTest, ShapesAndWhereTheCursorEnds) {
    const struct {
        const char* what;
        std::function<Variant()> rows;
        long skip; // rows read with Next before GetRows
        LONG rowsBack;
        LONG firstId;
        long rowPosAfter;
        bool eofAfter;
    } cases[] = {
        {"missing: all", Missing, 0, 7, 1, 7, true},
        {"Empty: all", [] { return Variant(); }, 2, 5, 3, 7, true},
        {"negative: all", [] { return Variant(-1L); }, 0, 7, 1, 7, true},
        {"a block", [] { return Variant(3L); }, 1, 3, 2, 4, false},
        {"more than remain", [] { return Variant(10L); }, 4, 3, 5, 7, true},
        {"a real number, rounded", [] { return Real(2.4); }, 0, 2, 1, 2, false},
        {"text that is a number", [] { return Variant(L"4"); }, 0, 4, 1, 4, false},
        {"a 16-bit number",
         [] {
             Variant small;
             V_VT(small.Ptr()) = VT_I2;
             V_I2(small.Ptr()) = 6;
             return small;
         },
         0, 6, 1, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenRead(L"SELECT id, name, qty FROM parts ORDER BY id");
        for (long i = 0; i < c.skip; ++i) {
            VARIANT_BOOL more = VARIANT_FALSE;
            ASSERT_EQ(sql->Next(&more), S_OK);
        }
        RowArray rows(GetRows(c.rows(), Missing()));
        ASSERT_EQ(rows.Fields(), 3);
        ASSERT_EQ(rows.Rows(), c.rowsBack);
        for (LONG r = 0; r < rows.Rows(); ++r) {
            const LONG id = c.firstId + r;
            EXPECT_EQ(V_VT(&rows.At(0, r)), VT_I4);
            EXPECT_EQ(V_I4(&rows.At(0, r)), id);
            EXPECT_EQ(rows.Text(1, r), L"part " + std::to_wstring(id));
            EXPECT_EQ(V_I4(&rows.At(2, r)), id * 10);
        }
        EXPECT_EQ(RowPos(), c.rowPosAfter);
        EXPECT_EQ(Eof(), c.eofAfter);
    }
    // At the end, and for zero rows: Empty; zero rows leave the cursor.
    OpenRead(L"SELECT id FROM parts ORDER BY id");
    EXPECT_EQ(GetRows(Variant(0L), Missing()).Type(), VT_EMPTY);
    EXPECT_EQ(RowPos(), 0);
    EXPECT_EQ(RowArray(GetRows(Missing(), Missing())).Rows(), 7);
    EXPECT_EQ(GetRows(Missing(), Missing()).Type(), VT_EMPTY);
    OpenRead(L"SELECT id FROM parts WHERE id > 100");
    EXPECT_EQ(GetRows(Missing(), Missing()).Type(), VT_EMPTY);
}

TEST_F(GetRowsTest, FieldsByNameNumberOrArrayInTheirOrder) {
    Variant name(L"NAME");
    Variant two(2L);
    Variant id(L"id");
    Variant zero(0L);
    const struct {
        const char* what;
        std::function<Variant()> fields;
        std::vector<std::wstring> columns; // of the first row
    } cases[] = {
        {"a name in another case", [&] { return Variant(name); }, {L"part 1"}},
        {"a number", [&] { return Variant(two); }, {L"10"}},
        {"an array of names and numbers",
         [&] {
             return ArrayOf({&two, &id, &zero, &name});
         },
         {L"10", L"1", L"1", L"part 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool byReference : {false, true}) {
            OpenRead(L"SELECT id, name, qty FROM parts ORDER BY id");
            Variant fields = c.fields();
            Variant result;
            const VARIANT argument = byReference ? ReferenceTo(fields) : *fields.Ptr();
            ASSERT_EQ(sql->GetRows(*Variant(1L).Ptr(), argument, result.Ptr()), S_OK)
                << Narrow(TakeErrorObject().description);
            RowArray rows(result);
            ASSERT_EQ(rows.Rows(), 1);
            ASSERT_EQ(rows.Fields(), static_cast<LONG>(c.columns.size()));
            for (LONG f = 0; f < rows.Fields(); ++f) {
                EXPECT_EQ(rows.Text(f, 0), c.columns[static_cast<std::size_t>(f)]);
            }
        }
    }
}

// As FieldValues converts, but NULL as Null: long values whole, binary values
// as arrays of bytes, dates as dates.
TEST_F(GetRowsTest, ValuesOfEveryKind) {
    Run(L"CREATE TABLE kinds (id INTEGER, f DOUBLE, s VARCHAR(20), d DATE, ts TIMESTAMP, "
        L"n NUMERIC(12,2), memo LONG VARCHAR, data LONG BINARY, b BINARY(8))");
    Run(L"INSERT INTO kinds VALUES (1, 1.5, 'one', '2024-02-29', '2024-02-29 13:14:15', 12.25, "
        L"'', NULL, NULL)");
    Run(L"INSERT INTO kinds VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    Run(L"UPDATE kinds SET memo = hex(zeroblob(50000)), data = zeroblob(70000), b = x'0102' "
        L"WHERE id = 1");
    OpenRead(L"SELECT * FROM kinds ORDER BY id");
    RowArray rows(GetRows(Missing(), Missing()));
    ASSERT_EQ(rows.Fields(), 9);
    ASSERT_EQ(rows.Rows(), 2);
    const VARTYPE types[] = {VT_I4, VT_R8,   VT_BSTR,           VT_DATE,          VT_DATE,
                             VT_R8, VT_BSTR, VT_ARRAY | VT_UI1, VT_ARRAY | VT_UI1};
    for (LONG f = 0; f < 9; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(V_VT(&rows.At(f, 0)), types[f]);
        EXPECT_EQ(V_VT(&rows.At(f, 1)), f == 0 ? VT_I4 : VT_NULL);
    }
    EXPECT_EQ(SysStringLen(V_BSTR(&rows.At(6, 0))), 100000u) << "the memo value is whole";
    LONG upper = 0;
    SafeArrayGetUBound(V_ARRAY(&rows.At(7, 0)), 1, &upper);
    EXPECT_EQ(upper, 69999) << "the blob value is whole";
    EXPECT_DOUBLE_EQ(V_DATE(&rows.At(3, 0)), 45351.0) << "29 February 2024";
    EXPECT_DOUBLE_EQ(V_DATE(&rows.At(4, 0)), 45351.0 + (13 * 3600 + 14 * 60 + 15) / 86400.0);

    // Each value is the one FieldValues gives on that row.
    OpenRead(L"SELECT * FROM kinds ORDER BY id");
    for (LONG f = 0; f < 9; ++f) {
        Variant value;
        ASSERT_EQ(sql->get_FieldValues(*Variant(f).Ptr(), value.Ptr()), S_OK);
        EXPECT_TRUE(SameValue(*value.Ptr(), rows.At(f, 0))) << "column " << f;
    }
}

TEST_F(GetRowsTest, ErrorsOfTheConventionLeaveTheCursor) {
    const wchar_t* const notOpened = L"The cursor is not opened";
    const struct {
        const char* what;
        bool open;
        std::function<Variant()> rows;
        std::function<Variant()> fields;
        const wchar_t* description;
    } cases[] = {
        {"a closed cursor", false, Missing, Missing, notOpened},
        {"an unknown field", true, Missing, [] { return Variant(L"colour"); },
         L"Field \"colour\" not found"},
        {"a column number out of range", true, Missing, [] { return Variant(3L); },
         L"Field \"3\" not found"},
        {"Rows as text that is no number", true, [] { return Variant(L"many"); }, Missing,
         L"Invalid variant type conversion"},
        {"Rows as Null", true,
         [] {
             Variant null;
             V_VT(null.Ptr()) = VT_NULL;
             return null;
         },
         Missing, L"Invalid variant type conversion"},
        {"Rows as a Boolean", true, [] { return Variant::Bool(VARIANT_TRUE); }, Missing,
         L"Invalid variant type conversion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenRead(L"SELECT id, name FROM parts ORDER BY id");
        if (!c.open) {
            ASSERT_EQ(sql->Close(), S_OK);
        }
        const long rowPos = RowPos();
        Variant result;
        ExpectAutomationErrorFrom(sql->GetRows(*c.rows().Ptr(), *c.fields().Ptr(), result.Ptr()),
                                  c.description, L"QELASA.XAsaSQL", IID_IXAsaSQL);
        EXPECT_EQ(result.Type(), VT_EMPTY);
        EXPECT_EQ(RowPos(), rowPos);
        // Late-bound, the error is the exception of the call.
        Variant rows = c.rows();
        Variant fields = c.fields();
        const DispatchOutcome outcome =
            Invoke(*sql, L"GetRows", DISPATCH_METHOD, {rows.Ptr(), fields.Ptr()}, result.Ptr());
        EXPECT_EQ(outcome.result, DISP_E_EXCEPTION);
        EXPECT_EQ(outcome.description, c.description);
        EXPECT_EQ(outcome.scode, E_UNEXPECTED);
    }
    EXPECT_EQ(sql->GetRows(*Missing().Ptr(), *Missing().Ptr(), nullptr), E_POINTER);
}

} // namespace
} // namespace qel::com_test
