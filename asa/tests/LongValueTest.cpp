// Long text and binary values: read in pieces through the column's stream,
// sent through server variables filled chunk by chunk, by Execute, Modify and
// Append; and what happens when a variable cannot be made.
#include "asa/tests/SqlTestSupport.h"

namespace qel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

std::string LongText(std::size_t length) {
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

std::vector<std::uint8_t> LongBytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

// An empty array of bytes reads back as Null.
Variant BytesAsRead(const std::vector<std::uint8_t>& bytes) {
    return bytes.empty() ? Variant::Null() : Bytes(bytes);
}

class LongValueTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        Run("CREATE TABLE longs (id INTEGER PRIMARY KEY, memo LONG VARCHAR, data LONG BINARY)");
    }
    // The statements that ran, each as its text or its descriptor.
    static std::vector<std::string> Statements(CallTrace& trace) {
        std::vector<std::string> statements;
        for (const std::string& line : trace.Calls(
                 {"dbpp_execute_imm", "dbpp_execute_into", "dbpp_update", "dbpp_put_into"})) {
            statements.push_back(line.substr(0, line.find('(')) + " " +
                                 line.substr(line.find(", ") + 2));
        }
        return statements;
    }
    void ExpectStored(std::int32_t id, const std::string& memo,
                      const std::vector<std::uint8_t>& data) {
        auto other = SecondSession(file);
        TAsaSQL reader;
        reader.SetSession(other.get());
        ASSERT_TRUE(reader.OpenRead("SELECT memo, data FROM longs WHERE id = ?",
                                    Values({Variant::FromInteger(id)})));
        EXPECT_EQ(reader.FieldValues(Text("memo")), Text(memo));
        EXPECT_EQ(reader.FieldValues(Text("data")), BytesAsRead(data));
    }
};

TEST_F(LongValueTest, RoundTripsValuesOfTheBoundarySizes) {
    const std::size_t sizes[] = {0, 32765, 32766, 100000};
    std::int32_t id = 0;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string text = LongText(size);
        const std::vector<std::uint8_t> bytes = LongBytes(size);
        // As host values of an execute statement.
        ++id;
        ASSERT_TRUE(sql->Execute("INSERT INTO longs VALUES (?, ?, ?)",
                                 Values({Variant::FromInteger(id), Text(text), Bytes(bytes)})))
            << sql->LastError();
        ExpectStored(id, text, bytes);
        ASSERT_TRUE(sql->OpenRead("SELECT memo, data FROM longs WHERE id = ?",
                                  Values({Variant::FromInteger(id)})));
        EXPECT_EQ(sql->FieldValues(Text("memo")), Text(text));
        EXPECT_EQ(sql->FieldValues(Text("data")), BytesAsRead(bytes));

        // Through the cursor: appended, then changed.
        ++id;
        EXPECT_FALSE(sql->OpenWrite("SELECT id, memo, data FROM longs WHERE id > 1000", {}));
        sql->SetFieldValues(Text("id"), Variant::FromInteger(id));
        sql->SetFieldValues(Text("memo"), Text(text));
        sql->SetFieldValues(Text("data"), Bytes(bytes));
        ASSERT_TRUE(sql->Append()) << sql->LastError();
        EXPECT_FALSE(sql->IsDirty());
        ExpectStored(id, text, bytes);
        ASSERT_TRUE(sql->OpenWrite("SELECT id, memo, data FROM longs WHERE id = ?",
                                   Values({Variant::FromInteger(id)})));
        const std::string changed = text + "!";
        std::vector<std::uint8_t> changedBytes = bytes;
        changedBytes.push_back(42);
        sql->SetFieldValues(Text("memo"), Text(changed));
        sql->SetFieldValues(Text("data"), Bytes(changedBytes));
        ASSERT_TRUE(sql->Modify()) << sql->LastError();
        EXPECT_FALSE(sql->IsDirty());
        ExpectStored(id, changed, changedBytes);
        // The streams were emptied: the value is read from the server again.
        EXPECT_EQ(sql->FieldValues(Text("memo")), Text(changed));
    }
}

