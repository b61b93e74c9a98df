// A connected session over a fresh database and an SQL object linked to it,
// with helpers to set up tables and to look at the call trace.
#pragma once

#include "asa/tests/DriverTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace qel::test {

class SqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoginToFile(*session, file);
        session->Open();
        sql->SetSession(session.get());
    }

    // Runs statements on the session's connection behind the SQL object and commits.
    void Run(const std::string& text) {
        ASSERT_EQ(ExecuteBehindSession(*session, text), 0) << text << ": " << session->LastError();
        ASSERT_EQ(ExecuteBehindSession(*session, "COMMIT"), 0);
    }
    // A table numbers(id, name) with the rows 0 to count - 1, named "row <id>".
    void CreateNumbers(int count) {
        Run("CREATE TABLE numbers (id INTEGER PRIMARY KEY, name VARCHAR(20))");
        Run("WITH RECURSIVE r(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM r WHERE x < " +
            std::to_string(count - 1) + ") INSERT INTO numbers SELECT x, 'row ' || x FROM r");
    }

    ScratchDirectory directory;
    std::string file = directory.NewDatabase("test.db");
    std::unique_ptr<TAsaSession> session = NewSession(7);
    std::unique_ptr<TAsaSQL> sql = std::make_unique<TAsaSQL>();
};

// One value as the open and execute operations take it.
inline std::vector<Variant> Values(std::vector<Variant> elements) {
    return {Variant::FromArray(VariantArray{0, std::move(elements)})};
}

inline Variant Text(const std::string& text) {
    return Variant::FromAnsi(text);
}

inline Variant Bytes(std::vector<std::uint8_t> bytes) {
    return Variant::FromBytes(ByteArray{0, std::move(bytes)});
}

// A second connection to the fixture's database, as another user of it.
inline std::unique_ptr<TAsaSession> SecondSession(const std::string& file) {
    auto other = NewSession(7);
    LoginToFile(*other, file);
    other->Open();
    return other;
}

} // namespace qel::test
