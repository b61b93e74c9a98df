// Long values through connection variables: a 5 MB value sent in 32765-byte
// pieces as the driver sends it, stored through a variable reference, and
// read back in pieces with get_data.
#include "EngineFixture.h"

#include <functional>

namespace dblib::test {
namespace {

constexpr std::size_t kChunk = 32765;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF); // zero bytes included
    }
    return bytes;
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    for (const char c : bytes) {
        hex += "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4];
        hex += "0123456789ABCDEF"[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

class LongValueTest : public EngineTest {
protected:
    // create variable, set it empty, then append the pieces: each as a
    // statement of its own with one binary host variable.
    void LoadVariable(const std::string& name, const std::string& value) {
        session.Run("create variable " + name + " long binary");
        session.Run("set " + name + "=''");
        LoadVariableAppends(name, value);
    }
    void LoadVariableAppends(const std::string& name, const std::string& value) {
        for (std::size_t at = 0; at < value.size(); at += kChunk) {
            const std::string piece = value.substr(at, kChunk);
            std::int16_t number = Prepare(session, "set " + name + "=" + name + " || :blob_host");
            auto parameters = DescribeStatement(session, number, DBL_DESCRIBE_INPUT);
            ASSERT_EQ(parameters->sqld, 1);
            BoundValues chunk(session, {{DBL_TYPE_BINARY, 32767}});
            chunk.SetBinary(0, 0, piece);
            session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &number, chunk.Get(),
                                            nullptr);
            ASSERT_EQ(session.Code(), 0) << session.Status();
            session.Api().dbpp_dropstmt(session.Ca(), nullptr, "QEL", &number);
            ++pieces;
        }
    }

    // The value of a cursor's column read back in 32765-byte pieces.
    std::string ReadLong(const std::string& cursor, std::uint16_t column) {
        BoundValues piece(session, {{DBL_TYPE_BINARY, 32767}});
        std::string value;
        for (std::int32_t offset = 0;;) {
            session.Api().dbpp_get_data(session.Ca(), cursor.c_str(), column, offset, piece.Get(),
                                        0);
            if (session.Code() != 0 && session.Code() != DBL_TRUNCATED) {
                ADD_FAILURE() << session.Status();
                return value;
            }
            const std::string got = piece.Binary(0, 0);
            value += got;
            offset += static_cast<std::int32_t>(got.size());
            if (session.Code() == 0) {
                return value;
            }
        }
    }

    int pieces = 0;
};

TEST_F(LongValueTest, FiveMegabytesTravelThroughAVariableAndBack) {
    const std::string value = Pattern(5 * 1024 * 1024);
    LoadVariable("blobvar", value);
    EXPECT_EQ(pieces, 161);
    session.Run("CREATE TABLE docs (id INTEGER PRIMARY KEY, body LONG BINARY)");
    // The statement names the variable through a host variable of type 600.
    std::int16_t insert = Prepare(session, "INSERT INTO docs (id, body) VALUES (1, ?)");
    BoundValues reference(session, {{DBL_TYPE_VARIABLE, 8}});
    reference.SetText(0, 0, "blobvar");
    session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &insert, reference.Get(),
                                    nullptr);
    ASSERT_EQ(session.Code(), 0) << session.Status();
    session.Run("drop variable blobvar");

    OpenCursor("doc", "SELECT id, body FROM docs");
    BoundValues slot(session, {{DBL_TYPE_INT, 4}, {DBL_TYPE_STRING, 4}});
    session.Api().dbpp_fetch(session.Ca(), "doc", DBL_FETCH_RELATIVE, 1, slot.Get(), 0, 0);
    ASSERT_GE(session.Code(), 0) << session.Status();
    const std::string stored = ReadLong("doc", 2);
    EXPECT_EQ(stored.size(), value.size());
    EXPECT_TRUE(stored == value) << "the bytes differ";
}

