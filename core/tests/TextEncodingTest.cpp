// A session's text encoding as the core sees it: known from its connection,
// kept by the errors made under it, taken by every value, text and name the
// statement objects convert.
#include "core/QelBase.h"
#include "core/tests/FakeDriver.h"

#include <gtest/gtest.h>

namespace qel::test {
namespace {

using platform::TextEncoding;

const char* const kCall = "call p";
const char* const kNames = "select names";

// "Prénom" and its capitals, in UTF-8.
const char* const kPrenom = "Pr\xC3\xA9nom";
const char* const kPrenomUpper = "PR\xC3\x89NOM";

struct Utf8Database {
    explicit Utf8Database(TextEncoding encoding = TextEncoding::Utf8) {
        session.connectionEncoding = encoding;
        session.procedures[kCall] = {{{"RESULT", ntString, 64}}, [](const std::vector<Variant>&) {
                                         return std::vector<Variant>{Variant::FromAnsi("x")};
                                     }};
        session.queries[kNames] = {
            {{kPrenomUpper, ntInteger, 4},
             {"\xC3\x89", ntInteger, 4},
             {"\xC3\xA9", ntInteger, 4},
             {"\xC4\x8A", ntInteger, 4},
             {"\xC4\x9A", ntInteger, 4}},
            {{Variant::FromInteger(1), Variant::FromInteger(2), Variant::FromInteger(3),
              Variant::FromInteger(4), Variant::FromInteger(5)}}};
        session.Open();
    }

    FakeSession session;
    FakeSQL sql{&session};
};

TEST(TextEncodingTest, TheEncodingIsTheOpenConnectionsAndErrorsKeepTheirs) {
    FakeSession session;
    session.connectionEncoding = TextEncoding::Utf8;
    EXPECT_EQ(session.TextEncoding(), TextEncoding::Ansi) << "before any connection";
    session.SetOEMConvert(true);
    EXPECT_TRUE(session.ConvertsOem());
    session.Open();
    EXPECT_EQ(session.TextEncoding(), TextEncoding::Utf8);
    EXPECT_FALSE(session.ConvertsOem()) << "OEMConvert does not apply to UTF-8 text";
    std::string text = "caf\xC3\xA9";
    session.ConvertOem(text, true);
    EXPECT_EQ(text, "caf\xC3\xA9");

    // An error made on the UTF-8 connection stays UTF-8 when it has ended.
    session.FailNext("commit", -193);
    session.Commit();
    EXPECT_EQ(session.LastErrorEncoding(), TextEncoding::Utf8);
    session.SaveError();
    session.Close();
    EXPECT_EQ(session.TextEncoding(), TextEncoding::Ansi);
    EXPECT_EQ(session.LastErrorEncoding(), TextEncoding::Utf8);
    EXPECT_EQ(session.SavedErrorEncoding(), TextEncoding::Utf8);
    try {
        session.RestoreError(true);
        ADD_FAILURE() << "a saved error raises";
    } catch (const EVarnelException& error) {
        EXPECT_EQ(error.TextEncoding(), TextEncoding::Utf8);
    }
    // What the session raises itself now is ANSI text, like the session.
    try {
        session.RaiseError<EVarnelException>("own", 0);
    } catch (const EVarnelException& error) {
        EXPECT_EQ(error.TextEncoding(), TextEncoding::Ansi);
        EXPECT_EQ(session.LastErrorEncoding(), TextEncoding::Ansi);
    }
}

// A wide host value goes to the database in the session's encoding, and its
// length in bytes decides whether it binds as a string or a memo.
TEST(TextEncodingTest, HostValuesTakeTheSessionsEncodingAndItsByteLengths) {
    struct Case {
        TextEncoding encoding;
        std::u16string value;
        std::string bytes;
        std::uint8_t bindsAs;
    };
    // The sun is three bytes in UTF-8 and "?" in the ANSI code page; a string
    // variable holds 31 bytes.
    const auto suns = [](std::size_t count, const std::string& each) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += each;
        }
        return text;
    };
    const Case cases[] = {
        {TextEncoding::Utf8, u"caf\u00E9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80", ntString},
        {TextEncoding::Ansi, u"caf\u00E9", "caf\xE9", ntString},
        {TextEncoding::Utf8, std::u16string(10, u'\u65E5'), suns(10, "\xE6\x97\xA5"), ntString},
        {TextEncoding::Utf8, std::u16string(11, u'\u65E5'), suns(11, "\xE6\x97\xA5"), ntMemo},
        {TextEncoding::Ansi, std::u16string(11, u'\u65E5'), suns(11, "?"), ntString},
    };
    for (const Case& c : cases) {
        Utf8Database db(c.encoding);
        ASSERT_TRUE(db.sql.Execute(kCall, std::vector<Variant>{Variant::FromWide(c.value)}));
        ASSERT_EQ(db.sql.executedInputs.size(), 1u);
        EXPECT_EQ(TVarnelSQL::VariantToString(db.sql.executedInputs[0]), c.bytes);
        EXPECT_EQ(db.sql.InVarDefs().Items(0)->FieldType, c.bindsAs) << c.bytes.size() << " bytes";
    }
}

