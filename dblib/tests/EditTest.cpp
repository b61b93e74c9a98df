// Changing rows through a cursor: positioned update (only the variables that
// carry a name), delete, and insert that returns the row as stored.
#include "EngineFixture.h"

namespace dblib::test {
namespace {

// Exercises changes made through a cursor and checks them twice: in the cursor, by fetching again,
// and in the table, by separate queries. Each test starts from a customer table with three
// committed rows, stands a cursor on a row with a fetch, makes its change through session.Api(),
// and looks at the code and at sqlerrd[2] before the next call. The position is shared state: what
// a relative fetch, an update or a delete reaches depends on the calls before it, so the steps of
// a test cannot be reordered. The member row is the common output buffer for cursors that select
// the five customer columns.
class EditTest : public EngineTest {
protected:
    // The base class must go first, as it connects the session that the statements below run on.
    void SetUp() override {
        EngineTest::SetUp();
        session.Run("CREATE TABLE customer (id INTEGER PRIMARY KEY DEFAULT AUTOINCREMENT, name "
                    "VARCHAR(30) NOT NULL, "
                    "city VARCHAR(30) DEFAULT 'Waterloo', balance NUMERIC(10,2), since DATE)");
        // No id is given, so the keys are generated: Ann is 1, Bob 2 and Cid 3. The tests count on
        // these numbers, and on 4 being the next one.
        session.Run("INSERT INTO customer (name, city, balance, since) VALUES ('Ann', 'Boston', "
                    "10.5, '2001-02-03'), "
                    "('Bob', 'Denver', 20, '2002-03-04'), ('Cid', 'Austin', 30, '2003-04-05')");
        session.Run("COMMIT");
    }

    // A writable cursor on the customers, standing on the row with `id`.
    void OpenOn(int id) {
        // The column order must match the variables of row, since values are read back by
        // position.
        OpenCursor("edit", "SELECT id, name, city, balance, since FROM dba.customer ORDER BY id",
                   DBL_CURSOR_UPDATE);
        // An absolute fetch takes a position, not a key. Passing the id works only because the ids
        // run 1, 2, 3 without a gap and the cursor is ordered by them; the check of column 0
        // confirms it.
        session.Api().dbpp_fetch(session.Ca(), "edit", DBL_FETCH_ABSOLUTE, id, row.Get(), 0, 0);
        ASSERT_EQ(session.Code(), 0) << session.Status();
        ASSERT_EQ(row.Int(0, 0), id);
    }

