// Handlers of the session's start and finish callbacks that, inside a client
// call of a long-value read or send, close, unprepare or re-link the SQL
// object or close the session: the operation never uses what that released
// and never passes off a value or a change of a cursor that is gone.
#include "asa/tests/SqlTestSupport.h"

#include <functional>

namespace qel::test {
namespace {

constexpr const char* kLongs = "SELECT id, memo, data FROM longs ORDER BY id";
constexpr const char* kReversed = "SELECT id, memo, data FROM longs ORDER BY id DESC";
constexpr const char* kCursorChanged =
    "The cursor was closed or changed while the operation was running";
constexpr const char* kStatementChanged =
    "The statement was unprepared or changed while the operation was running";

std::string LongText(std::size_t length, char first) {
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>(first + i % 26);
    }
    return text;
}

std::vector<std::uint8_t> LongBytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13);
    }
    return bytes;
}

// Values of two pieces each, so that a read makes more than one call.
const std::string kFirstMemo = LongText(40000, 'a');
const std::vector<std::uint8_t> kFirstData = LongBytes(40000);

class HandlerDuringCallTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        Run("CREATE TABLE longs (id INTEGER PRIMARY KEY, memo LONG VARCHAR, data LONG BINARY)");
        ASSERT_TRUE(
            sql->Execute("INSERT INTO longs VALUES (?, ?, ?)",
                         Values({Variant::FromInteger(1), Text(kFirstMemo), Bytes(kFirstData)})))
            << sql->LastError();
        ASSERT_TRUE(sql->Execute("INSERT INTO longs VALUES (2, 'second', NULL)", {}));
        other = SecondSession(file);
        session->OnServerStart = [this](TComponent*) { OnRequest(false); };
        session->OnServerFinish = [this](TComponent*) { OnRequest(true); };
        session->Close(); // the callbacks are registered at connect
        session->Open();
    }

    void TearDown() override {
        // The statement's own teardown makes calls; the handlers end with the fixture.
        session->OnServerStart = nullptr;
        session->OnServerFinish = nullptr;
    }

    // Runs action in the countdown-th start (or finish) callback from now.
    void Arm(bool atFinish, int countdown, std::function<void()> action) {
        armedAtFinish_ = atFinish;
        countdown_ = countdown;
        action_ = std::move(action);
    }
    bool Fired() const { return countdown_ == 0; }

    // What the handler left is put right, so that the next case starts afresh:
    // the objects go on working on the same connection.
    void Reconnect() {
        countdown_ = -1;
        if (!session->Connected()) {
            session->Open();
        }
        if (!sql->HasSession() || &sql->Session() != session.get()) {
            sql->SetSession(session.get());
        }
    }

    struct Action {
        const char* what;
        std::function<void(HandlerDuringCallTest&)> act;
    };
    static std::vector<Action> CursorActions() {
        return {
            {"UnPrepareOpen", [](HandlerDuringCallTest& t) { t.sql->UnPrepareOpen(); }},
            {"Close", [](HandlerDuringCallTest& t) { t.sql->Close(); }},
            {"re-link", [](HandlerDuringCallTest& t) { t.sql->SetSession(t.other.get()); }},
            {"unlink", [](HandlerDuringCallTest& t) { t.sql->SetSession(nullptr); }},
            {"close the session", [](HandlerDuringCallTest& t) { t.session->Close(); }},
            {"open another query",
             [](HandlerDuringCallTest& t) { t.sql->OpenRead(kReversed, {}); }},
            {"move to the next row", [](HandlerDuringCallTest& t) { t.sql->Next(); }},
        };
    }

    // The error of an operation whose statement a handler took away.
    void ExpectChangedError(const std::function<void()>& operation, const char* changed) {
        try {
            operation();
            ADD_FAILURE() << "the operation went on with a statement that is gone";
        } catch (const EVarnelException& e) {
            EXPECT_STREQ(e.what(), changed);
        }
    }

    // The stored row as another connection reads it.
    std::string StoredMemo(std::int32_t id) {
        TAsaSQL reader;
        reader.SetSession(other.get());
        const bool found = reader.OpenRead("SELECT memo FROM longs WHERE id = ?",
                                           Values({Variant::FromInteger(id)}));
        EXPECT_GE(other->LastErrorCode(), 0) << other->LastError();
        return found ? reader.FieldValues(Variant::FromInteger(0)).asAnsi() : "<no row>";
    }

    std::unique_ptr<TAsaSession> other;

private:
    void OnRequest(bool finish) {
        if (countdown_ > 0 && finish == armedAtFinish_ && --countdown_ == 0) {
            action_();
        }
    }

    bool armedAtFinish_ = false;
    int countdown_ = -1;
    std::function<void()> action_;
};

