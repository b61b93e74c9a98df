// The call trace shows the calls a client made with their arguments and
// outcomes, and never a password.
#include "EngineFixture.h"

namespace dblib::test {
namespace {

std::vector<std::string> TraceLines(Session& session) {
    std::vector<std::string> lines;
    const std::uint32_t count = session.Api().dblib_trace_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string line(session.Api().dblib_trace_line(i, nullptr, 0), '\0');
        session.Api().dblib_trace_line(i, line.data(), static_cast<std::uint32_t>(line.size() + 1));
        lines.push_back(line);
    }
    return lines;
}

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
    EXPECT_EQ(TraceLines(session), expected);
}

} // namespace
} // namespace dblib::test
