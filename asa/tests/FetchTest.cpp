// Fetching and positioning: blocks of rows per client call, moves inside a
// block without one, the positions and end flags each navigation leaves, and
// trimming of fetched text.
#include "asa/tests/SqlTestSupport.h"
#include "core/Messages.h"

namespace qel::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kNumbers = "SELECT id, name FROM numbers ORDER BY id";

class FetchTest : public SqlTest {
protected:
    // The id of the current row; -1 for a cleared record.
    std::int32_t CurrentId() {
        return sql->IsFieldNull(Variant::FromInteger(0))
                   ? -1
                   : sql->FieldValues(Variant::FromInteger(0)).asInteger();
    }
    // The fetch calls since the last look, as (type, offset, rows) of each.
    std::vector<std::string> Fetches(CallTrace& trace) {
        std::vector<std::string> fetches;
        for (const std::string& line : trace.Calls({"dbpp_fetch_array", "dbpp_fetch"})) {
            const bool array = line.rfind("dbpp_fetch_array(", 0) == 0;
            const std::size_t start = line.find("\", ") + 3;
            const std::size_t typeEnd = line.find(", ", start);
            const std::size_t offsetEnd = line.find(", ", typeEnd + 2);
            std::string fetch = (array ? "array " : "move ") + line.substr(start, typeEnd - start) +
                                " " + line.substr(typeEnd + 2, offsetEnd - typeEnd - 2);
            fetch += line.substr(line.rfind(" = "));
            fetches.push_back(fetch);
        }
        trace.Clear();
        return fetches;
    }
    void ExpectPosition(std::int32_t rowPos, bool bof, bool eof, std::int32_t id) {
        EXPECT_EQ(sql->RowPos(), rowPos);
        EXPECT_EQ(sql->Bof(), bof);
        EXPECT_EQ(sql->Eof(), eof);
        EXPECT_EQ(CurrentId(), id);
    }
};