// The driver sends a memo through a binary variable named like its column:
// the column keeps text, in the database's encoding.
TEST_F(LongValueTest, TextSentThroughABinaryVariableIsStoredAsText) {
    session.Run("CREATE TABLE notes (id INTEGER PRIMARY KEY, memo LONG VARCHAR)");
    session.Run("INSERT INTO notes VALUES (1, NULL), (2, NULL)");
    // Converted on its way in, and passed as it is when there is nothing to convert.
    const struct {
        std::int32_t id;
        std::string text;
        const char* stored;
    } cases[] = {
        {1, "caf\xE9 " + std::string(40000, 'x'), "text 40005 C3A9"}, // Windows-1252
        {2, "cafe " + std::string(80000, 'y'), "text 80005 65"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        LoadVariable("memo", c.text);
        OpenCursor("notes", "SELECT id, memo FROM notes ORDER BY id", DBL_CURSOR_UPDATE);
        session.Api().dbpp_fetch(session.Ca(), "notes", DBL_FETCH_ABSOLUTE, c.id, nullptr, 0, 0);
        BoundValues update(session, {{DBL_TYPE_INT, 4}, {DBL_TYPE_VARIABLE, 5}});
        update.SetText(0, 1, "memo");
        update.SetName(1, "memo");
        session.Api().dbpp_update(session.Ca(), "notes", update.Get());
        ASSERT_EQ(session.Code(), 0) << session.Status();
        session.Run("drop variable memo");
        EXPECT_EQ(QueryText(Cat("SELECT typeof(memo) || ' ' || length(memo) || ' ' || "
                                "hex(substr(memo, 4, 1)) FROM notes WHERE id = ",
                                std::to_string(c.id))),
                  c.stored);
        // The cursor's row is the stored one, its long value read in pieces.
        EXPECT_TRUE(ReadLong("notes", 2) == c.text);
        session.Api().dbpp_close(session.Ca(), "notes");
    }
}

// A value read between its appends goes on from what it was then.
TEST_F(LongValueTest, AVariableReadWhileItIsBuiltKeepsGrowing) {
    session.Run("CREATE VARIABLE built LONG BINARY");
    session.Run("SET built = ''");
    std::string expected;
    for (int round = 0; round < 3; ++round) {
        const std::string piece = Pattern(40000 + round);
        LoadVariableAppends("built", piece);
        expected += piece;
        EXPECT_EQ(
            QueryText("SELECT length(built) || ' ' || hex(substr(built, -3))"),
            Cat(std::to_string(expected.size()), " ", Hex(expected.substr(expected.size() - 3))));
    }
}

TEST_F(LongValueTest, VariablesHoldValuesOfTheirType) {
    session.Run("CREATE VARIABLE greeting LONG VARCHAR");
    session.Run("CREATE VARIABLE counter INTEGER");
    session.Run("SET greeting = 'hello'");
    session.Run("SET greeting = greeting || ', ' || 'world'");
    session.Run("SET counter = '41'");
    session.Run("SET counter = counter + 1");
    EXPECT_EQ(QueryText("SELECT greeting"), "hello, world");
    EXPECT_EQ(QueryText("SELECT counter * 2"), "84");
    // A column of the same name wins over a variable.
    session.Run("CREATE TABLE t (counter INTEGER)");
    session.Run("INSERT INTO t VALUES (7)");
    EXPECT_EQ(QueryText("SELECT counter FROM t"), "7");
    // A variable's value is read when the statement runs, not when it is prepared.
    std::int16_t read = Prepare(session, "SELECT counter + 0");
    session.Run("SET counter = 100");
    BoundValues value(session, {{DBL_TYPE_INT, 4}});
    session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &read, nullptr, value.Get());
    EXPECT_EQ(value.Int(0, 0), 100);

    struct Case {
        const char* sql;
        int code;
        const char* message;
    };
    const Case errors[] = {
        {"CREATE VARIABLE counter INTEGER", DBL_ERR_VARIABLE_EXISTS,
         "There is already a variable named 'counter'"},
        {"DROP VARIABLE nothing", DBL_ERR_VARIABLE_NOT_FOUND, "Variable 'nothing' not found"},
        {"SET nothing = 1", DBL_ERR_VARIABLE_NOT_FOUND, "Variable 'nothing' not found"},
        {"SET counter = 'many'", DBL_ERR_CONVERSION, "Cannot convert 'many' to integer"},
    };
    for (const auto& error : errors) {
        EXPECT_EQ(session.Execute(error.sql), error.code) << error.sql;
        EXPECT_EQ(session.Message(), error.message) << error.sql;
    }
    std::int16_t insert = Prepare(session, "INSERT INTO t VALUES (?)");
    BoundValues reference(session, {{DBL_TYPE_VARIABLE, 10}});
    reference.SetText(0, 0, "missing");
    session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &insert, reference.Get(),
                                    nullptr);
    EXPECT_EQ(session.Code(), DBL_ERR_VARIABLE_NOT_FOUND);
    // Variables belong to their connection.
    Session other;
    other.ConnectFile(File());
    EXPECT_EQ(other.Execute("SET counter = 1"), DBL_ERR_VARIABLE_NOT_FOUND);
}

