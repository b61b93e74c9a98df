// A connected session on a fresh database file for each test.
#pragma once

#include "DblibClient.h"

namespace dblib::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { session.ConnectFile(File()); }
    std::string File() const { return directory.File("test.db"); }

    // Opens a cursor on a query; returns its statement number.
    std::int16_t OpenCursor(const std::string& cursor, const std::string& sql,
                            int options = DBL_CURSOR_READ_ONLY, dbl_sqlda* input = nullptr) {
        std::int16_t number = Prepare(session, sql);
        session.Api().dbpp_declare(session.Ca(), cursor.c_str(), nullptr, "QEL", &number, options);
        EXPECT_EQ(session.Code(), 0) << session.Status();
        session.Api().dbpp_open(session.Ca(), cursor.c_str(), nullptr, "QEL", &number, input, 0, 0,
                                options);
        EXPECT_GE(session.Code(), 0) << sql << " -> " << session.Status();
        return number;
    }

    // One value of a query, as text.
    std::string QueryText(const std::string& sql) {
        std::int16_t number = Prepare(session, sql);
        BoundValues value(session, {{DBL_TYPE_STRING, 200}});
        session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &number, nullptr,
                                        value.Get());
        EXPECT_EQ(session.Code(), 0) << sql << " -> " << session.Status();
        session.Api().dbpp_dropstmt(session.Ca(), nullptr, "QEL", &number);
        return value.IsNull(0, 0) ? "(null)" : value.Text(0, 0);
    }

    TemporaryDirectory directory;
    Session session;
};

} // namespace dblib::test