// Append gets the stored row back into the row buffer, where a long column
// has a placeholder of 4 bytes: the insert's warning 101 for cutting only
// those is no loss (the value is read through the column's stream), and
// Append succeeds. An ordinary column cut short is a loss: Append returns
// False with the warning, the row being stored. The record is the stored row
// also after the long value's server variable was dropped: Append takes the
// insert's row count before the drops (whose own count is 0).
TEST_F(LongValueTest, AppendTakesOnlyLongPlaceholdersCutShortAsNoLoss) {
    Run("CREATE TABLE notes (id INTEGER PRIMARY KEY DEFAULT AUTOINCREMENT, name VARCHAR(5), "
        "memo LONG VARCHAR)");
    Run("CREATE TRIGGER stretch AFTER INSERT ON notes WHEN NEW.name = 'wide' BEGIN "
        "UPDATE notes SET name = 'stretched' WHERE id = NEW.id; END");
    EXPECT_FALSE(sql->OpenWrite("SELECT id, name, memo FROM notes", {}));
    CallTrace trace(*session);
    sql->SetFieldValues(Text("name"), Text("Ann"));
    sql->SetFieldValues(Text("memo"), Text(LongText(100)));
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    EXPECT_EQ(sql->LastErrorCode(), 0);
    EXPECT_THAT(trace.Calls({"dbpp_put_into"}), ElementsAre(EndsWith(") = 101")));
    EXPECT_THAT(Statements(trace).back(), HasSubstr("drop variable"));
    EXPECT_EQ(sql->BufferCount(), 1);
    EXPECT_EQ(sql->FieldValues(Text("id")), Variant::FromInteger(1));
    EXPECT_EQ(sql->FieldValues(Text("name")), Text("Ann"));
    EXPECT_FALSE(sql->IsDirty());
    auto other = SecondSession(file);
    TAsaSQL reader;
    reader.SetSession(other.get());
    ASSERT_TRUE(reader.OpenRead("SELECT memo FROM notes WHERE id = 1", {}));
    EXPECT_EQ(reader.FieldValues(Text("memo")), Text(LongText(100)));

    // Without a long value nothing is cut, and no server variable is made.
    trace.Clear();
    sql->SetFieldValues(Text("id"), Variant::Null());
    sql->SetFieldValues(Text("name"), Text("Bob"));
    sql->SetFieldValues(Text("memo"), Variant::Null());
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    EXPECT_THAT(trace.Calls({"dbpp_put_into"}), ElementsAre(EndsWith(") = 0")));
    EXPECT_EQ(sql->FieldValues(Text("id")), Variant::FromInteger(2));

    sql->SetFieldValues(Text("id"), Variant::Null());
    sql->SetFieldValues(Text("name"), Text("wide"));
    sql->SetFieldValues(Text("memo"), Text(LongText(10)));
    EXPECT_FALSE(sql->Append());
    EXPECT_EQ(sql->LastErrorCode(), 101);
    EXPECT_THAT(sql->LastError(), StartsWith("Warning: "));
    EXPECT_EQ(sql->FieldValues(Text("name")), Text("stret"));
    ASSERT_TRUE(sql->OpenRead("SELECT length(name) FROM notes WHERE id = 3", {}));
    EXPECT_EQ(sql->FieldValues(Variant::FromInteger(0)), Variant::FromInteger(9));
}

