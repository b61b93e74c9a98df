// What the driver lets out and what it lets in: no password in any text a
// failure leaves (errors, exceptions, debug and server messages), names from
// the database quoted where the driver builds SQL from them, the client
// library loaded from the directory the session names, and no library loaded
// through SQL.
#include "asa/tests/SqlTestSupport.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSecret = "Zq9secretPw";

std::string Cat(const std::string& a, const std::string& b, const std::string& c = "",
                const std::string& d = "") {
    return a + b + c + d;
}

// Every text a session shows while something fails.
struct ShownTexts {
    explicit ShownTexts(TAsaSession& session) : session_(session) {
        session.OnDebugMessage = [this](TComponent*, const std::string& line) {
            texts.push_back(line);
        };
        session.OnServerMessage = [this](TComponent*, std::uint8_t, std::int32_t,
                                         const std::string& text) { texts.push_back(text); };
    }
    ~ShownTexts() {
        session_.OnDebugMessage = nullptr;
        session_.OnServerMessage = nullptr;
    }
    ShownTexts(const ShownTexts&) = delete;
    ShownTexts& operator=(const ShownTexts&) = delete;

    std::vector<std::string> texts;

private:
    TAsaSession& session_;
};

class SecurityTest : public SqlTest {};

TEST_F(SecurityTest, NoFailureShowsThePassword) {
    // Logons are checked from here on: dba has the password sql.
    Run("CREATE USER dba IDENTIFIED BY sql");
    struct Case {
        const char* name;
        std::function<void(TAsaSession&)> fail;
    };
    const std::string missing = directory.File("missing.db");
    const std::vector<Case> cases = {
        {"a refused logon",
         [&](TAsaSession& s) {
             LoginToFile(s, file, "dba", kSecret);
             s.Open();
         }},
        {"a password with a \";\" in the connection parameters",
         [&](TAsaSession& s) {
             LoginToFile(s, file);
             s.SetClientParams(Cat("dbf=", file, ";pwd=pass;", kSecret));
             s.Open();
         }},
        {"an engine that cannot start its database",
         [&](TAsaSession& s) {
             LoginToFile(s, missing, "dba", kSecret);
             s.SetServerType(stServer);
             s.SetLoginEngineName("secure");
             s.SetServerParams(std::string("-su ") + kSecret);
             s.Open();
         }},
        {"a refused utility connection",
         [&](TAsaSession& s) {
             LoginToFile(s, missing);
             s.SetWantExceptions(true);
             s.StartDatabase(std::string("eng=test;dbn=utility_db;uid=DBA;pwd=") + kSecret);
         }},
        {"statements naming a password that fail",
         [&](TAsaSession& s) {
             LoginToFile(s, file);
             s.Open();
             TAsaSQL statement;
             statement.SetSession(&s);
             for (const std::string& text :
                  {Cat("CREATE USER eve IDENTIFIED BY ", kSecret, " AND MORE"),
                   Cat("CREATE USER eve IDENTIFIED BY (", kSecret, ")"),
                   Cat("GRANT CONNECT TO eve IDENTIFIED BY pass ", kSecret),
                   Cat("ALTER USER nobody IDENTIFIED BY ", kSecret)}) {
                 EXPECT_FALSE(statement.ExecuteImmediate(text)) << text;
                 EXPECT_THAT(s.LastError(), Not(HasSubstr(kSecret))) << text;
             }
             statement.SetWantExceptions(true);
             statement.ExecuteImmediate(Cat("CREATE USER eve IDENTIFIED BY ", kSecret, "+1"));
         }},
        {"a database created with a password that fails",
         [&](TAsaSession& s) {
             EngineGuard engine("secure");
             ASSERT_EQ(engine.Start("-su Util1ty"), 0);
             s.SetLoginEngineName("secure");
             s.SetLoginDatabase("utility_db");
             s.SetLoginUser("DBA");
             s.SetLoginPassword("Util1ty");
             s.Open();
             TAsaSQL statement;
             statement.SetSession(&s);
             statement.SetWantExceptions(true);
             statement.ExecuteImmediate(Cat("CREATE DATABASE '", directory.File("new.db"),
                                            "' DBA PASSWORD pass ", kSecret));
         }},
        {"a backup that cannot write",
         [&](TAsaSession& s) {
             LoginToFile(s, file);
             s.Open();
             s.SetWantExceptions(true);
             s.Backup(directory.File("no such directory"), btFull);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = NewSession(7);
        ShownTexts shown(*other);
        try {
            c.fail(*other);
            ADD_FAILURE() << "no failure";
        } catch (const EVarnelException& error) {
            shown.texts.push_back(error.Message());
        }
        shown.texts.push_back(other->LastError());
        EXPECT_NE(other->LastError(), "");
        for (const std::string& text : shown.texts) {
            EXPECT_THAT(text, Not(HasSubstr(kSecret)));
        }
    }
}

TEST_F(SecurityTest, ColumnNamesBecomeQuotedVariableNamesInModifyAndAppend) {
    Run("CREATE TABLE victim (id INTEGER PRIMARY KEY)");
    Run("CREATE TABLE odd (id INTEGER PRIMARY KEY, \"x\"\" long binary; drop table victim; --\" "
        "LONG VARCHAR)");
    Run("INSERT INTO odd VALUES (1, 'old')");
    const std::string column = "x\" long binary; drop table victim; --";
    const std::string value(40000, 'v'); // two chunks through the variable
    ASSERT_TRUE(sql->OpenWrite("SELECT * FROM odd ORDER BY id", {})) << sql->LastError();
    ASSERT_EQ(sql->GetFieldName(1), column);
    sql->SetFieldValues(Text(column), Text(value));
    ASSERT_TRUE(sql->Modify()) << sql->LastError();
    sql->Clear();
    sql->SetFieldValues(Text("id"), Variant::FromInteger(2));
    sql->SetFieldValues(Text(column), Text(value));
    ASSERT_TRUE(sql->Append()) << sql->LastError();
    session->Commit();

    ASSERT_TRUE(sql->OpenRead("SELECT * FROM odd ORDER BY id", {}));
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(sql->FieldValues(Text(column)).asAnsi(), value);
        EXPECT_EQ(sql->Next(), row == 0);
    }
    TAsaSQL check;
    check.SetSession(session.get());
    EXPECT_TRUE(check.OpenRead("SELECT count(*) FROM victim", {})) << check.LastError();
}

TEST_F(SecurityTest, SqlLoadsNoLibrary) {
    // The engine's SQL is SQLite's, whose extension loading stays off: no
    // statement can bring code into the host, not even the engine's own builds.
#ifdef _WIN32
    const std::string library = std::string(QEL_TEST_DBLIB_DIR) + "/dblib5.dll";
#else
    const std::string library = std::string(QEL_TEST_DBLIB_DIR) + "/libdblib5.so";
#endif
    EXPECT_FALSE(sql->ExecuteImmediate("SELECT load_extension('" + library + "')"));
    EXPECT_THAT(session->LastError(), HasSubstr("not authorized"));
    EXPECT_TRUE(session->Connected());
}

TEST(LibraryLoadingTest, LibraryPathDecidesWhichFileLoadsWhateverIsLoadedAlready) {
    // The client library is loaded from the build; another build under its
    // name waits in a directory of its own.
    auto first = NewSession(7);
    first->NeedLibrary();
    ASSERT_EQ(first->LibraryVersion(), 7);
    ScratchDirectory directory;
#ifdef _WIN32
    std::filesystem::copy_file(std::filesystem::path(QEL_TEST_DBLIB_DIR) / "dblib5.dll",
                               directory.Path() / "dblib7.dll");
#else
    std::filesystem::copy_file(std::filesystem::path(QEL_TEST_DBLIB_DIR) / "libdblib5.so",
                               directory.Path() / "libdblib7.so");
#endif
    TAsaSession second;
    second.SetLibraryPath(directory.File(""));
    second.NeedLibrary();
    EXPECT_NE(second.LibraryHandle(), first->LibraryHandle());
    EXPECT_EQ(second.LibraryVersion(), 5);
    EXPECT_EQ(first->LibraryVersion(), 7);
}

} // namespace
} // namespace qel::test
