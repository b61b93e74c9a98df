#include "qelsql/ResultFormat.h"

#include <gtest/gtest.h>

namespace qelsql {
namespace {

ResultTable Sample() {
    return {{{"id", true}, {"name", false}, {"note", false}},
            {{"1", "Smith", std::nullopt}, {"12", "O'Neil, \"Pat\"", "two\nlines"}}};
}

TEST(ResultFormatTest, AlignsColumnsAndShowsNull) {
    EXPECT_EQ(FormatTable(Sample(), {}), "id | name          | note\n"
                                         "---+---------------+-----------\n"
                                         " 1 | Smith         | NULL\n"
                                         "12 | O'Neil, \"Pat\" | two\\nlines\n"
                                         "(2 rows)\n");
    EXPECT_EQ(FormatTable({{{"n", true}}, {}}, {}), "n\n-\n(0 rows)\n");
}

TEST(ResultFormatTest, CutsLongValuesByCharacters) {
    const ResultTable table{{{"t", false}}, {{"abcdefghij"}, {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"}}};
    EXPECT_EQ(FormatTable(table, {6, true}),
              "t\n------\nabc...\n\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\n(2 rows)\n");
    EXPECT_EQ(FormatTable(table, {0, true}),
              "t\n----------\nabcdefghij\n\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\n(2 rows)\n");
}

TEST(ResultFormatTest, WritesCsvAfterRfc4180) {
    ResultTable table = Sample();
    table.rows.push_back({"3", "", "x"});
    EXPECT_EQ(FormatCsv(table), "id,name,note\r\n"
                                "1,Smith,\r\n"
                                "12,\"O'Neil, \"\"Pat\"\"\",\"two\nlines\"\r\n"
                                "3,\"\",x\r\n");
}

} // namespace
} // namespace qelsql