// UTF-8 cannot hold a lone surrogate: the value is refused with a reason and
// nothing reaches the database, where an ANSI session sends "?" as ever.
TEST(TextEncodingTest, AnUnpairedSurrogateIsRefusedOnUtf8Sessions) {
    Utf8Database db;
    const std::u16string lone = {u'a', u'b', char16_t{0xD83D}, u'c'};
    const std::string expected =
        "The text holds an unpaired surrogate (U+D83D at character 3), which a UTF-8 session "
        "cannot store";
    try {
        db.sql.Execute(kCall, std::vector<Variant>{Variant::FromWide(lone)});
        ADD_FAILURE() << "the value was taken";
    } catch (const EVarnelException& error) {
        EXPECT_EQ(error.Message(), expected);
        EXPECT_EQ(error.ErrorCode(), 0);
    }
    EXPECT_EQ(db.sql.LastError(), expected);
    EXPECT_EQ(db.session.CountOf("execute"), 0);
    EXPECT_THROW(db.sql.FieldValues(Variant::FromWide(lone)), EVarnelException);

    Utf8Database ansi(TextEncoding::Ansi);
    ASSERT_TRUE(ansi.sql.Execute(kCall, std::vector<Variant>{Variant::FromWide(lone)}));
    EXPECT_EQ(TVarnelSQL::VariantToString(ansi.sql.executedInputs.at(0)), "ab?c");
}

// Names on a UTF-8 session compare by its case rules (Utf8Text.h): letters
// with their partners, other characters exactly; a name that equals an
// earlier one by those rules is made unique.
TEST(TextEncodingTest, FieldNamesFollowTheCaseRulesOfTheirEncoding) {
    Utf8Database db;
    ASSERT_TRUE(db.sql.OpenRead(kNames, {}));
    const std::vector<std::string> names = {kPrenomUpper, "\xC3\x89", "\xC3\xA9_1", "\xC4\x8A",
                                            "\xC4\x9A"};
    ASSERT_EQ(db.sql.GetFieldCount(), 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(db.sql.GetFieldName(i), names[static_cast<std::size_t>(i)]);
    }
    struct Key {
        Variant key;
        std::int32_t value;
    };
    const Key keys[] = {
        {Variant::FromWide(u"pr\u00E9nom"), 1}, {Variant::FromAnsi(kPrenom), 1},
        {Variant::FromWide(u"\u00E9"), 2},      {Variant::FromWide(u"\u00C9_1"), 3},
        {Variant::FromWide(u"\u010B"), 4},      {Variant::FromWide(u"\u011A"), 5},
    };
    for (const Key& k : keys) {
        EXPECT_EQ(db.sql.FieldValues(k.key), Variant::FromInteger(k.value))
            << TVarnelSQL::VariantToString(k.key);
    }
    EXPECT_TRUE(db.sql.FindField("pr\xC3\xA9NOM"));
    try {
        db.sql.FieldValues(Variant::FromWide(u"\u65E5"));
        ADD_FAILURE() << "an unknown name was found";
    } catch (const EVarnelException& error) {
        EXPECT_EQ(error.Message(), "Field \"\xE6\x97\xA5\" not found");
        EXPECT_EQ(error.TextEncoding(), TextEncoding::Utf8);
    }
}

TEST(TextEncodingTest, StatementTextsSkipTheOemStepOnUtf8Sessions) {
    Utf8Database db;
    const std::string text = "select 'caf\xC3\xA9'";
    db.session.queries[text] = {{{"A", ntInteger, 4}}, {{Variant::FromInteger(1)}}};
    db.session.SetOEMConvert(true);
    ASSERT_TRUE(db.sql.OpenRead(text, {}));
    EXPECT_EQ(db.sql.OpenSQL(), text);
}

} // namespace
} // namespace qel::test