    // One variable for each selected column, in select order. The strings have 31 bytes: 30
    // characters of VARCHAR(30) and the terminator. The session belongs to the base class, so it
    // exists before this member is built from it.
    BoundValues row{session,
                    {{DBL_TYPE_INT, 4},
                     {DBL_TYPE_STRING, 31},
                     {DBL_TYPE_STRING, 31},
                     {DBL_TYPE_DOUBLE, 8},
                     {DBL_TYPE_DATETIME, 14}}};
};

TEST_F(EditTest, UpdateChangesOnlyTheNamedColumnsAndTheCursorSeesIt) {
    OpenOn(2);
    // Three variables, only the second named: only city changes.
    BoundValues update(session,
                       {{DBL_TYPE_STRING, 31}, {DBL_TYPE_STRING, 31}, {DBL_TYPE_STRING, 31}});
    update.SetText(0, 0, "ignored");
    update.SetText(0, 1, "Chicago");
    update.SetText(0, 2, "ignored");
    // SetName counts variables from 0, so 1 is the second one. The outer two hold text but no
    // name, and would show up in the row if position rather than name decided the column.
    update.SetName(1, "city");
    session.Api().dbpp_update(session.Ca(), "edit", update.Get());
    ASSERT_EQ(session.Code(), 0) << session.Status();
    // sqlerrd[2] carries the number of rows changed.
    EXPECT_EQ(session.Ca()->sqlerrd[2], 1);
    // The cursor's current row shows the change, and so does the table.
    session.Api().dbpp_fetch(session.Ca(), "edit", DBL_FETCH_RELATIVE, 0, row.Get(), 0, 0);
    EXPECT_EQ(row.Text(0, 2), "Chicago");
    EXPECT_EQ(row.Text(0, 1), "Bob");
    // The name "edit" has to be free again, because OpenOn declares it anew further down.
    session.Api().dbpp_close(session.Ca(), "edit");
    EXPECT_EQ(QueryText("SELECT name || '/' || city FROM customer WHERE id = 2"), "Bob/Chicago");

    // NULL through the indicator.
    OpenOn(1);
    BoundValues nulls(session, {{DBL_TYPE_DOUBLE, 8}});
    nulls.SetName(0, "balance");
    // A negative indicator means NULL, so the variable needs no data of its own.
    nulls.Indicator(0, 0) = -1;
    session.Api().dbpp_update(session.Ca(), "edit", nulls.Get());
    ASSERT_EQ(session.Code(), 0) << session.Status();
    // coalesce replaces NULL by a word that no balance could produce, which tells a stored NULL
    // from a zero or an unchanged 10.5.
    EXPECT_EQ(QueryText("SELECT coalesce(balance, 'none') FROM customer WHERE id = 1"), "none");
}

TEST_F(EditTest, DeleteRemovesTheCurrentRowAndTheCursorGoesOnAfterIt) {
    OpenOn(2);
    session.Api().dbpp_delete(session.Ca(), "edit", nullptr, nullptr);
    ASSERT_EQ(session.Code(), 0) << session.Status();
    // No current row until the next fetch, which delivers the row after it.
    session.Api().dbpp_fetch(session.Ca(), "edit", DBL_FETCH_RELATIVE, 0, row.Get(), 0, 0);
    EXPECT_EQ(session.Code(), DBL_ERR_NO_CURRENT_ROW);
    // The cursor waits in the gap left by row 2, so one step forward gives 3 and does not skip it.
    session.Api().dbpp_fetch(session.Ca(), "edit", DBL_FETCH_RELATIVE, 1, row.Get(), 0, 0);
    ASSERT_EQ(session.Code(), 0) << session.Status();
    EXPECT_EQ(row.Int(0, 0), 3);
    // One step back from 3 gives 1, since the deleted row no longer counts as a position.
    session.Api().dbpp_fetch(session.Ca(), "edit", DBL_FETCH_RELATIVE, -1, row.Get(), 0, 0);
    EXPECT_EQ(row.Int(0, 0), 1);
    EXPECT_EQ(QueryText("SELECT group_concat(name) FROM customer"), "Ann,Cid");
}

TEST_F(EditTest, PutIntoReturnsTheStoredRowWithDefaultsAndGeneratedKey) {
    OpenOn(3);
    // The driver's insert descriptor: every column named, NULL as a variable
    // without data (the descriptor has no indicators).
    BoundValues insert(
        session,
        {{DBL_TYPE_INT, 4}, {DBL_TYPE_STRING, 31}, {DBL_TYPE_STRING, 31}, {DBL_TYPE_DOUBLE, 8}}, 1,
        false);
    insert.SetText(0, 1, "Dee");
    insert.SetDouble(0, 3, 99.25);
    // Only variables 1 and 3 get a name. The unnamed ones at 0 and 2 leave id and city to their
    // defaults, and since has no variable at all.
    insert.SetName(1, "name");
    insert.SetName(3, "balance");
    // The buffer still holds Cid from OpenOn; cleared, it can show only what the insert returns.
    row.Clear();
    session.Api().dbpp_put_into(session.Ca(), "edit", insert.Get(), row.Get());
    ASSERT_EQ(session.Code(), 0) << session.Status();
    EXPECT_EQ(session.Ca()->sqlerrd[2], 1);
    EXPECT_EQ(row.Int(0, 0), 4); // generated key
    EXPECT_EQ(row.Text(0, 1), "Dee");
    EXPECT_EQ(row.Text(0, 2), "Waterloo"); // default
    EXPECT_DOUBLE_EQ(row.Double(0, 3), 99.25);
    // The column since was neither supplied nor given a default, so it comes back as NULL.
    EXPECT_TRUE(row.IsNull(0, 4));
    // A NULL for a NOT NULL column is refused, naming the column and table.
    BoundValues missing(session, {{DBL_TYPE_STRING, 31}}, 1, false);
    missing.SetName(0, "name");
    // Without indicators, a null data pointer on a named variable is what says NULL. It differs
    // from leaving the name out, which would bring in the default.
    static_cast<dbl_sqlda*>(missing.Get())->sqlvar[0].sqldata = nullptr;
    session.Api().dbpp_put_into(session.Ca(), "edit", missing.Get(), nullptr);
    EXPECT_EQ(session.Code(), DBL_ERR_NULL_NOT_ALLOWED);
    EXPECT_EQ(session.Message(), "Column 'name' in table 'customer' cannot be NULL");
}

// The row put into a cursor is its current row until the next move: get_data,
// a fetch of the current row, an update and a delete reach it, never the row
// the cursor stood on; the next move goes on from that row.
TEST_F(EditTest, PutIntoMakesTheInsertedRowCurrentUntilTheNextMove) {
    const struct {
        const char* name;
        int options;
    } cases[] = {{"dynamic", DBL_CURSOR_UPDATE},
                 {"insensitive", DBL_CURSOR_UPDATE | DBL_CURSOR_INSENSITIVE}};
    BoundValues insert(session, {{DBL_TYPE_STRING, 31}}, 1, false);
    insert.SetName(0, "name");
    BoundValues city(session, {{DBL_TYPE_STRING, 31}});
    city.SetName(0, "city");
    // Reads the name with get_data, which moves nothing. Its column number counts from 1, so 2 is
    // name, while the variables of a descriptor count from 0. On an error the status text is
    // returned instead, so that the comparison fails with the reason in it.
    const auto nameByData = [&] {
        BoundValues piece(session, {{DBL_TYPE_BINARY, 32}});
        session.Api().dbpp_get_data(session.Ca(), "edit", 2, 0, piece.Get(), 0);
        return session.Code() == 0 ? piece.Binary(0, 0) : session.Status();
    };
    // Turns a fetch into one comparable string such as "4 Dee Waterloo", or into the status when
    // the code is not 0.
    const auto fetch = [&](int offset) {
        session.Api().dbpp_fetch(session.Ca(), "edit", DBL_FETCH_RELATIVE, offset, row.Get(), 0, 0);
        return session.Code() == 0
                   ? std::to_string(row.Int(0, 0)) + " " + row.Text(0, 1) + " " + row.Text(0, 2)
                   : session.Status();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the Dee that the round before left behind. The expected key is 4 in both rounds,
        // so numbering has to go on from the highest id still there.
        session.Run("DELETE FROM customer WHERE id > 3");
        session.Run("COMMIT");
        OpenCursor("edit", "SELECT id, name, city, balance, since FROM customer ORDER BY id",
                   c.options);
        EXPECT_EQ(fetch(1), "1 Ann Boston");
        insert.SetText(0, 0, "Dee");
        session.Api().dbpp_put_into(session.Ca(), "edit", insert.Get(), nullptr);
        ASSERT_EQ(session.Code(), 0) << session.Status();
        EXPECT_EQ(nameByData(), "Dee");
        // Offset 0 reads the current row again: the inserted one with its default city, not Ann.
        EXPECT_EQ(fetch(0), "4 Dee Waterloo");
        city.SetText(0, 0, "Ottawa");
        session.Api().dbpp_update(session.Ca(), "edit", city.Get());
        ASSERT_EQ(session.Code(), 0) << session.Status();
        EXPECT_EQ(fetch(0), "4 Dee Ottawa");
        // Ann's Boston is untouched, which shows that the update went to the inserted row.
        EXPECT_EQ(QueryText("SELECT group_concat(city) FROM customer"),
                  "Boston,Denver,Austin,Ottawa");
        // The step counts from Ann, where the cursor stood before the insert. Counted from row 4
        // it would have run off the end.
        EXPECT_EQ(fetch(1), "2 Bob Denver");

        // Deleted, the inserted row leaves the cursor where it stood.
        insert.SetText(0, 0, "Eve");
        session.Api().dbpp_put_into(session.Ca(), "edit", insert.Get(), nullptr);
        ASSERT_EQ(session.Code(), 0) << session.Status();
        session.Api().dbpp_delete(session.Ca(), "edit", nullptr, nullptr);
        ASSERT_EQ(session.Code(), 0) << session.Status();
        EXPECT_EQ(session.Ca()->sqlerrd[2], 1);
        // Only the code and its colon are compared; the message text after them is left open.
        EXPECT_EQ(fetch(0).substr(0, 5), "-197:");
        EXPECT_EQ(QueryText("SELECT group_concat(name) FROM customer"), "Ann,Bob,Cid,Dee");
        // The cursor stood on Bob when Eve was inserted and deleted, so the next row is Cid.
        EXPECT_EQ(fetch(1), "3 Cid Austin");
        insert.SetText(0, 0, "Fay");
        session.Api().dbpp_put_into(session.Ca(), "edit", insert.Get(), nullptr);
        session.Api().dbpp_delete(session.Ca(), "edit", nullptr, nullptr);
        // The same in the other direction: from Cid, past the deleted Fay, one step back is Bob.
        EXPECT_EQ(fetch(-1), "2 Bob Denver");
        // Closed so that the next round can declare the name again with its own options.
        session.Api().dbpp_close(session.Ca(), "edit");
    }
}

TEST_F(EditTest, ChangesThroughCursorsThatCannotChangeRowsAreRefused) {
    OpenCursor("reader", "SELECT id, name FROM customer", DBL_CURSOR_READ_ONLY);
    // A null descriptor moves the cursor without delivering values. The delete then has a current
    // row, so the refusal is due to the kind of cursor and not to a missing position.
    session.Api().dbpp_fetch(session.Ca(), "reader", DBL_FETCH_RELATIVE, 1, nullptr, 0, 0);
    session.Api().dbpp_delete(session.Ca(), "reader", nullptr, nullptr);
    EXPECT_EQ(session.Code(), DBL_ERR_READ_ONLY_CURSOR);

    // Asking for an updatable cursor on a join succeeds; the refusal comes with the change itself.
    OpenCursor("joined", "SELECT a.id, b.name FROM customer a, customer b WHERE a.id = b.id",
               DBL_CURSOR_UPDATE);
    session.Api().dbpp_fetch(session.Ca(), "joined", DBL_FETCH_RELATIVE, 1, nullptr, 0, 0);
    session.Api().dbpp_delete(session.Ca(), "joined", nullptr, nullptr);
    EXPECT_EQ(session.Code(), DBL_ERR_NOT_UPDATABLE);

    // An expression column cannot be changed; a column not in the select list
    // only with ansi_update_constraints OFF.
    OpenCursor("shaped", "SELECT id, upper(name) AS shout FROM customer", DBL_CURSOR_UPDATE);
    session.Api().dbpp_fetch(session.Ca(), "shaped", DBL_FETCH_RELATIVE, 1, nullptr, 0, 0);
    BoundValues value(session, {{DBL_TYPE_STRING, 31}});
    value.SetText(0, 0, "x");
    // The name is that of the result column, here the alias of upper(name), which has no stored
    // column to write to.
    value.SetName(0, "shout");
    session.Api().dbpp_update(session.Ca(), "shaped", value.Get());
    EXPECT_EQ(session.Code(), DBL_ERR_CANNOT_MODIFY_COLUMN);
    // The same descriptor is renamed and reused. The table has a city, but this cursor does not
    // select it.
    value.SetName(0, "city");
    session.Api().dbpp_update(session.Ca(), "shaped", value.Get());
    EXPECT_EQ(session.Code(), DBL_ERR_CANNOT_MODIFY_COLUMN);
    // The option is set while the cursor is open, and the very same update then goes through, so
    // it is looked up when the change is made.
    session.Run("SET TEMPORARY OPTION ansi_update_constraints = 'OFF'");
    session.Api().dbpp_update(session.Ca(), "shaped", value.Get());
    EXPECT_EQ(session.Code(), 0) << session.Status();
    EXPECT_EQ(QueryText("SELECT city FROM customer WHERE id = 1"), "x");
}

// The row a cursor stands on after an update is the row as stored, with
// what triggers and the column types made of it, however late it is read.
TEST_F(EditTest, AfterAnUpdateTheCurrentRowIsTheStoredRow) {
    session.Run("CREATE TABLE audited (id INTEGER PRIMARY KEY, note VARCHAR(20), "
                "changes INTEGER DEFAULT 0, amount NUMERIC(10,2))");
    // The trigger fires on updates of note only. Its own update touches just changes, so it does
    // not set itself off again.
    session.Run("CREATE TRIGGER counted AFTER UPDATE OF note ON audited BEGIN "
                "UPDATE audited SET changes = changes + 1 WHERE id = NEW.id; END");
    session.Run("INSERT INTO audited (id, note, amount) VALUES (1, 'new', 5), (2, 'other', 6)");
    session.Run("COMMIT");
    OpenCursor("audit", "SELECT id, note, changes, amount FROM audited ORDER BY id",
               DBL_CURSOR_UPDATE);
    // The amount is fetched as text, so that its form can be compared along with its value.
    BoundValues current(
        session,
        {{DBL_TYPE_INT, 4}, {DBL_TYPE_STRING, 21}, {DBL_TYPE_INT, 4}, {DBL_TYPE_STRING, 21}});
    session.Api().dbpp_fetch(session.Ca(), "audit", DBL_FETCH_RELATIVE, 1, current.Get(), 0, 0);
    ASSERT_EQ(session.Code(), 0) << session.Status();
    BoundValues update(session, {{DBL_TYPE_STRING, 21}, {DBL_TYPE_STRING, 21}});
    update.SetText(0, 0, "changed");
    update.SetName(0, "note");
    update.SetText(0, 1, "7.5");
    update.SetName(1, "amount");
    // The second round writes the same values again. The trigger still has to run, so changes goes
    // 0, 1, 2 and equals the round number.
    for (int round = 1; round <= 2; ++round) {
        session.Api().dbpp_update(session.Ca(), "audit", update.Get());
        ASSERT_EQ(session.Code(), 0) << session.Status();
        session.Api().dbpp_fetch(session.Ca(), "audit", DBL_FETCH_RELATIVE, 0, current.Get(), 0, 0);
        ASSERT_EQ(session.Code(), 0) << session.Status();
        EXPECT_EQ(current.Text(0, 1), "changed");
        EXPECT_EQ(current.Int(0, 2), round); // the trigger's count
        EXPECT_EQ(current.Text(0, 3), "7.5");
    }
    // Moving on and back shows the same.
    session.Api().dbpp_fetch(session.Ca(), "audit", DBL_FETCH_RELATIVE, 1, current.Get(), 0, 0);
    EXPECT_EQ(current.Int(0, 0), 2);
    // Leaving the row and coming back reads it afresh; the count is still 2 from the second round.
    session.Api().dbpp_fetch(session.Ca(), "audit", DBL_FETCH_RELATIVE, -1, current.Get(), 0, 0);
    EXPECT_EQ(current.Int(0, 2), 2);
    // A delete right after an update deletes the updated row.
    session.Api().dbpp_update(session.Ca(), "audit", update.Get());
    session.Api().dbpp_delete(session.Ca(), "audit", nullptr, nullptr);
    ASSERT_EQ(session.Code(), 0) << session.Status();
    EXPECT_EQ(QueryText("SELECT group_concat(id) FROM audited"), "2");
}

// Array fetches around changes through the cursor: the rows after a deleted
// one, an updated row first in a block, an inserted row, a value too long for
// its variable in a later row, and the end in mid-block, where the cursor
// stays on the last row delivered.
TEST_F(EditTest, ArrayFetchesAroundChangesDeliverTheRowsAsTheyAreNow) {
    // These rows get the ids 4 to 8, which makes eight rows with Ann, Bob and Cid.
    session.Run("INSERT INTO customer (name) VALUES ('Dee'), ('Eve'), ('Fitzgerald'), ('Gus'), "
                "('Hal')");
    session.Run("COMMIT");
    OpenCursor("edit", "SELECT id, name FROM customer ORDER BY id", DBL_CURSOR_UPDATE);
    constexpr int kBlock = 3;
    // Six bytes hold five characters and the terminator, so the ten letters of "Fitzgerald" arrive
    // as "Fitzg".
    BoundValues block(session, {{DBL_TYPE_INT, 4}, {DBL_TYPE_STRING, 6}}, kBlock);
    BoundValues rename(session, {{DBL_TYPE_STRING, 31}});
    rename.SetText(0, 0, "Fay");
    rename.SetName(0, "name");
    BoundValues insert(session, {{DBL_TYPE_STRING, 31}}, 1, false);
    insert.SetText(0, 0, "Ivy");
    insert.SetName(0, "name");
    enum class Change { None, Delete, Update, Insert };
    // One step: a change at the current row, then an array fetch with its expected code and rows.
    struct Step {
        Change before;
        int type;
        int offset;
        int code;
        const char* rows; // "id name" each, a truncated name with "/" and its length
    };
    // Each step starts where the one before ended, on its last delivered row. The first block ends
    // on 3, which is deleted; +1 then gives 4, 5, 6. The update renames 6, and offset 0 starts the
    // block there and ends it on 8. From 8, -1 gives 7 and 8 only, and 0 gives 8 alone. With 3
    // gone, absolute position 6 is id 7.
    const Step steps[] = {
        {Change::None, DBL_FETCH_ABSOLUTE, 1, 0, "1 Ann,2 Bob,3 Cid"},
        {Change::Delete, DBL_FETCH_RELATIVE, 1, DBL_TRUNCATED, "4 Dee,5 Eve,6 Fitzg/10"},
        {Change::Update, DBL_FETCH_RELATIVE, 0, 0, "6 Fay,7 Gus,8 Hal"},
        {Change::None, DBL_FETCH_RELATIVE, -1, 0, "7 Gus,8 Hal"},
        {Change::None, DBL_FETCH_RELATIVE, 0, 0, "8 Hal"},
        {Change::Insert, DBL_FETCH_ABSOLUTE, 6, 0, "7 Gus,8 Hal,9 Ivy"},
        {Change::None, DBL_FETCH_RELATIVE, 1, DBL_NOT_FOUND, ""},
        {Change::None, DBL_FETCH_ABSOLUTE, -2, 0, "8 Hal,9 Ivy"},
        {Change::None, DBL_FETCH_RELATIVE, -2, 0, "7 Gus,8 Hal,9 Ivy"},
        {Change::None, DBL_FETCH_ABSOLUTE, 2, 0, "2 Bob,4 Dee,5 Eve"},
        {Change::None, DBL_FETCH_RELATIVE, 1, 0, "6 Fay,7 Gus,8 Hal"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Cat("fetch ", std::to_string(step.type), "/", std::to_string(step.offset),
                         " to ", step.rows));
        switch (step.before) {
        case Change::None:
            break;
        case Change::Delete:
            session.Api().dbpp_delete(session.Ca(), "edit", nullptr, nullptr);
            ASSERT_EQ(session.Code(), 0) << session.Status();
            break;
        case Change::Update:
            session.Api().dbpp_update(session.Ca(), "edit", rename.Get());
            ASSERT_EQ(session.Code(), 0) << session.Status();
            break;
        case Change::Insert:
            session.Api().dbpp_put_into(session.Ca(), "edit", insert.Get(), nullptr);
            ASSERT_EQ(session.Code(), 0) << session.Status();
            break;
        }
        // Blocks can be short, so values of the previous fetch must not remain in the unused rows.
        block.Clear();
        session.Api().dbpp_fetch_array(session.Ca(), "edit", step.type, step.offset, block.Get(), 0,
                                       0, kBlock);
        // A wrong code would leave the position in doubt for the later steps, so the test ends
        // here.
        ASSERT_EQ(session.Code(), step.code) << session.Status();
        std::string rows;
        // sqlerrd[2] gives the number of rows delivered, which is below kBlock at the end of the
        // data. After DBL_NOT_FOUND the loop is skipped and the text stays empty.
        for (int r = 0; step.code != DBL_NOT_FOUND && r < session.Ca()->sqlerrd[2]; ++r) {
            rows += Cat(r == 0 ? "" : ",", std::to_string(block.Int(r, 0)), " ", block.Text(r, 1));
            // A positive indicator is the full length of a value that was cut: 10 for Fitzgerald,
            // written as "/10".
            if (block.Indicator(r, 1) > 0) {
                rows += Cat("/", std::to_string(block.Indicator(r, 1)));
            }
        }
        EXPECT_EQ(rows, step.rows);
    }
}

TEST_F(EditTest, InsensitiveCursorKeepsItsRowsButShowsItsOwnChanges) {
    OpenCursor("fixed", "SELECT id, name, city, balance, since FROM customer ORDER BY id",
               DBL_CURSOR_UPDATE | DBL_CURSOR_INSENSITIVE);
    session.Run("INSERT INTO customer (name) VALUES ('Eve')");
    // Position -1 is the last row. It is Cid with id 3, although Eve was inserted after the open,
    // so the cursor's set of rows is already fixed.
    session.Api().dbpp_fetch(session.Ca(), "fixed", DBL_FETCH_ABSOLUTE, -1, row.Get(), 0, 0);
    EXPECT_EQ(row.Int(0, 0), 3);
    BoundValues update(session, {{DBL_TYPE_STRING, 31}});
    update.SetText(0, 0, "Cyd");
    update.SetName(0, "name");
    session.Api().dbpp_update(session.Ca(), "fixed", update.Get());
    ASSERT_EQ(session.Code(), 0) << session.Status();
    // Stepping away and back makes the cursor deliver the row anew, which shows that it has taken
    // over its own update.
    session.Api().dbpp_fetch(session.Ca(), "fixed", DBL_FETCH_RELATIVE, -1, row.Get(), 0, 0);
    session.Api().dbpp_fetch(session.Ca(), "fixed", DBL_FETCH_RELATIVE, 1, row.Get(), 0, 0);
    EXPECT_EQ(row.Text(0, 1), "Cyd");
}

} // namespace
} // namespace dblib::test
