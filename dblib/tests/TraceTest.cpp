// The call trace shows the calls a client made with their arguments and
// outcomes, and never a password.
#include "EngineFixture.h"

namespace dblib::test {
namespace {

class TraceTest : public EngineTest {
protected:
    void TearDown() override { session.Api().dblib_trace_enable(0); }
};

TEST_F(TraceTest, RecordsEachCallWithItsArgumentsAndOutcome) {
    session.Run("CREATE TABLE t (id INTEGER, name VARCHAR(10))");
    session.Run("INSERT INTO t VALUES (1, 'a'), (2, 'b')");
    session.Api().dblib_trace_enable(1);
    std::int16_t number = Prepare(session, "SELECT id, name FROM t WHERE id > ?");
    BoundValues input(session, {{DBL_TYPE_INT, 4}});
    input.SetInt(0, 0, 0);
    const int options = DBL_CURSOR_READ_ONLY | DBL_CURSOR_ISOLATION | DBL_CURSOR_INSENSITIVE;
    session.Api().dbpp_declare(session.Ca(), "QEL-1", nullptr, "QEL", &number, options);
    session.Api().dbpp_open(session.Ca(), "QEL-1", nullptr, "QEL", &number, input.Get(), 0, 3,
                            options);
    BoundValues rows(session, {{DBL_TYPE_INT, 4}, {DBL_TYPE_STRING, 11}}, 2);
    session.Api().dbpp_fetch_array(session.Ca(), "QEL-1", DBL_FETCH_RELATIVE, 1, rows.Get(), 0, 0,
                                   2);
    session.Api().dbpp_close(session.Ca(), "QEL-1");
    session.Execute("GRANT CONNECT TO dba IDENTIFIED BY 'secret'");
    Session other;
    other.Connect(Cat("uid=dba;pwd=secret;dbf=", File()));
    std::string file; // as the trace quotes it
    for (const char c : File()) {
        file += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    const std::vector<std::string> expected = {
        R"(dbpp_prepare(ca1, nil, "QEL", &0->1, "SELECT id, name FROM t WHERE id > ?", nil, 1) = 0)",
        "alloc_sqlda_noind(1)",
        R"(dbpp_declare(ca1, "QEL-1", nil, "QEL", &1, 0x0442) = 0)",
        R"(dbpp_open(ca1, "QEL-1", nil, "QEL", &1, sqlda(1/1)[496:4], 0, 3, 0x0442) = 0)",
        "alloc_sqlda_noind(4)",
        R"(dbpp_fetch_array(ca1, "QEL-1", 2, 1, sqlda(4/4)[496:4, 460:11, 496:4, 460:11], 0, 0, 2) = 0)",
        R"(dbpp_close(ca1, "QEL-1") = 0)",
        R"(dbpp_execute_imm(ca1, "GRANT CONNECT TO dba IDENTIFIED BY ***", 2) = 0)",
        "db_init(ca2) = 0",
        Cat(R"(db_string_connect(ca2, "uid=dba;pwd=***;dbf=)", file, R"(") = 0)"),
    };
    EXPECT_EQ(TraceLines(session.Lib()), expected);
}

TEST_F(TraceTest, RecordsEngineServicesWithTheirArgumentsAndNoPassword) {
    session.Api().dblib_trace_enable(1);
    auto* ca = session.Ca();
    session.Api().db_register_a_callback(ca, DBL_CALLBACK_WAIT, nullptr);
    session.Api().db_start_engine(ca, "-gn 5 -su S3cret;eng=traced");
    session.Api().db_stop_engine(ca, "eng=traced");
    session.Api().db_cancel_request(ca);
    session.Api().db_is_working(ca);
    session.Api().db_backup(ca, DBL_BACKUP_START, 0, 0, nullptr);
    session.Api().db_backup(ca, DBL_BACKUP_OPEN_FILE, DBL_BACKUP_TRANSACTION_LOG, 0, nullptr);
    session.Api().db_backup(ca, DBL_BACKUP_END, 0, 0, nullptr);
    session.Api().db_delete_file(ca, "test.db");
    session.Execute("CREATE DATABASE 'x.db' DBA PASSWORD 'S3cret'");
    const std::vector<std::string> expected = {
        "db_register_a_callback(ca1, 1, nil) = 0",
        R"(db_start_engine(ca1, "-gn 5 -su ***;eng=traced") = 0)",
        R"(db_stop_engine(ca1, "eng=traced") = 0)",
        "db_cancel_request(ca1) = 0",
        "db_is_working(ca1) = 0",
        "db_backup(ca1, 1, 0, 0, nil) = 0",
        "db_backup(ca1, 2, -2, 0, nil) = 0",
        "db_backup(ca1, 5, 0, 0, nil) = 0",
        R"(db_delete_file(ca1, "test.db") = -243)",
        R"(dbpp_execute_imm(ca1, "CREATE DATABASE 'x.db' DBA PASSWORD ***", 2) = -121)",
    };
    EXPECT_EQ(TraceLines(session.Lib()), expected);
}

} // namespace
} // namespace dblib::test
