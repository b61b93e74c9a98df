// Faults around the driver: the engine dropping the connection under open
// cursors, while a fetch runs and inside a change; another process holding
// the database; handlers that fail. Each ends in a clear error, a closed
// session where the connection is gone, and objects that stay usable.
#include "asa/tests/SqlTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace qel::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kNumbers = "SELECT id, name FROM numbers ORDER BY id";
constexpr const char* kPeople = "SELECT id, name, memo FROM people ORDER BY id";

class DriverFaultTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        CreateNumbers(60);
        Run("CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(20), memo LONG VARCHAR)");
        Run("INSERT INTO people VALUES (1, 'Ann', 'a'), (2, 'Bob', 'b')");
    }

    // The session's connection number on the engine.
    std::string ConnectionNumber() {
        TAsaSQL number;
        number.SetSession(session.get());
        EXPECT_TRUE(number.OpenRead("SELECT connection_property('Number')", {}))
            << number.LastError();
        return number.FieldValues(Variant::FromInteger(0)).asAnsi();
    }

    // Runs SQL on a connection of its own; true when it succeeds.
    bool RunElsewhere(const std::string& text) {
        auto other = SecondSession(file);
        TAsaSQL statement;
        statement.SetSession(other.get());
        const bool done = statement.ExecuteImmediate(text);
        EXPECT_TRUE(done) << text << ": " << other->LastError();
        return done;
    }

    // The connection as the session's user sees it: gone with -308, the
    // session closed, and the SQL objects closed with it.
    void ExpectDropped(const std::vector<TAsaSQL*>& objects) {
        EXPECT_EQ(session->LastErrorCode(), DBL_ERR_CONNECTION_TERMINATED);
        EXPECT_THAT(session->LastError(), StartsWith("Error -308: "));
        EXPECT_FALSE(session->Connected());
        for (TAsaSQL* object : objects) {
            EXPECT_FALSE(object->Opened());
        }
    }
};

TEST_F(DriverFaultTest, EveryWayTheEngineDropsTheConnectionClosesTheSessionAndItsCursors) {
    struct Case {
        const char* name;
        std::function<void()> drop;
    };
    const std::vector<Case> cases = {
        {"DROP CONNECTION on another connection",
         [this] { RunElsewhere("DROP CONNECTION " + ConnectionNumber()); }},
        {"the database stopped",
         [this] {
             auto stopper = NewSession(7);
             stopper->SetLoginDatabase(file);
             stopper->SetClientParams("unconditional=yes");
             EXPECT_TRUE(stopper->StopDatabase("")) << stopper->LastError();
         }},
        {"the engine stopped",
         [] {
             EngineGuard engine("test");
             ASSERT_TRUE(engine.Runs());
             EXPECT_EQ(engine.OnOwnArea([](const SessionEntryPoints& entry, dbl_sqlca* sqlca) {
                 entry.db_stop_engine(sqlca, "eng=test;unconditional=yes");
             }),
                       0);
             EXPECT_FALSE(engine.Runs());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!session->Connected()) {
            session->Open();
        }
        TAsaSQL reader, writer;
        reader.SetSession(session.get());
        writer.SetSession(session.get());
        ASSERT_TRUE(reader.OpenRead(kNumbers, {})) << reader.LastError();
        ASSERT_TRUE(writer.OpenWrite(kPeople, {})) << writer.LastError();
        writer.SetFieldValues(Text("name"), Text("Changed"));
        SessionEventLog log(*session);

        c.drop();
        // Rows already fetched are still there; the next block meets the drop.
        for (int row = 1; row < 25; ++row) {
            ASSERT_TRUE(reader.Next());
        }
        EXPECT_FALSE(reader.Next());
        ExpectDropped({&reader, &writer});
        EXPECT_THAT(log.events, Contains("OnConnectionTerminated"));
        EXPECT_THROW(writer.Modify(), EVarnelException);
        EXPECT_THROW(reader.Next(), EVarnelException);

        // Connected again, the same objects work, and the change never arrived.
        session->Open();
        ASSERT_TRUE(writer.OpenWrite(kPeople, {})) << writer.LastError();
        EXPECT_EQ(writer.FieldValues(Text("name")).asAnsi(), "Ann");
        ASSERT_TRUE(reader.OpenRead(kNumbers, {})) << reader.LastError();
        EXPECT_EQ(reader.RowCount(), 60);
    }
}

TEST_F(DriverFaultTest, AConnectionDroppedWhileAFetchRunsEndsTheFetchWithTheDroppedError) {
    const std::string number = ConnectionNumber();
    std::atomic<bool> dropped{false};
    std::thread dropper([&] {
        // Once the query runs on the engine, another connection drops it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!session->IsWorking()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        dropped = RunElsewhere("DROP CONNECTION " + number);
    });
    {
        RequestWatchdog watchdog(*session);
        EXPECT_FALSE(sql->OpenRead(kEndlessQuery, {}));
        dropper.join();
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_TRUE(dropped);
    ExpectDropped({sql.get()});
}

TEST_F(DriverFaultTest, AConnectionDroppedInsideModifyEndsTheChangeAndSendsNothingMore) {
    // A memo of three chunks goes through a server variable in several
    // requests; the connection is dropped after the second of them.
    const std::string memo(80000, 'm');
    // Shared with the handler, which may outlive the test body.
    struct Dropper {
        std::unique_ptr<TAsaSession> session;
        std::string number;
        bool armed = false;
        int requests = 0;
    };
    const auto dropper = std::make_shared<Dropper>();
    dropper->session = SecondSession(file);
    session->OnServerFinish = [dropper](TComponent*) {
        if (dropper->armed && ++dropper->requests == 2) {
            TAsaSQL drop;
            drop.SetSession(dropper->session.get());
            EXPECT_TRUE(drop.ExecuteImmediate("DROP CONNECTION " + dropper->number))
                << dropper->session->LastError();
        }
    };
    session->Close();
    session->Open(); // the finish callback is registered at connect
    dropper->number = ConnectionNumber();
    ASSERT_TRUE(sql->OpenWrite(kPeople, {})) << sql->LastError();
    sql->SetFieldValues(Text("memo"), Text(memo));
    CallTrace trace(*session);
    dropper->armed = true;
    EXPECT_FALSE(sql->Modify());
    dropper->armed = false;
    // Every later call on the session's area fails: nothing runs on the
    // dropped connection, and the update is never sent.
    const std::vector<std::string> lines = trace.Lines();
    const auto drop = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("DROP CONNECTION") != std::string::npos;
    });
    ASSERT_NE(drop, lines.end());
    // A call's line follows the lines of what its finish handler did: the
    // first call of the area after the drop is the one that had done its work.
    const auto onArea = [](const std::string& line) {
        return line.rfind("dbpp_", 0) == 0 && line.find("(ca1,") != std::string::npos;
    };
    const auto finished = std::find_if(drop, lines.end(), onArea);
    ASSERT_NE(finished, lines.end());
    for (auto line = finished + 1; line != lines.end(); ++line) {
        if (onArea(*line)) {
            const std::string code = line->substr(line->rfind(" = ") + 3);
            EXPECT_TRUE(code == "-308" || code == "-101") << *line;
        }
    }
    EXPECT_THAT(trace.Calls({"dbpp_update"}), ::testing::IsEmpty());
    ExpectDropped({sql.get()});

    session->OnServerFinish = nullptr;
    session->Open();
    ASSERT_TRUE(sql->OpenRead(kPeople, {}));
    EXPECT_EQ(sql->FieldValues(Text("memo")).asAnsi(), "a");
}

