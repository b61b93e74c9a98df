#include "asa/ConnectionStrings.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

struct StringsCase {
    const char* what;
    ConnectionSettings settings;
    const char* connect;
    const char* startEngine;
    const char* engineDatabase;
    const char* startDatabase;
    const char* stopDatabase;
    const char* engine;
};

class ConnectionStringsTest : public ::testing::TestWithParam<StringsCase> {};

TEST_P(ConnectionStringsTest, BuildsEachStringFromTheLoginValues) {
    const StringsCase& c = GetParam();
    EXPECT_EQ(ConnectString(c.settings), c.connect);
    EXPECT_EQ(StartEngineString(c.settings), c.startEngine);
    EXPECT_EQ(EngineDatabaseString(c.settings), c.engineDatabase);
    EXPECT_EQ(StartDatabaseString(c.settings), c.startDatabase);
    EXPECT_EQ(StopDatabaseString(c.settings), c.stopDatabase);
    EXPECT_EQ(EngineString(c.settings), c.engine);
}

INSTANTIATE_TEST_SUITE_P(
    Logins, ConnectionStringsTest,
    ::testing::Values(StringsCase{"DatabaseFileOnly",
                                  {R"(C:\data\sales.db)", "", "", "", "", "", 7},
                                  "eng=sales;dbn=sales",
                                  R"(eng=sales;dbf=C:\data\sales.db;dbn=sales)",
                                  R"(eng=sales;dbf=C:\data\sales.db;dbn=sales)",
                                  R"(eng=sales;dbf=C:\data\sales.db;dbn=sales)",
                                  "eng=sales;dbf=sales.db;dbn=sales",
                                  "eng=sales"},
                      StringsCase{"OldLibraryStartsTheEngineByNameAlone",
                                  {R"(C:\data\sales.db)", "", "", "", "", "-c 8M", 5},
                                  "eng=sales;dbn=sales",
                                  "-c 8M;eng=sales",
                                  R"(eng=sales;dbf=C:\data\sales.db;dbn=sales)",
                                  R"(eng=sales;dbf=C:\data\sales.db;dbn=sales)",
                                  "eng=sales;dbf=sales.db;dbn=sales",
                                  "eng=sales"},
                      StringsCase{"EveryValueSet",
                                  {R"(\data\sales.db)", "dba", " s q l ", " Srv 1 ", "links=tcpip",
                                   "-c 8M", 6},
                                  "eng= Srv 1 ;links=tcpip;dbn=sales;uid=dba;pwd= s q l ",
                                  R"(-c 8M;eng= Srv 1 ;dbf=\data\sales.db;dbn=sales)",
                                  R"(eng= Srv 1 ;dbf=\data\sales.db;dbn=sales)",
                                  R"(eng= Srv 1 ;links=tcpip;dbf=\data\sales.db;dbn=sales)",
                                  "eng= Srv 1 ;links=tcpip;dbf=sales.db;dbn=sales",
                                  "eng= Srv 1 ;links=tcpip"},
                      StringsCase{"BlankValuesAddNothing",
                                  {"sales.db", " \t", "  ", "   ", "", "", 7},
                                  "eng=sales;dbn=sales",
                                  "eng=sales;dbf=sales.db;dbn=sales",
                                  "eng=sales;dbf=sales.db;dbn=sales",
                                  "eng=sales;dbf=sales.db;dbn=sales",
                                  "eng=sales;dbf=sales.db;dbn=sales",
                                  "eng=sales"},
                      StringsCase{"RelativeDirectoryStaysInTheName",
                                  {R"(data\sales.db)", "", "", "", "", "", 7},
                                  R"(eng=data\sales;dbn=data\sales)",
                                  R"(eng=data\sales;dbf=data\sales.db;dbn=data\sales)",
                                  R"(eng=data\sales;dbf=data\sales.db;dbn=data\sales)",
                                  R"(eng=data\sales;dbf=data\sales.db;dbn=data\sales)",
                                  R"(eng=data\sales;dbf=sales.db;dbn=data\sales)",
                                  R"(eng=data\sales)"},
                      StringsCase{"SlashesAreNoSeparatorsOfTheName",
                                  {"/data/sales.db", "", "", "", "", "", 7},
                                  "eng=/data/sales;dbn=/data/sales",
                                  "eng=/data/sales;dbf=/data/sales.db;dbn=/data/sales",
                                  "eng=/data/sales;dbf=/data/sales.db;dbn=/data/sales",
                                  "eng=/data/sales;dbf=/data/sales.db;dbn=/data/sales",
                                  "eng=/data/sales;dbf=/data/sales.db;dbn=/data/sales",
                                  "eng=/data/sales"},
                      StringsCase{"EngineAndParametersOnly",
                                  {"", "", "", "srv", ";x=1", "", 7},
                                  "eng=srv;;x=1",
                                  "eng=srv",
                                  "eng=srv",
                                  "eng=srv;;x=1",
                                  "eng=srv;;x=1",
                                  "eng=srv;;x=1"},
                      StringsCase{"NothingSet", {}, "", "", "", "", "", ""}),
    [](const ::testing::TestParamInfo<StringsCase>& param) {
        return std::string(param.param.what);
    });