// A character column longer than 8192 reads as memo, through its stream for
// the row the server's cursor stands on: a cursor with one fetches one row
// per call — a procedure's result set as well, though the library describes
// the column as ordinary character data. Up to 8192 the column stays in the
// row buffer and rows come in blocks.
TEST_F(FetchTest, ACharacterColumnLongerThan8192MakesACursorFetchOneRowPerCall) {
    Run("CREATE TABLE texts (id INTEGER PRIMARY KEY, wide VARCHAR(8193), narrow VARCHAR(8192))");
    Run("INSERT INTO texts VALUES (1, 'w1', 'n1'), (2, 'w2', 'n2'), (3, 'w3', 'n3')");
    Run("CREATE PROCEDURE wide_rows() BEGIN SELECT id, wide FROM texts ORDER BY id; END");
    Run("CREATE PROCEDURE narrow_rows() BEGIN SELECT id, narrow FROM texts ORDER BY id; END");
    const struct {
        const char* sql;
        std::uint8_t fieldType;
        const char* rowsPerCall;
        const char* prefix;
    } cases[] = {
        {"SELECT id, wide FROM texts ORDER BY id", ntMemo, ", 0, 0, 1) = 0", "w"},
        {"SELECT id, narrow FROM texts ORDER BY id", ntString, ", 0, 0, 25) = 0", "n"},
        {"CALL wide_rows()", ntMemo, ", 0, 0, 1) = 0", "w"},
        {"CALL narrow_rows()", ntString, ", 0, 0, 25) = 0", "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        CallTrace trace(*session);
        ASSERT_TRUE(sql->OpenRead(c.sql, {})) << sql->LastError();
        EXPECT_EQ(sql->GetFieldType(Variant::FromInteger(1)), c.fieldType);
        for (int id = 1; id <= 3; ++id) {
            EXPECT_EQ(sql->FieldValues(Variant::FromInteger(1)).asAnsi(),
                      c.prefix + std::to_string(id));
            sql->Next();
        }
        EXPECT_TRUE(sql->Eof());
        const auto fetches = trace.Calls({"dbpp_fetch_array"});
        ASSERT_FALSE(fetches.empty());
        EXPECT_THAT(fetches[0], EndsWith(c.rowsPerCall));
        sql->Close();
    }
}

TEST_F(FetchTest, NextFetchesBlocksOfMaxFetchCountAndMovesInsideThemWithoutACall) {
    CreateNumbers(60);
    CallTrace trace(*session);
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    // One call asks for a whole block: 25 rows into the 2 x 25 variables.
    EXPECT_THAT(trace.Calls({"dbpp_fetch_array"}),
                ElementsAre(AllOf(HasSubstr(", sqlda(50/50)["), EndsWith(", 0, 0, 25) = 0"))));
    EXPECT_THAT(Fetches(trace), ElementsAre("array 1 1 = 0"));
    ExpectPosition(0, false, false, 0);
    EXPECT_EQ(sql->BufferCount(), 25);
    EXPECT_EQ(sql->RowCount(), 60);
    for (int row = 1; row < 60; ++row) {
        ASSERT_TRUE(sql->Next());
        ExpectPosition(row, false, false, row);
        EXPECT_EQ(sql->FieldValues(Variant::FromInteger(1)).asAnsi(), "row " + std::to_string(row));
        const std::vector<std::string> expected =
            row % 25 == 0 ? std::vector<std::string>{"array 2 1 = 0"} : std::vector<std::string>{};
        EXPECT_EQ(Fetches(trace), expected) << "row " << row;
    }
    EXPECT_EQ(sql->BufferCount(), 10);
    EXPECT_FALSE(sql->Next());
    EXPECT_THAT(Fetches(trace), ElementsAre("array 2 1 = 100"));
    ExpectPosition(60, false, true, -1);
    EXPECT_EQ(sql->BufferCount(), 0);
    EXPECT_TRUE(sql->IsFieldNull(Variant::FromInteger(1)));
    EXPECT_THAT(sql->LastError(), ::testing::StartsWith("Warning: "));
    EXPECT_FALSE(sql->Next());
    EXPECT_EQ(sql->RowPos(), 60);
}

TEST_F(FetchTest, AShortFirstBlockShrinksTheFetchCountOfTheOpenCursor) {
    CreateNumbers(10);
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    EXPECT_EQ(sql->BufferCount(), 10);
    EXPECT_EQ(sql->FetchCount(), 10);
    EXPECT_EQ(sql->Capacity(), 25);
    // The next open starts from the whole buffer again.
    sql->Close();
    ASSERT_TRUE(sql->Open(kNumbers, {}, true));
    EXPECT_EQ(sql->FetchCount(), 25);
}

TEST_F(FetchTest, LastAndPrevWalkBackThroughTheBlocks) {
    CreateNumbers(60);
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    CallTrace trace(*session);
    ASSERT_TRUE(sql->Last());
    EXPECT_THAT(Fetches(trace), ElementsAre("array 1 -25 = 0"));
    ExpectPosition(59, false, false, 59);
    EXPECT_EQ(sql->BufferIndex(), 24);
    for (int row = 58; row >= 35; --row) {
        ASSERT_TRUE(sql->Prev());
        ExpectPosition(row, false, false, row);
    }
    EXPECT_THAT(Fetches(trace), IsEmpty());
    ASSERT_TRUE(sql->Prev());
    EXPECT_THAT(Fetches(trace), ElementsAre("array 2 -25 = 0"));
    ExpectPosition(34, false, false, 34);
    EXPECT_EQ(sql->BufferIndex(), 0);
    for (int row = 33; row >= 0; --row) {
        ASSERT_TRUE(sql->Prev()) << row;
        ExpectPosition(row, false, false, row);
    }
    EXPECT_FALSE(sql->Prev());
    ExpectPosition(-1, true, false, -1);
    Fetches(trace);
    // Before the first row Prev asks the server nothing.
    EXPECT_FALSE(sql->Prev());
    EXPECT_THAT(Fetches(trace), IsEmpty());
    EXPECT_EQ(sql->RowPos(), -1);
    // And Next goes forward again from there.
    ASSERT_TRUE(sql->Next());
    ExpectPosition(0, false, false, 0);
}

TEST_F(FetchTest, PrevAfterAShortOrAnEmptyBlockFindsTheRowBeforeIt) {
    CreateNumbers(30);
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    // From the first row of the short block 25-29 the server stands on 29:
    // 25 back delivers rows 4-28, and row 24 is at index 25 - 5.
    for (int row = 1; row <= 25; ++row) {
        ASSERT_TRUE(sql->Next());
    }
    ASSERT_EQ(sql->BufferCount(), 5);
    CallTrace trace(*session);
    ASSERT_TRUE(sql->Prev());
    EXPECT_THAT(Fetches(trace), ElementsAre("array 2 -25 = 0"));
    ExpectPosition(24, false, false, 24);
    EXPECT_EQ(sql->BufferIndex(), 20);
    EXPECT_EQ(sql->BufferCount(), 25);
    ASSERT_TRUE(sql->Next());
    ExpectPosition(25, false, false, 25);
    while (sql->Next()) {
    }
    ExpectPosition(30, false, true, -1);
    ASSERT_TRUE(sql->Prev());
    ExpectPosition(29, false, false, 29);
    ASSERT_TRUE(sql->First());
    ExpectPosition(0, false, false, 0);
}

TEST_F(FetchTest, NavigatesAnEmptyResult) {
    CreateNumbers(1);
    Run("DELETE FROM numbers");
    EXPECT_FALSE(sql->OpenRead(kNumbers, {}));
    EXPECT_TRUE(sql->Opened());
    ExpectPosition(-1, true, true, -1);
    EXPECT_FALSE(sql->Last());
    ExpectPosition(0, true, true, -1);
    EXPECT_FALSE(sql->First());
    ExpectPosition(-1, true, true, -1);
}

TEST_F(FetchTest, PositioningMovesTheServerCursorWithoutReadingRows) {
    CreateNumbers(60);
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sql->Next());
    }
    CallTrace trace(*session);
    // The server stands on row 24, the block's last: 5 is 19 back.
    ASSERT_TRUE(sql->MoveTo(5));
    EXPECT_THAT(Fetches(trace), ElementsAre("move 2 -19 = 0"));
    ExpectPosition(5, false, false, -1);
    ASSERT_TRUE(sql->Next());
    ExpectPosition(6, false, false, 6);
    EXPECT_THAT(Fetches(trace), ElementsAre("array 2 1 = 0"));

    ASSERT_TRUE(sql->MoveToFirst());
    EXPECT_THAT(Fetches(trace), ElementsAre("move 1 1 = 0", "move 2 -1 = 100"));
    ExpectPosition(-1, true, false, -1);
    ASSERT_TRUE(sql->Next());
    ExpectPosition(0, false, false, 0);
    EXPECT_THAT(Fetches(trace), ElementsAre("array 2 1 = 0"));

    ASSERT_TRUE(sql->MoveToLast());
    EXPECT_THAT(Fetches(trace), ElementsAre("move 1 -1 = 0", "move 2 1 = 100"));
    ExpectPosition(60, false, true, -1);
    ASSERT_TRUE(sql->Prev());
    ExpectPosition(59, false, false, 59);

    // Beyond the end: after the last row.
    ASSERT_TRUE(sql->MoveTo(100));
    ExpectPosition(60, false, true, -1);
    ASSERT_TRUE(sql->MoveTo(10));
    ASSERT_TRUE(sql->Next());
    ExpectPosition(11, false, false, 11);
    // Before the start: before the first row.
    ASSERT_TRUE(sql->MoveTo(-5));
    ExpectPosition(-1, true, false, -1);
}