// SET v = v || ? takes the host value as it is; the result must be what the
// same value written into the statement gives.
TEST_F(LongValueTest, AppendingAHostValueGivesWhatAppendingItsLiteralGives) {
    struct Case {
        const char* declared;
        Binding binding;
        std::function<void(BoundValues&)> set;
        const char* literal;
    };
    const Case cases[] = {
        {"LONG VARCHAR",
         {DBL_TYPE_STRING, 8},
         [](BoundValues& v) { v.SetText(0, 0, "xy'z"); },
         "'xy''z'"},
        {"LONG BINARY",
         {DBL_TYPE_BINARY, 8},
         [](BoundValues& v) {
             v.SetBinary(0, 0, {"\0\1", 2});
         },
         "X'0001'"},
        {"LONG VARCHAR",
         {DBL_TYPE_BINARY, 8},
         [](BoundValues& v) { v.SetBinary(0, 0, "pq"); },
         "X'7071'"},
        {"LONG VARCHAR", {DBL_TYPE_INT, 4}, [](BoundValues& v) { v.SetInt(0, 0, -42); }, "-42"},
        {"LONG VARCHAR",
         {DBL_TYPE_DOUBLE, 8},
         [](BoundValues& v) { v.SetDouble(0, 0, 2.5); },
         "2.5"},
        {"LONG BINARY", {DBL_TYPE_INT, 4}, [](BoundValues& v) { v.Indicator(0, 0) = -1; }, "NULL"},
    };
    for (const Case& c : cases) {
        for (const char* parameter : {"?", ":piece"}) {
            SCOPED_TRACE(Cat(c.literal, " as ", parameter));
            session.Run(Cat("CREATE VARIABLE host ", c.declared));
            session.Run(Cat("CREATE VARIABLE written ", c.declared));
            session.Run("SET host = 'ab'");
            session.Run("SET written = 'ab'");
            std::int16_t append = Prepare(session, Cat("SET host = host || ", parameter));
            BoundValues value(session, {c.binding});
            value.Indicator(0, 0) = 0;
            c.set(value);
            session.Api().dbpp_execute_into(session.Ca(), nullptr, "QEL", &append, value.Get(),
                                            nullptr);
            ASSERT_EQ(session.Code(), 0) << session.Status();
            session.Api().dbpp_dropstmt(session.Ca(), nullptr, "QEL", &append);
            session.Run(Cat("SET written = written || ", c.literal));
            EXPECT_EQ(QueryText("SELECT typeof(host) || ' ' || hex(host)"),
                      QueryText("SELECT typeof(written) || ' ' || hex(written)"));
            session.Run("DROP VARIABLE host");
            session.Run("DROP VARIABLE written");
        }
    }
}

} // namespace
} // namespace dblib::test