// After Append the record is the inserted row, while the cursor's position
// stays where it was: the long values read, the update Modify sends and the
// delete must all reach the inserted row, never the row the cursor came from;
// the moves after it go on from that row.
TEST_F(LongValueTest, AppendedRowIsTheRowItsLongValuesAndChangesReach) {
    // Row n holds "memo n" and the bytes n, 0, 7.
    const auto row = [](std::int32_t id) {
        return std::to_string(id) + " memo " + std::to_string(id) + " " + std::to_string(id) +
               ",0,7";
    };
    const auto current = [this] {
        const Variant memo = sql->FieldValues(Text("memo"));
        std::string shown = std::to_string(sql->FieldValues(Text("id")).asInteger()) + " " +
                            (memo.isString() ? memo.asAnsi() : "(no text)") + " ";
        const Variant data = sql->FieldValues(Text("data"));
        for (std::size_t i = 0; data.isByteArray() && i < data.asBytes().bytes.size(); ++i) {
            if (i > 0) {
                shown += ',';
            }
            shown += std::to_string(data.asBytes().bytes[i]);
        }
        return shown;
    };
    const struct {
        const char* name;
        std::uint8_t cursorType;
    } cases[] = {{"dynamic", actDefault}, {"insensitive", actInsensitive}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run("DELETE FROM longs");
        Run("INSERT INTO longs VALUES (1, 'memo 1', x'010007'), (3, 'memo 3', x'030007')");
        sql->SetCursorType(c.cursorType);
        ASSERT_TRUE(sql->OpenWrite("SELECT id, memo, data FROM longs ORDER BY id", {}));
        ASSERT_EQ(current(), row(1));
        sql->SetFieldValues(Text("id"), Variant::FromInteger(2));
        sql->SetFieldValues(Text("memo"), Text("memo 2"));
        sql->SetFieldValues(Text("data"), Bytes({2, 0, 7}));
        ASSERT_TRUE(sql->Append()) << sql->LastError();
        EXPECT_EQ(current(), row(2));

        // Modify of each long column alone, then of the key with both.
        sql->SetFieldValues(Text("memo"), Text("memo 22"));
        ASSERT_TRUE(sql->Modify()) << sql->LastError();
        sql->SetFieldValues(Text("data"), Bytes({22}));
        ASSERT_TRUE(sql->Modify()) << sql->LastError();
        EXPECT_EQ(current(), "2 memo 22 22");
        ExpectStored(2, "memo 22", {22});
        ExpectStored(1, "memo 1", {1, 0, 7});
        sql->SetFieldValues(Text("id"), Variant::FromInteger(4));
        sql->SetFieldValues(Text("memo"), Text("memo 4"));
        sql->SetFieldValues(Text("data"), Bytes({4, 0, 7}));
        ASSERT_TRUE(sql->Modify()) << sql->LastError();
        EXPECT_EQ(current(), row(4));
        ExpectStored(4, "memo 4", {4, 0, 7});
        ExpectStored(1, "memo 1", {1, 0, 7});

        // The moves go on from the row the cursor stood on; every row shows
        // its own long values.
        ASSERT_TRUE(sql->Next());
        EXPECT_EQ(current(), row(3));
        ASSERT_TRUE(sql->Prev());
        EXPECT_EQ(current(), row(1));

        // A delete after Append deletes the appended row.
        sql->SetFieldValues(Text("id"), Variant::FromInteger(5));
        sql->SetFieldValues(Text("memo"), Text("memo 5"));
        ASSERT_TRUE(sql->Append()) << sql->LastError();
        EXPECT_EQ(current(), "5 memo 5 1,0,7");
        ASSERT_TRUE(sql->Delete()) << sql->LastError();
        ExpectStored(1, "memo 1", {1, 0, 7});
        ASSERT_TRUE(sql->Next());
        EXPECT_EQ(current(), row(3));
        sql->Close();
        ASSERT_TRUE(sql->OpenRead("SELECT group_concat(id, ' ') FROM longs", {}));
        EXPECT_EQ(sql->FieldValues(Variant::FromInteger(0)).asAnsi(), "1 3 4");
    }
    // On a cursor without rows, where the cursor stands on none.
    EXPECT_FALSE(sql->OpenWrite("SELECT id, memo, data FROM longs WHERE id > 100", {}));
    sql->SetFieldValues(Text("id"), Variant::FromInteger(101));
    sql->SetFieldValues(Text("memo"), Text("memo 101"));
    sql->SetFieldValues(Text("data"), Bytes({101, 0, 7}));
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    EXPECT_EQ(current(), row(101));
}

