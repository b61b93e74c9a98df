#include "core/QelBase.h"
#include "core/tests/FakeDriver.h"

#include <gtest/gtest.h>
#include <memory>

namespace qel::test {
namespace {

std::vector<std::uint8_t> Contents(const TVarnelBlobStream& stream) {
    return std::vector<std::uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

void Write(TVarnelBlobStream& stream, std::vector<std::uint8_t> bytes) {
    stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

TEST(BlobStreamTest, SequentialWritesAppendAndSeekFromTheEndAsksLoadData) {
    FakeBlobStream stream("NOTE");
    EXPECT_EQ(stream.Memory(), nullptr);
    EXPECT_EQ(stream.Seek(0, soFromEnd), 0); // not Modified: no data of its own
    EXPECT_EQ(stream.Seek(0, soFromBeginning), 0);

    Write(stream, {1, 2, 3, 4, 5});
    Write(stream, {6, 7, 8});
    EXPECT_EQ(stream.Size(), 8);
    EXPECT_EQ(stream.Position(), 8);
    EXPECT_TRUE(stream.Modified());
    EXPECT_EQ(Contents(stream), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    EXPECT_EQ(stream.Seek(0, soFromEnd), 8);
    EXPECT_EQ(stream.Seek(-3, soFromEnd), 5);
    EXPECT_EQ(stream.Seek(-2, soFromCurrent), 3);
    EXPECT_EQ(stream.Seek(100, 7), 3); // an unknown origin moves nothing
    EXPECT_EQ(stream.GetSize(), 8);
    EXPECT_EQ(stream.GetPosition(), 3);

    std::uint8_t buffer[4] = {};
    stream.ReadBuffer(buffer, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4),
              (std::vector<std::uint8_t>{4, 5, 6, 7}));

    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_FALSE(stream.Modified());
    EXPECT_EQ(stream.Memory(), nullptr);
    EXPECT_EQ(stream.Seek(0, soFromEnd), 0);
}

// Writing anywhere but the end grows the data to Position + Count when that
// is larger and never writes outside it; reading past the end reads nothing.
TEST(BlobStreamTest, WritesAndReadsAwayFromTheEndStayInsideTheData) {
    const struct {
        const char* what;
        std::int32_t seekTo;
        std::vector<std::uint8_t> write;
        std::int32_t written;
        std::vector<std::uint8_t> contents;
        std::int32_t position;
    } cases[] = {
        {"inside the data", 1, {9, 9}, 2, {1, 9, 9, 4}, 3},
        {"across the end", 3, {9, 9, 9}, 3, {1, 2, 3, 9, 9, 9}, 6},
        {"past the end, leaving a gap of zeros", 6, {9}, 1, {1, 2, 3, 4, 0, 0, 9}, 7},
        {"before the start", -2, {9}, 0, {1, 2, 3, 4}, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBlobStream stream("PIC");
        Write(stream, {1, 2, 3, 4});
        stream.Seek(c.seekTo, soFromBeginning);
        EXPECT_EQ(stream.Write(c.write.data(), static_cast<std::int32_t>(c.write.size())),
                  c.written);
        EXPECT_EQ(Contents(stream), c.contents);
        EXPECT_EQ(stream.Position(), c.position);
    }

    FakeBlobStream stream("PIC");
    Write(stream, {1, 2, 3, 4});
    std::uint8_t buffer[8] = {};
    for (const std::int32_t position : {4, 10, -1}) {
        stream.SetPosition(position);
        EXPECT_EQ(stream.Read(buffer, 8), 0) << position;
        EXPECT_THROW(stream.ReadBuffer(buffer, 1), EReadError) << position;
    }
    stream.SetPosition(2);
    EXPECT_EQ(stream.Read(buffer, 8), 2);
    EXPECT_EQ(stream.Position(), 4);

    // A write that cannot be made is a short write for WriteBuffer.
    stream.SetPosition(-1);
    EXPECT_THROW(Write(stream, {1}), EWriteError);
    EXPECT_EQ(stream.Size(), 4);
    EXPECT_EQ(stream.Write(buffer, -1), 0);
}

TEST(BlobManagerTest, StreamsAreRegisteredFoundByNameAndOwnedByTheManager) {
    FakeSession session;
    session.queries["select"] = {{{"ID", ntInteger, 4}, {"NOTE", ntMemo, 0}}, {}};
    FakeSQL sql(&session);
    ASSERT_TRUE(sql.PrepareOpen("select"));
    TVarnelBlobManager& manager = sql.BlobManager();
    EXPECT_EQ(manager.SQL(), &sql);
    ASSERT_EQ(manager.Count(), 1);

    TVarnelBlobStream& note = manager.StreamByName("note");
    EXPECT_EQ(note.FieldName(), "NOTE");
    EXPECT_EQ(note.Manager(), &manager);
    EXPECT_EQ(note.FieldNo(), 1);
    try {
        manager.StreamByName("ID");
        ADD_FAILURE() << "an ordinary column has a stream";
    } catch (const EVarnelException& e) {
        EXPECT_STREQ(e.what(), "Field \"ID\" is not a blob");
        EXPECT_EQ(session.LastError(), e.what());
    }

    TVarnelBlobStream& spare = manager.Create<FakeBlobStream>("SPARE");
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_EQ(spare.FieldNo(), -1); // no such column
    Write(note, {1, 2});
    Write(spare, {3});
    manager.Reset();
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_FALSE(note.Modified());
    EXPECT_EQ(spare.Size(), 0);

    std::unique_ptr<TVarnelBlobStream> removed = manager.Remove(spare);
    ASSERT_EQ(removed.get(), &spare);
    EXPECT_EQ(removed->Manager(), nullptr);
    EXPECT_EQ(removed->FieldNo(), -1);
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.Remove(*removed), nullptr);
    TVarnelBlobStream& readded = manager.Add(std::move(removed));
    EXPECT_EQ(readded.Manager(), &manager);
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_THROW(manager.Add(nullptr), std::invalid_argument);

    manager.Clear();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_THROW(manager.StreamByName("NOTE"), EVarnelException);
}

} // namespace
} // namespace qel::test