TEST(LoginSeparatorTest, NamesTheFirstLoginValueHoldingASemicolon) {
    const ConnectionSettings clean{"sales.db", "dba", "sql", "srv", "a=1;b=2", "-x;-y", 7};
    EXPECT_EQ(LoginPropertyWithSeparator(clean), nullptr);

    const struct {
        ConnectionSettings settings;
        std::string property;
    } cases[] = {
        {{"sales.db;dbf=other.db", "dba", "sql", "", "", "", 7}, "LoginDatabase"},
        {{"sales.db", "dba;uid=x", "sql", "", "", "", 7}, "LoginUser"},
        {{"sales.db", "dba", "s;eng=x", "", "", "", 7}, "LoginPassword"},
        {{"sales.db", "dba", "sql", "srv;", "", "", 7}, "LoginEngineName"},
    };
    for (const auto& c : cases) {
        const char* property = LoginPropertyWithSeparator(c.settings);
        ASSERT_NE(property, nullptr) << c.property;
        EXPECT_EQ(property, c.property);
    }
}

// The encoding is the one the library reads from the same string: its last
// CharSet or CS parameter, in any case, with blanks around keyword and value.
TEST(TextEncodingOfTest, ReadsTheLastCharSetParameterAsTheLibraryDoes) {
    using platform::TextEncoding;
    const struct {
        const char* parameters;
        TextEncoding encoding;
    } cases[] = {
        {"", TextEncoding::Ansi},
        {"eng=x;dbn=x", TextEncoding::Ansi},
        {"CharSet=utf-8", TextEncoding::Utf8},
        {"eng=x;cs=UTF-8;dbn=x", TextEncoding::Utf8},
        {"CHARSET = utf8 ", TextEncoding::Utf8},
        {"Cs=Utf-8;uid=dba", TextEncoding::Utf8},
        {"CharSet=windows-1252", TextEncoding::Ansi},
        {"cs=utf-8;CharSet=cp1252", TextEncoding::Ansi},
        {"cs=cp1252;cs=utf-8", TextEncoding::Utf8},
        {"cs=utf-16", TextEncoding::Ansi},
        {"xcs=utf-8", TextEncoding::Ansi},
        {"dbn=cs=utf-8", TextEncoding::Ansi},
        {"cs=utf-8x", TextEncoding::Ansi},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextEncodingOf(c.parameters), c.encoding) << c.parameters;
    }
}

TEST(HidePasswordTest, ReplacesThePasswordAfterEachPasswordKeyword) {
    const struct {
        const char* text;
        const char* password;
        const char* hidden;
    } cases[] = {
        {"eng=x;uid=dba;pwd=s3;dbn=y", "s3", "eng=x;uid=dba;pwd=***;dbn=y"},
        {"PWD=s3 and Password=s3, twice", "s3", "PWD=*** and Password=***, twice"},
        {"pwd=other;s3 alone", "s3", "pwd=other;s3 alone"},
        {"pwd=s3", "  ", "pwd=s3"},
        {"", "s3", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HidePassword(c.text, c.password), c.hidden) << c.text;
    }
}

} // namespace
} // namespace qel