TEST_F(LongValueTest, SendsALongValueInChunksThroughAServerVariable) {
    CallTrace trace(*session);
    ASSERT_TRUE(sql->Execute("INSERT INTO longs (id, data) VALUES (?, ?)",
                             Values({Variant::FromInteger(1), Bytes(LongBytes(70000))})))
        << sql->LastError();
    const std::string append = "\"set \\\"blobparam2\\\"=\\\"blobparam2\\\" || :blob_host\"";
    const auto prepares = trace.Calls({"dbpp_prepare"});
    ASSERT_EQ(prepares.size(), 4u);
    EXPECT_THAT(prepares[1], HasSubstr(append));
    EXPECT_THAT(Statements(trace),
                ElementsAre("dbpp_execute_imm \"create variable \\\"blobparam2\\\" long binary\", "
                            "2) = 0",
                            "dbpp_execute_imm \"set \\\"blobparam2\\\"=''\", 2) = 0",
                            HasSubstr("sqlda(1/1)[524:32767], nil) = 0"),
                            HasSubstr("sqlda(1/1)[524:32767], nil) = 0"),
                            HasSubstr("sqlda(1/1)[524:32767], nil) = 0"),
                            HasSubstr("[496:4 \"id\", 600:32767 \"data\" ->\"blobparam2\"]"),
                            "dbpp_execute_imm \"drop variable \\\"blobparam2\\\"\", 2) = 0"));
    ExpectStored(1, "", LongBytes(70000));
    // The variable is gone again.
    EXPECT_EQ(ExecuteBehindSession(*session, "SET blobparam2 = NULL"), -260);
}

TEST_F(LongValueTest, NeedsOneAppendPerChunkOf32765Bytes) {
    const struct {
        std::size_t length;
        std::size_t appends;
    } cases[] = {{8193, 1}, {32765, 1}, {32766, 2}, {65531, 3}};
    std::int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        CallTrace trace(*session);
        ASSERT_TRUE(sql->Execute("INSERT INTO longs (id, memo) VALUES (?, ?)",
                                 Values({Variant::FromInteger(++id), Text(LongText(c.length))})));
        std::size_t appends = 0;
        for (const std::string& line : trace.Calls({"dbpp_prepare"})) {
            appends += line.find("|| :blob_host") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(appends, c.appends);
        ExpectStored(id, LongText(c.length), {});
    }
}

TEST_F(LongValueTest, ReadsALongColumnInPiecesAtEveryRead) {
    ASSERT_TRUE(sql->Execute("INSERT INTO longs (id, data) VALUES (1, ?)",
                             Values({Bytes(LongBytes(100000))})));
    ASSERT_TRUE(sql->OpenRead("SELECT data FROM longs", {}));
    CallTrace trace(*session);
    EXPECT_EQ(sql->FieldValues(Text("data")), Bytes(LongBytes(100000)));
    std::vector<std::string> pieces;
    for (const std::string& line : trace.Calls({"dbpp_get_data"})) {
        const std::size_t column = line.find("\", 1, ") + 6;
        pieces.push_back(line.substr(column, line.find(',', column) - column) +
                         line.substr(line.rfind(" = ")));
    }
    EXPECT_THAT(pieces, ElementsAre("0 = 101", "32765 = 101", "65530 = 101", "98295 = 0"));
    // A loaded stream is not the caller's: the next read asks again.
    trace.Clear();
    sql->FieldValues(Text("data"));
    EXPECT_EQ(trace.Calls({"dbpp_get_data"}).size(), 4u);
    // A value the caller wrote is not read from the server.
    sql->Close();
    ASSERT_TRUE(sql->OpenWrite("SELECT id, data FROM longs", {}));
    sql->SetFieldValues(Text("data"), Bytes({1, 2}));
    trace.Clear();
    EXPECT_EQ(sql->FieldValues(Text("data")), Bytes({1, 2}));
    EXPECT_THAT(trace.Calls({"dbpp_get_data"}), IsEmpty());
}