TEST_F(DriverFaultTest, AnotherProcessHoldingTheDatabaseMakesAChangeFailClearlyUntilItLetsGo) {
    const std::filesystem::path signals = directory.Path() / "signals";
    std::filesystem::create_directory(signals);
    auto child = ChildProcess::Start(
        {kHoldDatabaseBusyArgument, file, signals.string(), std::to_string(2000)});
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(WaitForFile(signals / "busy", std::chrono::seconds(30)));

    ASSERT_TRUE(session->SetOption("blocking_timeout", "200")) << session->LastError();
    ASSERT_TRUE(sql->OpenWrite(kPeople, {})) << sql->LastError();
    sql->SetFieldValues(Text("name"), Text("Changed"));
    EXPECT_FALSE(sql->Modify());
    EXPECT_EQ(sql->LastErrorCode(), -210);
    EXPECT_THAT(sql->LastError(), AllOf(StartsWith("Error -210: "), HasSubstr("people")));
    EXPECT_TRUE(session->Connected());
    EXPECT_TRUE(sql->IsDirty());

    EXPECT_EQ(child->WaitForExit(), 0);
    session->Rollback();
    EXPECT_TRUE(sql->Modify()) << sql->LastError();
    session->Commit();
    ASSERT_TRUE(sql->OpenRead(kPeople, {}));
    EXPECT_EQ(sql->FieldValues(Text("name")).asAnsi(), "Changed");
}

TEST_F(DriverFaultTest, AHandlerFailingInAFetchLeavesTheCursorToBeWalkedAgain) {
    // Shared with the handler, which outlives the test body (the session
    // commits when the fixture closes it).
    const auto failing = std::make_shared<bool>(false);
    session->OnServerStart = [failing](TComponent*) {
        if (*failing) {
            throw std::runtime_error("start handler failed");
        }
    };
    session->Close();
    session->Open();
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    for (int row = 1; row < 25; ++row) {
        ASSERT_TRUE(sql->Next());
    }
    *failing = true;
    EXPECT_THROW(sql->Next(), std::runtime_error);
    *failing = false;
    EXPECT_TRUE(session->Connected());
    ASSERT_TRUE(sql->First()) << sql->LastError();
    for (int row = 0; row < 60; ++row) {
        EXPECT_EQ(sql->FieldValues(Text("id")).asInteger(), row);
        EXPECT_EQ(sql->Next(), row < 59);
    }
}

TEST_F(DriverFaultTest, AFailingDroppedHandlerStillLeavesTheSessionToCloseOnItsNextCall) {
    session->OnConnectionDropped = [](TComponent*) {
        throw std::runtime_error("dropped handler failed");
    };
    session->Close();
    session->Open();
    ASSERT_TRUE(sql->OpenRead(kNumbers, {}));
    // The handler runs on the thread that drops the connection, whose call it fails.
    auto stopper = NewSession(7);
    stopper->SetLoginDatabase(file);
    stopper->SetClientParams("unconditional=yes");
    EXPECT_THROW(stopper->StopDatabase(""), std::runtime_error);

    EXPECT_FALSE(sql->MoveToLast());
    ExpectDropped({sql.get()});
}

} // namespace

int HoldDatabaseBusy(const std::string& file, const std::filesystem::path& signals, int holdMs) {
    auto session = NewSession(7);
    LoginToFile(*session, file);
    try {
        session->Open();
    } catch (const std::exception&) {
        return 2;
    }
    if (ExecuteBehindSession(*session, "UPDATE people SET name = 'Held' WHERE id = 1") != 0) {
        return 3;
    }
    std::ofstream(signals / "busy").close();
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    ExecuteBehindSession(*session, "ROLLBACK");
    session->Close();
    return 0;
}

} // namespace qel::test