TEST_F(FetchTest, WritableAndForwardOnlyCursorsFetchAsTheirKindAllows) {
    CreateNumbers(5);
    CallTrace trace(*session);
    ASSERT_TRUE(sql->OpenWrite(kNumbers, {}));
    EXPECT_EQ(sql->FetchCount(), 1);
    ASSERT_TRUE(sql->Next());
    EXPECT_THAT(Fetches(trace), ElementsAre("array 1 1 = 0", "array 2 1 = 0"));

    sql->SetCursorType(actNoScroll);
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    EXPECT_THAT(Fetches(trace), ElementsAre("array 2 1 = 0"));
    ExpectPosition(0, false, false, 0);
    // A forward-only cursor refuses to go back: a fetch error.
    EXPECT_FALSE(sql->First());
    EXPECT_EQ(sql->LastErrorCode(), -668);
    sql->SetWantExceptions(true);
    EXPECT_THROW(sql->Last(), EAsaException);
}

TEST_F(FetchTest, NavigationNeedsAnOpenCursor) {
    CreateNumbers(3);
    const std::string notOpened(MessageText(MessageId::CursorNotOpened));
    using Operation = bool (TVarnelSQL::*)();
    for (const Operation operation :
         {&TVarnelSQL::First, &TVarnelSQL::Next, &TVarnelSQL::Prev, &TVarnelSQL::Last,
          &TVarnelSQL::MoveToFirst, &TVarnelSQL::MoveToLast}) {
        try {
            (sql.get()->*operation)();
            FAIL() << "no exception";
        } catch (const EVarnelException& e) {
            EXPECT_EQ(e.what(), notOpened);
            EXPECT_EQ(sql->LastError(), notOpened);
        }
    }
    EXPECT_THROW(sql->Next(), EAsaException);
}

TEST_F(FetchTest, AConnectionLostWhileFetchingClosesTheCursorWithTheSession) {
    CreateNumbers(60);
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    DisconnectBehindSession(*session);
    for (int row = 1; row < 25; ++row) {
        ASSERT_TRUE(sql->Next()); // inside the block: no call, nothing noticed
    }
    EXPECT_FALSE(sql->Next());
    EXPECT_EQ(sql->LastErrorCode(), -101);
    EXPECT_FALSE(session->Connected());
    EXPECT_FALSE(sql->Opened());
    EXPECT_FALSE(sql->PreparedOpen());
    EXPECT_THROW(sql->Next(), EAsaException);
}

TEST_F(FetchTest, TrimsFetchedTextWhenTheSessionAsks) {
    Run("CREATE TABLE padded (fixed CHAR(10), memo LONG VARCHAR)");
    Run("INSERT INTO padded VALUES ('abc   ', 'memo   ')");
    session->SetTrimBlanks(true);
    ASSERT_TRUE(sql->OpenRead("SELECT fixed, memo FROM padded", {}));
    EXPECT_EQ(sql->FieldValues(Text("fixed")).asAnsi(), "abc");
    EXPECT_EQ(sql->FieldValues(Text("memo")).asAnsi(), "memo   ");
    // Taken at each open.
    session->SetTrimBlanks(false);
    ASSERT_TRUE(sql->OpenRead("SELECT fixed, memo FROM padded", {}));
    EXPECT_EQ(sql->FieldValues(Text("fixed")).asAnsi(), "abc   ");
}

} // namespace
} // namespace qel::test