TEST_F(LongValueTest, QuotesTheVariableNamesMadeFromColumnNames) {
    Run("CREATE TABLE odd (id INTEGER PRIMARY KEY, \"say \"\"hi\"\"; drop\" LONG VARCHAR)");
    Run("INSERT INTO odd VALUES (1, 'old')");
    const std::string column = "say \"hi\"; drop";
    ASSERT_TRUE(sql->OpenWrite("SELECT * FROM odd", {}));
    ASSERT_EQ(sql->GetFieldName(1), column);
    CallTrace trace(*session);
    sql->SetFieldValues(Text(column), Text("new"));
    ASSERT_TRUE(sql->Modify()) << sql->LastError();
    EXPECT_THAT(Statements(trace)[0],
                HasSubstr("\"create variable \\\"say \\\"\\\"hi\\\"\\\"; drop\\\" long binary\""));
    ASSERT_TRUE(sql->OpenRead("SELECT * FROM odd", {}));
    EXPECT_EQ(sql->FieldValues(Text(column)), Text("new"));
}

TEST_F(LongValueTest, SendsNothingWhenAVariableCannotBeMade) {
    ASSERT_EQ(ExecuteBehindSession(*session, "CREATE VARIABLE blobparam2 LONG BINARY"), 0);
    CallTrace trace(*session);
    EXPECT_FALSE(sql->Execute("INSERT INTO longs (id, memo) VALUES (?, ?)",
                              Values({Variant::FromInteger(1), Text(LongText(9000))})));
    EXPECT_EQ(sql->LastErrorCode(), -261);
    EXPECT_THAT(sql->LastError(), HasSubstr("blobparam2"));
    for (const std::string& statement : Statements(trace)) {
        EXPECT_THAT(statement, Not(HasSubstr("dbpp_execute_into"))) << "a statement was sent";
    }
    // The caller's own variable is left alone.
    EXPECT_EQ(ExecuteBehindSession(*session, "SET blobparam2 = 'mine'"), 0);
    // Raised, the variables made before the failing one go too.
    Run("CREATE TABLE pairs (a LONG VARCHAR, b LONG VARCHAR)");
    sql->SetWantExceptions(true);
    EXPECT_THROW(sql->Execute("INSERT INTO pairs VALUES (?, ?)",
                              Values({Text(LongText(9000)), Text(LongText(9000))})),
                 EAsaException);
    EXPECT_EQ(ExecuteBehindSession(*session, "SET blobparam1 = NULL"), -260);
    sql->SetWantExceptions(false);

    // The same for a changed column: the record stays dirty.
    Run("INSERT INTO longs (id, memo) VALUES (1, 'old')");
    ASSERT_EQ(ExecuteBehindSession(*session, "CREATE VARIABLE memo LONG BINARY"), 0);
    ASSERT_TRUE(sql->OpenWrite("SELECT id, memo FROM longs", {}));
    sql->SetFieldValues(Text("memo"), Text("new"));
    trace.Clear();
    EXPECT_FALSE(sql->Modify());
    EXPECT_EQ(sql->LastErrorCode(), -261);
    EXPECT_THAT(trace.Calls({"dbpp_update"}), IsEmpty());
    EXPECT_TRUE(sql->IsDirty());
    EXPECT_FALSE(sql->Append());
    EXPECT_THAT(trace.Calls({"dbpp_put_into"}), IsEmpty());
    sql->SetWantExceptions(true);
    EXPECT_THROW(sql->Modify(), EAsaException);

    ASSERT_EQ(ExecuteBehindSession(*session, "DROP VARIABLE memo"), 0);
    ASSERT_TRUE(sql->Modify());
    ExpectStored(1, "new", {});
}

TEST_F(LongValueTest, RefusesALongValueAsAParameterOfTheCursor) {
    try {
        sql->OpenRead("SELECT id FROM longs WHERE memo = ?", Values({Text(LongText(9000))}));
        FAIL() << "no exception";
    } catch (const EAsaException& e) {
        EXPECT_THAT(e.what(), HasSubstr("Host variable 1 holds a long value (9000 bytes)"));
        EXPECT_EQ(e.ErrorCode(), 0);
    }
    EXPECT_FALSE(sql->Opened());
    // A value that fits a host variable is fine.
    EXPECT_FALSE(
        sql->OpenRead("SELECT id FROM longs WHERE memo = ?", Values({Text(LongText(8192))})));
    EXPECT_TRUE(sql->Opened());
}

} // namespace
} // namespace qel::test