TEST_F(HandlerDuringCallTest, ALongValueReadFailsClearlyWhenAHandlerTakesItsCursorAway) {
    const struct {
        const char* what;
        std::function<Variant()> read;
        Variant value; // with no handler in the way
    } reads[] = {
        {"memo", [&] { return sql->FieldValues(Text("memo")); }, Text(kFirstMemo)},
        {"blob", [&] { return sql->FieldValues(Text("data")); }, Bytes(kFirstData)},
        {"GetRows of the memo",
         [&] {
             Variant value;
             sql->GetRows(1, Text("memo"), [&](std::span<const Variant> row) { value = row[0]; });
             return value;
         },
         Text(kFirstMemo)},
    };
    for (const auto& read : reads) {
        for (const bool atFinish : {false, true}) {
            for (const Action& action : CursorActions()) {
                SCOPED_TRACE(std::string(read.what) + (atFinish ? ", finish" : ", start") +
                             " handler: " + action.what);
                Reconnect();
                ASSERT_TRUE(sql->OpenRead(kLongs, {})) << sql->LastError();
                Arm(atFinish, 1, [&] { action.act(*this); });
                ExpectChangedError([&] { read.read(); }, kCursorChanged);
                EXPECT_TRUE(Fired());

                Reconnect();
                ASSERT_TRUE(sql->OpenRead(kLongs, {})) << sql->LastError();
                EXPECT_EQ(read.read(), read.value);
            }
        }
    }
}

TEST_F(HandlerDuringCallTest, ALongValueSendStopsWhenAHandlerTakesItsStatementAway) {
    const std::string memo = LongText(80000, 'k'); // three chunks
    const std::vector<Action> all = CursorActions();
    const std::vector<Action> cursor(all.begin(), all.begin() + 5);
    const std::vector<Action> execute = {
        {"UnPrepareExecute", [this](HandlerDuringCallTest&) { sql->UnPrepareExecute(); }},
        cursor[2],
        cursor[3],
        cursor[4]};
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::function<bool()> send;
        // The request of the send in which the handler runs: one in the
        // middle of the chunks, after the server variable was made.
        int request;
        const std::vector<Action>& actions;
        const char* changed;
        std::int32_t id; // the row the send would write
    } sends[] = {
        {"Modify",
         [&] {
             ASSERT_TRUE(sql->OpenWrite(kLongs, {}));
             sql->SetFieldValues(Text("memo"), Text(memo));
         },
         [&] { return sql->Modify(); }, 4, cursor, kCursorChanged, 1},
        {"Append",
         [&] {
             ASSERT_TRUE(sql->OpenWrite(kLongs, {}));
             sql->SetFieldValues(Text("id"), Variant::FromInteger(3));
             sql->SetFieldValues(Text("memo"), Text(memo));
         },
         [&] { return sql->Append(); }, 4, cursor, kCursorChanged, 3},
        {"Execute", [] {},
         [&] {
             return sql->Execute("INSERT INTO longs (id, memo) VALUES (?, ?)",
                                 Values({Variant::FromInteger(4), Text(memo)}));
         },
         7, execute, kStatementChanged, 4},
    };
    for (const auto& send : sends) {
        for (const bool atFinish : {false, true}) {
            for (const Action& action : send.actions) {
                SCOPED_TRACE(std::string(send.what) + (atFinish ? ", finish" : ", start") +
                             " handler: " + action.what);
                Reconnect();
                send.prepare();
                Arm(atFinish, send.request, [&] { action.act(*this); });
                // Either the send failed itself (the connection closed under
                // it, say), or it was done but its statement is gone.
                try {
                    EXPECT_FALSE(send.send()) << "a change reported done";
                    EXPECT_LT(session->LastErrorCode(), 0) << session->LastError();
                } catch (const EVarnelException& e) {
                    EXPECT_STREQ(e.what(), send.changed);
                }
                EXPECT_TRUE(Fired());
                Reconnect();
                session->Rollback();
                EXPECT_EQ(StoredMemo(send.id), send.id == 1 ? kFirstMemo : "<no row>");
            }
        }
    }
}

// A fetch writes into the row buffer through the cursor's descriptor while its
// handlers run: neither may go from under it.
TEST_F(HandlerDuringCallTest, AFetchKeepsItsBuffersWhenAHandlerTakesItsCursorAway) {
    CreateNumbers(60);
    const std::vector<Action> actions = CursorActions();
    const struct {
        const char* what;
        std::function<void()> fetch;
    } fetches[] = {
        {"Next into the second block",
         [&] {
             for (int row = 1; row < 26; ++row) {
                 sql->Next();
             }
         }},
        {"Last", [&] { sql->Last(); }},
        {"MoveTo", [&] { sql->MoveTo(40); }},
    };
    for (const auto& fetch : fetches) {
        for (const bool atFinish : {false, true}) {
            for (const Action& action : actions) {
                SCOPED_TRACE(std::string(fetch.what) + (atFinish ? ", finish" : ", start") +
                             " handler: " + action.what);
                Reconnect();
                ASSERT_TRUE(sql->OpenRead("SELECT id, name FROM numbers ORDER BY id", {}));
                Arm(atFinish, 1, [&] { action.act(*this); });
                try {
                    fetch.fetch();
                } catch (const EVarnelException& e) {
                    EXPECT_STREQ(e.what(), "The cursor is not opened");
                }
                EXPECT_TRUE(Fired());
                Reconnect();
                ASSERT_TRUE(sql->OpenRead("SELECT id, name FROM numbers ORDER BY id", {}))
                    << sql->LastError();
                sql->MoveTo(29);
                ASSERT_TRUE(sql->Next());
                EXPECT_EQ(sql->FieldValues(Text("name")), Text("row 30"));
            }
        }
    }
}

} // namespace
} // namespace qel::test
