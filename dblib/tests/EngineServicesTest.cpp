// Engines and databases: autostart and autostop, starting and stopping by
// call and through the utility database, CREATE DATABASE, connections the
// engine drops, and the services that find and describe engines.
#include "CallbackLog.h"

#include <chrono>
#include <thread>

namespace dblib::test {
namespace {

// Tests the life of engines and databases from the client side: how they start, stop, refuse, drop
// connections and get found by name. Sessions play the parts, one as the caller of a service and
// others as ordinary or utility clients, and results are judged by return codes, by EngineRuns and
// by logged callbacks. Engines are shared by name among the sessions of a test, so the order of
// connecting and disconnecting decides what is still running. The helpers here take the session as
// a parameter, because these tests have no fixture and often use several at once.
std::string ConnectionInfo(Session& session, int code) {
    BoundValues value(session, {{DBL_TYPE_STRING, 129}});
    // Success is a return value of 1. Otherwise the status comes back in parentheses, so the
    // caller's comparison fails and shows the reason.
    if (session.Api().db_connection_info(session.Ca(), code, value.Get()) != 1) {
        return Cat("(", session.Status(), ")");
    }
    return value.Text(0, 0);
}

// Prepares a query, executes it into a single integer variable and drops the statement again. A
// failure is reported together with the SQL text, but the helper still returns a value and the
// test goes on.
std::int32_t QueryInt(Session& session, const std::string& sql) {
    std::int16_t number = Prepare(session, sql);
    BoundValues value(session, {{DBL_TYPE_INT, 4}});
    session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &number, nullptr, value.Get());
    EXPECT_EQ(session.Code(), 0) << sql << " -> " << session.Status();
    session.Api().dbpp_dropstmt(session.Ca(), nullptr, "QEL", &number);
    return value.Int(0, 0);
}

// State handed through the callback's user pointer: the engines seen so far, and how many to take
// before asking to stop.
struct FoundServers {
    std::vector<std::string> names;
    std::size_t stopAfter;
};

// Builds a string such as "alpha@local:0" from the record, so nothing points into it after the
// call.
std::uint32_t DBLIB_CALL OnServerFound(dbl_sqlca*, dbl_server_record* server, void* user) {
    auto& found = *static_cast<FoundServers*>(user);
    found.names.push_back(
        Cat(server->name, "@", server->address, ":", std::to_string(server->port)));
    // 1 asks for the next engine and 0 ends the search. With stopAfter 1 the first call already
    // returns 0, as 1 < 1 is false; with 10 and two engines it is 1 both times.
    return found.names.size() < found.stopAfter ? 1 : 0;
}

// An engine service on an area of its own, which is left unconnected.
struct Service {
    Session session;
    // Returns the code left in the communication area, so that a test can compare a start or a
    // stop in one expression.
    std::int32_t StartEngine(const std::string& parameters) {
        session.Api().db_start_engine(session.Ca(), parameters.c_str());
        return session.Code();
    }
    std::int32_t StopEngine(const std::string& parameters) {
        session.Api().db_stop_engine(session.Ca(), parameters.c_str());
        return session.Code();
    }
    std::int32_t StartDatabase(const std::string& parameters) {
        session.Api().db_start_database(session.Ca(), parameters.c_str());
        return session.Code();
    }
    std::int32_t StopDatabase(const std::string& parameters) {
        session.Api().db_stop_database(session.Ca(), parameters.c_str());
        return session.Code();
    }
};

TEST(Engines, AConnectionToAFileStartsItsEngineAndTheLastOneStopsIt) {
    TemporaryDirectory directory;
    const std::string file = directory.File("sales.db");
    CreateEmptyDatabase(file);
    // Creating the file must leave no engine behind, or the autostart below would prove nothing.
    ASSERT_FALSE(EngineRuns("sales"));
    {
        Session first;
        // The log is attached before the connect, since the start of the engine is reported during
        // it.
        CallbackLog log(first, {DBL_CALLBACK_DEBUG_MESSAGE});
        // No engine is named, so it takes its name from the file: sales.db gives "sales".
        ASSERT_EQ(first.Connect("uid=dba;dbf=" + file), 0) << first.Status();
        EXPECT_TRUE(EngineRuns("sales"));
        EXPECT_EQ(log.Lines("debug Engine 'sales' started").size(), 1u);
        Session second; // finds what runs by name
        ASSERT_EQ(second.Connect("eng=sales;dbn=sales"), 0) << second.Status();
        // The second session did not start the engine and is not the last one, so its leaving
        // changes nothing.
        second.Disconnect();
        EXPECT_TRUE(EngineRuns("sales"));
        // Now the last connection goes, and the engine that was started for it stops with it.
        first.Disconnect();
        EXPECT_FALSE(EngineRuns("sales"));
        EXPECT_EQ(log.Lines("debug Engine 'sales' stopped").size(), 1u);
    }
    // AutoStop=no keeps what the connection started.
    Session kept;
    ASSERT_EQ(kept.Connect("dbf=" + file + ";AutoStop=no"), 0) << kept.Status();
    EngineGuard guard("sales");
    kept.Disconnect();
    EXPECT_TRUE(EngineRuns("sales"));
    // A connection by name alone, without a file, succeeds only because the engine and its
    // database are still up.
    Session later;
    EXPECT_EQ(later.Connect("eng=sales;dbn=sales"), 0) << later.Status();
}

TEST(Engines, StartByCallWithTheirFirstDatabaseAndOnlyOnce) {
    TemporaryDirectory directory;
    const std::string file = directory.File("stock.db");
    CreateEmptyDatabase(file);
    Service service;
    EngineGuard guard("depot");
    // Switches come first here, then the parameters after a semicolon. The engine has a name of
    // its own, while the database is called after its file, stock.
    ASSERT_EQ(service.StartEngine("-gn 5 -su Util1;eng=depot;dbf=" + file), 0)
        << service.session.Status();
    // The name alone is enough for the refusal, with no database given.
    EXPECT_EQ(service.StartEngine("eng=depot"), DBL_ERR_ENGINE_RUNNING);
    EXPECT_EQ(service.session.Message(), "Database server 'depot' already running");

    Session client;
    ASSERT_EQ(client.Connect("eng=depot;dbn=stock"), 0) << client.Status();
    EXPECT_EQ(ConnectionInfo(client, DBL_INFO_ENGINE_NAME), "depot");
    EXPECT_EQ(ConnectionInfo(client, DBL_INFO_DATABASE_NAME), "stock");
    client.Disconnect();
    EXPECT_TRUE(EngineRuns("depot")); // started by call: it stays
    EXPECT_TRUE(EngineRuns(""));      // the only engine

    // Starts that must fail, each with its code. "%s" stands for the path of the database, which
    // is known only at run time.
    const struct {
        const char* parameters;
        std::int32_t code;
    } refused[] = {
        {"eng=other;dbf=missing.db", DBL_ERR_DATABASE_NOT_FOUND},
        {"-gn 5", DBL_ERR_PARSE_CONNECT}, // no name for the engine
        {"eng=again;dbf=%s", DBL_ERR_DATABASE_IN_USE},
    };
    for (const auto& c : refused) {
        std::string parameters = c.parameters;
        if (const auto at = parameters.find("%s"); at != std::string::npos) {
            parameters.replace(at, 2, file);
        }
        EXPECT_EQ(service.StartEngine(parameters), c.code) << parameters;
        // A start that fails on its database must not leave an engine without one behind.
        EXPECT_FALSE(EngineRuns("other"));
    }
    // The client has disconnected, so a plain stop is enough.
    EXPECT_EQ(service.StopEngine("eng=depot"), 0) << service.session.Status();
    EXPECT_FALSE(EngineRuns("depot"));
    // Stopping twice is an error and not a silent success.
    EXPECT_EQ(service.StopEngine("eng=depot"), DBL_ERR_SERVER_NOT_FOUND);
}

TEST(Engines, TheUtilityDatabaseStartsAndStopsDatabases) {
    TemporaryDirectory directory;
    const std::string first = directory.File("first.db");
    const std::string second = directory.File("second.db");
    CreateEmptyDatabase(first);
    CreateEmptyDatabase(second);
    Service service;
    EngineGuard guard("srv");
    // Here the switch follows the engine name, the reverse of the order in the test above; both
    // are accepted.
    ASSERT_EQ(service.StartEngine("eng=srv;-su Util1"), 0) << service.session.Status();

    // A wrong password, a missing one, and the right one with another user: each is refused with
    // the same code. A new session is used for each attempt.
    for (const char* logon : {"uid=dba;pwd=wrong", "uid=dba", "uid=other;pwd=Util1"}) {
        Session refused;
        EXPECT_EQ(refused.Connect(Cat("eng=srv;dbn=utility_db;", logon)), DBL_ERR_INVALID_LOGON)
            << logon;
    }
    Session utility;
    // The user name is given in capitals and accepted.
    ASSERT_EQ(utility.Connect("eng=srv;dbn=utility_db;uid=DBA;pwd=Util1"), 0) << utility.Status();
    // The database reports its name in capitals, whatever case was used to connect.
    EXPECT_EQ(ConnectionInfo(utility, DBL_INFO_DATABASE_NAME), "UTILITY_DB");
    // Queries that need no table work here, but creating a table is denied.
    EXPECT_EQ(QueryInt(utility, "SELECT 6 * 7"), 42);
    EXPECT_EQ(utility.Execute("CREATE TABLE t (a INTEGER)"), DBL_ERR_PERMISSION_DENIED);

    // Through the utility connection, as a client does it.
    const auto start = [&](const std::string& parameters) {
        utility.Api().db_start_database(utility.Ca(), parameters.c_str());
        return utility.Code();
    };
    const auto stop = [&](const std::string& parameters) {
        utility.Api().db_stop_database(utility.Ca(), parameters.c_str());
        return utility.Code();
    };
    ASSERT_EQ(start("eng=srv;dbf=" + first + ";dbn=first"), 0) << utility.Status();
    // The two conflicts have codes of their own: a new file under a taken name, and below it a
    // file already open under a new name.
    EXPECT_EQ(start("eng=srv;dbf=" + second + ";dbn=first"), DBL_ERR_DATABASE_NAME_TAKEN);
    EXPECT_EQ(start("eng=srv;dbf=" + first + ";dbn=again"), DBL_ERR_DATABASE_IN_USE);
    EXPECT_EQ(start("eng=srv;dbf=" + directory.File("missing.db")), DBL_ERR_DATABASE_NOT_FOUND);
    // Starting a database does not start an engine for it; the one named has to be running.
    EXPECT_EQ(start("eng=elsewhere;dbf=" + second), DBL_ERR_SERVER_NOT_FOUND);
    EXPECT_EQ(start("dbf=" + second), 0) << utility.Status(); // on the caller's engine, as "second"

    Session client;
    ASSERT_EQ(client.Connect("eng=srv;dbn=first"), 0) << client.Status();
    client.Run("CREATE TABLE t (a INTEGER)");
    // A database in use is stopped only unconditionally, and its connections are dropped.
    EXPECT_EQ(stop("eng=srv;dbf=first.db;dbn=first"), DBL_ERR_START_STOP_DENIED);
    EXPECT_EQ(client.Execute("INSERT INTO t VALUES (1)"), 0);
    EXPECT_EQ(stop("eng=srv;dbn=first;unconditional=yes"), 0) << utility.Status();
    // The dropped client learns of it with its next request.
    EXPECT_EQ(client.Execute("SELECT 1"), DBL_ERR_CONNECTION_TERMINATED);
    EXPECT_EQ(stop("eng=srv;dbn=first"), DBL_ERR_DATABASE_NOT_FOUND);
    // The utility database itself cannot be stopped this way.
    EXPECT_EQ(stop("eng=srv;dbn=utility_db"), DBL_ERR_START_STOP_DENIED);
    EXPECT_EQ(stop("eng=srv;dbf=second.db"), 0) << utility.Status(); // by its file name
    Session late;
    // Only a name is given, so there is no file from which the stopped database could be started
    // again.
    EXPECT_EQ(late.Connect("eng=srv;dbn=second"), DBL_ERR_DATABASE_NOT_FOUND);

    // Without a utility password the utility database cannot be reached.
    EngineGuard open("open");
    ASSERT_EQ(service.StartEngine("eng=open"), 0);
    Session none;
    EXPECT_EQ(none.Connect("eng=open;dbn=utility_db;uid=dba;pwd="), DBL_ERR_INVALID_LOGON);
}

TEST(Engines, CreateDatabaseMakesAFileToConnectTo) {
    TemporaryDirectory directory;
    const std::string file = directory.File("made.db");
    Service service;
    EngineGuard guard("maker");
    ASSERT_EQ(service.StartEngine("eng=maker;-su Util1"), 0);
    Session utility;
    ASSERT_EQ(utility.Connect("eng=maker;dbn=utility_db;uid=dba;pwd=Util1"), 0);
    utility.Run(Cat("CREATE DATABASE '", file, "' PAGE SIZE 8192 DBA PASSWORD 'N3wPass'"));
    // An existing file is not overwritten.
    EXPECT_EQ(utility.Execute(Cat("CREATE DATABASE '", file, "'")), DBL_ERR_ITEM_EXISTS);
    // The file exists here too, yet the answer is a syntax error: the statement is checked before
    // the file is looked at.
    EXPECT_EQ(utility.Execute(Cat("CREATE DATABASE '", file, "' FLAVOUR mint")), DBL_ERR_SYNTAX);

    Session wrong;
    // Only the password given in CREATE DATABASE opens the new file.
    EXPECT_EQ(wrong.Connect("uid=dba;pwd=sql;dbf=" + file), DBL_ERR_INVALID_LOGON);
    Session owner;
    // No engine is named, and the connection goes to the one that runs rather than to a new engine
    // called "made".
    ASSERT_EQ(owner.Connect("uid=dba;pwd=N3wPass;dbf=" + file), 0) << owner.Status();
    EXPECT_EQ(ConnectionInfo(owner, DBL_INFO_ENGINE_NAME), "maker"); // the only engine
    // Reads the page size back from the file, to see that the clause took effect.
    EXPECT_EQ(QueryInt(owner, "SELECT page_size FROM pragma_page_size"), 8192);
    owner.Run("CREATE TABLE t (a INTEGER)");
    // The opposite of the utility database: this connection may create tables but not databases.
    EXPECT_EQ(owner.Execute(Cat("CREATE DATABASE '", directory.File("other.db"), "'")),
              DBL_ERR_PERMISSION_DENIED);
}

TEST(Engines, DroppedConnectionsAreToldAndAnswerMinus308UntilDisconnected) {
    TemporaryDirectory directory;
    const std::string file = directory.File("shop.db");
    CreateEmptyDatabase(file);
    Session victim;
    // con= names the connection; this name, with its space, is what the callback reports.
    ASSERT_EQ(victim.Connect("con=till 1;dbf=" + file), 0) << victim.Status();
    CallbackLog log(victim, {DBL_CALLBACK_CONNECTION_DROPPED});
    Session dba;
    dba.ConnectFile(file);
    dba.Run("CREATE TABLE t (a INTEGER)");
    // Bounds the wait for a lock, so that the insert after the drop would fail if the victim's
    // lock were still held.
    dba.Run("SET TEMPORARY OPTION blocking_timeout = 300");
    victim.Run("INSERT INTO t VALUES (1)"); // uncommitted: holds the write lock
    // The number has to be asked for while the victim still answers, as DROP CONNECTION takes it.
    const std::int32_t number = QueryInt(victim, "SELECT connection_property('Number')");
    const std::int32_t own = QueryInt(dba, "SELECT connection_property('Number')");

    // A connection cannot drop itself, and an unknown number has a code of its own.
    EXPECT_EQ(dba.Execute("DROP CONNECTION " + std::to_string(own)), DBL_ERR_PERMISSION_DENIED);
    EXPECT_EQ(dba.Execute("DROP CONNECTION 999999"), DBL_ERR_CONNECTION_NOT_FOUND);
    dba.Run("DROP CONNECTION " + std::to_string(number));
    // The line is there although the victim has made no call since, so the callback does not wait
    // for its next request.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"dropped till 1"});
    // Its work was rolled back and its lock released at once.
    dba.Run("INSERT INTO t VALUES (2)");
    // The sum is 2 and not 3, as the victim's uncommitted 1 is gone.
    EXPECT_EQ(QueryInt(dba, "SELECT sum(a) FROM t"), 2);

    EXPECT_EQ(victim.Execute("SELECT 1"), DBL_ERR_CONNECTION_TERMINATED);
    EXPECT_EQ(victim.Message(), "Connection was terminated");
    // A commit gets the same answer as a query, so the lost work cannot be taken for stored.
    victim.Api().dbpp_commit(victim.Ca(), 0);
    EXPECT_EQ(victim.Code(), DBL_ERR_CONNECTION_TERMINATED);
    // Disconnecting succeeds and clears the terminated state; after it the answer is the ordinary
    // one for an area without a connection.
    victim.Disconnect();
    EXPECT_EQ(victim.Code(), 0);
    EXPECT_EQ(victim.Execute("SELECT 1"), DBL_ERR_NOT_CONNECTED);
    EXPECT_EQ(victim.Connect("dbf=" + file), 0) << victim.Status(); // the area connects again
}

TEST(Engines, AStoppedEngineDropsEvenARunningRequest) {
    TemporaryDirectory directory;
    const std::string file = directory.File("busy.db");
    Session busy;
    busy.ConnectFile(file);
    CallbackLog log(busy, {DBL_CALLBACK_CONNECTION_DROPPED});
    // The stop has to come from a second thread, because this one is held in Execute until the
    // engine goes. The thread refers to busy, so it must be joined before busy is destroyed.
    std::thread stopper([&] {
        Service service;
        // Waits until the request is under way; a stop before that would drop an idle connection
        // instead of a running query.
        while (busy.Api().db_is_working(busy.Ca()) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // With a client connected, the plain stop is denied and the query goes on; only the
        // unconditional one ends it.
        EXPECT_EQ(service.StopEngine("eng=busy"), DBL_ERR_START_STOP_DENIED);
        EXPECT_EQ(service.StopEngine("eng=busy;unconditional=yes"), 0);
    });
    // Runs until the engine stops it.
    EXPECT_EQ(busy.Execute("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                           "SELECT count(*) FROM c WHERE x < 0"),
              DBL_ERR_CONNECTION_TERMINATED);
    // After the join both stops have returned, so the log and the engine can be checked.
    stopper.join();
    EXPECT_EQ(log.Lines("dropped").size(), 1u);
    EXPECT_FALSE(EngineRuns("busy"));
}

TEST(Engines, ServicesFindDescribeAndListEngines) {
    TemporaryDirectory directory;
    Service service;
    EngineGuard a("alpha"), b("beta");
    ASSERT_EQ(service.StartEngine("eng=alpha"), 0);
    ASSERT_EQ(service.StartEngine("eng=beta"), 0);
    EXPECT_FALSE(EngineRuns("")); // two engines: none is the only one

    auto& api = service.session.Api();
    auto* ca = service.session.Ca();
    // A ping returns 1 when the engine is found and 0 when not, with the reason in the code.
    EXPECT_EQ(api.db_string_ping_server(ca, "eng=beta;links=tcpip", 0), 1);
    EXPECT_EQ(service.session.Code(), 0);
    EXPECT_EQ(api.db_string_ping_server(ca, "eng=gamma", 0), 0);
    EXPECT_EQ(service.session.Code(), DBL_ERR_SERVER_NOT_FOUND);
    // The engine is there, but with 1 as the last argument the database must be found as well.
    EXPECT_EQ(api.db_string_ping_server(ca, "eng=beta;dbn=nothing", 1), 0);
    EXPECT_EQ(service.session.Code(), DBL_ERR_DATABASE_NOT_FOUND);

    // Locating calls back once per engine until the callback says stop.
    for (const std::size_t stopAfter : {std::size_t{10}, std::size_t{1}}) {
        FoundServers found{{}, stopAfter};
        // The result is 1 in both cases: a search ended by the callback is no failure.
        EXPECT_EQ(api.db_locate_servers(ca, &OnServerFound, &found), 1);
        if (stopAfter == 1) {
            EXPECT_EQ(found.names.size(), 1u);
        } else {
            EXPECT_EQ(found.names, (std::vector<std::string>{"alpha@local:0", "beta@local:0"}));
        }
    }

    char address[30] = "unchanged";
    // The service's area has no connection, and a property of the server can be read only over
    // one.
    EXPECT_EQ(api.db_get_property(ca, DBL_PROPERTY_SERVER_ADDRESS, address, sizeof address), 0);
    EXPECT_EQ(service.session.Code(), DBL_ERR_NOT_CONNECTED);
    Session client;
    client.ConnectFile(directory.File("x.db"));
    EXPECT_EQ(client.Api().db_get_property(client.Ca(), DBL_PROPERTY_SERVER_ADDRESS, address,
                                           sizeof address),
              1);
    // The earlier text has been replaced, so the value was really written to the buffer.
    EXPECT_STREQ(address, "local");
    EXPECT_EQ(client.Api().db_time_change(client.Ca()), 1);
    EXPECT_EQ(client.Code(), 0);
    // The comparison yields 1 for true, which also shows that the connection still answers after
    // db_time_change.
    EXPECT_EQ(QueryInt(client, "SELECT connection_property('Number') > 0"), 1);

    // Keywords, a leading digit, spaces and the empty name need quotes, while @, # and $ inside a
    // name do not.
    const struct {
        const char* identifier;
        std::int32_t code;
    } quoting[] = {{"plain_name", 0},
                   {"select", DBL_NEEDS_QUOTES},
                   {"9lives", DBL_NEEDS_QUOTES},
                   {"with space", DBL_NEEDS_QUOTES},
                   {"a@b#c$d", 0},
                   {"", DBL_NEEDS_QUOTES}};
    for (const auto& c : quoting) {
        // The function answers twice, by its return value and by the code, and the two must agree:
        // 0 with code 0, otherwise 1 with DBL_NEEDS_QUOTES.
        EXPECT_EQ(api.sql_needs_quotes(ca, c.identifier), c.code == 0 ? 0 : 1) << c.identifier;
        EXPECT_EQ(service.session.Code(), c.code) << c.identifier;
    }
}

} // namespace
} // namespace dblib::test
