// Build tool: rewrites a compiled type library (MSFT format) so that its types appear in a given
// order. widl places a type where it is first referenced, so an enumeration used by an interface
// always precedes it; clients that walk the library by index expect the published order instead.
//
//   qel-typelib-reorder INPUT.tlb OUTPUT.tlb TYPE...
//
// TYPE lists every type of the library exactly once, in the wanted order. The tool moves the type
// records and their member data, and renumbers every reference to a type inside the file: type
// descriptions, implemented-interface lists, base interfaces, and the GUID and name tables.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Layout of the MSFT format as widl writes it (all fields little-endian 32-bit integers).
constexpr std::uint32_t msftMagic = 0x5446534d;
// The table of type offsets starts right after these bytes, or one integer later when the header
// flags contain varFlagHelpStringDll.
constexpr std::size_t headerSize = 0x54;
constexpr std::size_t headerVarFlags = 0x14;
constexpr std::size_t headerTypeCount = 0x20;
constexpr std::int32_t varFlagHelpStringDll = 0x100;
constexpr std::size_t segmentCount = 15;
constexpr std::size_t segmentEntrySize = 16;
// Values are positions in the segment directory, so they index segments_ directly and must not be
// renumbered.
enum Segment : std::size_t {
    TypeInfoSegment = 0,
    ReferenceSegment = 3,
    GuidSegment = 5,
    NameSegment = 7,
    TypeDescSegment = 9,
};

constexpr std::size_t typeRecordSize = 0x64;
constexpr std::size_t typeKindField = 0x00; // low nibble: TYPEKIND; high word: index
constexpr std::size_t memOffsetField = 0x04;
constexpr std::size_t elementCountField = 0x18; // high word: variables, low word: functions
constexpr std::size_t guidOffsetField = 0x2c;
constexpr std::size_t nameOffsetField = 0x34;
constexpr std::size_t baseTypeField = 0x54;

constexpr std::int32_t typeKindInterface = 3;
constexpr std::int32_t typeKindDispatch = 4;
constexpr std::int32_t vtUserDefined = 29;

constexpr std::size_t guidEntrySize = 24;
constexpr std::size_t guidHrefField = 16;
constexpr std::size_t referenceRecordSize = 16;
constexpr std::size_t typeDescSize = 8;
constexpr std::size_t nameIntroSize = 12;
constexpr std::size_t memberIndexEntrySize = 12; // id, name and offset per member

// Holds the file image and reads or writes integers at byte offsets. Accessors that take an offset
// run it through check first, so a bad offset found in the input ends in an exception instead of a
// stray memory access.
class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}

    std::int32_t get(std::size_t at) const {
        check(at, 4);
        std::uint32_t v = 0;
        // Starts with the highest byte, so the result does not depend on the byte order of the
        // host: the bytes 4d 53 46 54 give 0x5446534d, the value of msftMagic.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | data_[at + static_cast<std::size_t>(i)];
        return static_cast<std::int32_t>(v);
    }
    void set(std::size_t at, std::int32_t value) {
        check(at, 4);
        auto v = static_cast<std::uint32_t>(value);
        for (std::size_t i = 0; i < 4; ++i, v >>= 8)
            data_[at + i] = static_cast<unsigned char>(v & 0xff);
    }
    std::string text(std::size_t at, std::size_t length) const {
        check(at, length);
        return std::string(data_.begin() + static_cast<std::ptrdiff_t>(at),
                           data_.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    std::vector<unsigned char> slice(std::size_t at, std::size_t length) const {
        check(at, length);
        return {data_.begin() + static_cast<std::ptrdiff_t>(at),
                data_.begin() + static_cast<std::ptrdiff_t>(at + length)};
    }
    void replace(std::size_t at, const std::vector<unsigned char>& bytes) {
        check(at, bytes.size());
        std::memcpy(data_.data() + at, bytes.data(), bytes.size());
    }
    std::size_t size() const { return data_.size(); }
    const std::vector<unsigned char>& data() const { return data_; }

private:
    void check(std::size_t at, std::size_t length) const {
        // Subtracts instead of computing at + length, which could wrap around for a huge length.
        // With 100 bytes of data, offset 98 and length 4 fail because only 2 bytes remain.
        if (at > data_.size() || length > data_.size() - at)
            throw std::runtime_error("the file is truncated or damaged (offset " +
                                     std::to_string(at) + " is outside it)");
    }
    std::vector<unsigned char> data_;
};

struct SegmentRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Parses the header and directory once in the constructor and keeps the input image unchanged
// afterwards; reordered builds its result in a separate copy.
class TypeLibrary {
public:
    explicit TypeLibrary(Bytes bytes) : bytes_(std::move(bytes)) {
        if (static_cast<std::uint32_t>(bytes_.get(0)) != msftMagic)
            throw std::runtime_error("not a type library in MSFT format");
        typeCount_ = static_cast<std::size_t>(bytes_.get(headerTypeCount));
        std::size_t offsetsTable = headerSize;
        // With this flag set the header carries one more integer, which moves the offsets table
        // and everything located from it by 4 bytes.
        if (bytes_.get(headerVarFlags) & varFlagHelpStringDll)
            offsetsTable += 4;
        // Requires the offsets 0, 100, 200 and so on, meaning that records lie back to back in
        // index order. recordAt depends on this, and it also lets the table stay as it is in the
        // output, since records are all the same size.
        for (std::size_t i = 0; i < typeCount_; ++i)
            if (bytes_.get(offsetsTable + 4 * i) != static_cast<std::int32_t>(i * typeRecordSize))
                throw std::runtime_error("unexpected layout of the type table");
        // The directory follows the offsets table directly: three types without the extra integer
        // put it at 84 + 12 = 96.
        const std::size_t directory = offsetsTable + 4 * typeCount_;
        for (std::size_t s = 0; s < segmentCount; ++s) {
            const std::int32_t offset = bytes_.get(directory + s * segmentEntrySize);
            const std::int32_t length = bytes_.get(directory + s * segmentEntrySize + 4);
            // An entry with a negative offset or no length leaves its range at zero length, so
            // forEachEntry visits nothing for it.
            if (offset >= 0 && length > 0)
                segments_[s] = {static_cast<std::size_t>(offset), static_cast<std::size_t>(length)};
        }
        if (segments_[TypeInfoSegment].length != typeCount_ * typeRecordSize)
            throw std::runtime_error("the type table does not match the number of types");
    }

    std::size_t typeCount() const { return typeCount_; }

    std::string typeName(std::size_t index) const {
        // The name offset in a record is relative to the name segment. The low byte of the entry's
        // third integer is the text length, and the text starts after the 12-byte intro.
        const std::size_t name =
            segments_[NameSegment].offset + static_cast<std::size_t>(field(index, nameOffsetField));
        return bytes_.text(name + nameIntroSize,
                           static_cast<std::size_t>(bytes_.get(name + 8) & 0xff));
    }

    // newOrder[i] is the current index of the type that is to become type i.
    Bytes reordered(const std::vector<std::size_t>& newOrder) const {
        // Inverse of newOrder, stored as byte offsets into the type table. An order of {2, 0, 1}
        // gives newHref[2] = 0, newHref[0] = 100 and newHref[1] = 200, so a reference holding 0
        // becomes 100. newOrder must contain each index below typeCount_ exactly once.
        std::vector<std::int32_t> newHref(typeCount_);
        for (std::size_t i = 0; i < typeCount_; ++i)
            newHref[newOrder[i]] = static_cast<std::int32_t>(i * typeRecordSize);
        // Values that do not point at a record of this library, such as -1, pass through
        // unchanged.
        const auto remap = [&](std::int32_t href) {
            return isLocalHref(href) ? newHref[static_cast<std::size_t>(href) / typeRecordSize]
                                     : href;
        };

        // Reads below come from bytes_ and writes go to out. Working in a single buffer would
        // overwrite records that are still to be moved, and could remap a reference twice.
        Bytes out = bytes_;
        const auto dataBlocks = memberDataBlocks();
        // Running write position for member data, starting where the lowest block starts in the
        // input.
        std::size_t dataAt = dataBlocks.empty() ? bytes_.size() : dataBlocks.begin()->first;
        for (std::size_t i = 0; i < typeCount_; ++i) {
            const std::size_t from = newOrder[i];
            std::vector<unsigned char> record = bytes_.slice(recordAt(from), typeRecordSize);
            const std::size_t to = recordAt(i);
            out.replace(to, record);
            const std::int32_t kind = field(from, typeKindField);
            // Keeps the kind and flags in the low word and puts the new index in the high word:
            // 0x00020023 moved to position 1 becomes 0x00010023.
            out.set(to + typeKindField, (kind & 0xffff) | static_cast<std::int32_t>(i << 16));
            // Only for these two kinds is the field treated as a reference to a type. In other
            // kinds the copied value stays, since a plain number that happens to be a multiple of
            // 100 would be altered by remap.
            if ((kind & 0xf) == typeKindInterface || (kind & 0xf) == typeKindDispatch)
                out.set(to + baseTypeField, remap(field(from, baseTypeField)));
            // Member data follows the segments in type order, as widl lays it out.
            out.set(to + memOffsetField, static_cast<std::int32_t>(dataAt));
            if (const auto block = dataBlocks.find(memOffset(from)); block != dataBlocks.end()) {
                out.replace(dataAt, bytes_.slice(block->first, block->second));
                dataAt += block->second;
            }
            const std::size_t guid = segments_[GuidSegment].offset +
                                     static_cast<std::size_t>(field(from, guidOffsetField));
            out.set(guid + guidHrefField, newHref[from]);
        }

        // The first integer of each reference record is the type it refers to; the rest of the
        // record is left alone.
        forEachEntry(ReferenceSegment, referenceRecordSize,
                     [&](std::size_t at) { out.set(at, remap(bytes_.get(at))); });
        forEachEntry(TypeDescSegment, typeDescSize, [&](std::size_t at) {
            // The second integer is a type reference only when the low word says user-defined. For
            // other descriptions it means something else and must not be remapped.
            if ((bytes_.get(at) & 0xffff) == vtUserDefined)
                out.set(at + 4, remap(bytes_.get(at + 4)));
        });
        // Name entries vary in length, so this walk cannot use forEachEntry.
        const SegmentRange names = segments_[NameSegment];
        for (std::size_t at = names.offset; at < names.offset + names.length;) {
            out.set(at, remap(bytes_.get(at)));
            const auto length = static_cast<std::size_t>(bytes_.get(at + 8) & 0xff);
            // Text is padded to a multiple of 4: a 5-character name takes 8 bytes, and the next
            // entry starts 12 + 8 = 20 bytes on.
            at += nameIntroSize + ((length + 3) & ~std::size_t{3});
        }
        return out;
    }

private:
    std::size_t recordAt(std::size_t index) const {
        return segments_[TypeInfoSegment].offset + index * typeRecordSize;
    }
    std::int32_t field(std::size_t index, std::size_t offset) const {
        return bytes_.get(recordAt(index) + offset);
    }
    // Unlike the name and GUID offsets, this one counts from the start of the file.
    std::size_t memOffset(std::size_t index) const {
        return static_cast<std::size_t>(field(index, memOffsetField));
    }
    bool isLocalHref(std::int32_t href) const {
        // With three types, 0, 100 and 200 are local, while 201 and 300 are not.
        return href >= 0 && static_cast<std::size_t>(href) % typeRecordSize == 0 &&
               static_cast<std::size_t>(href) < typeCount_ * typeRecordSize;
    }

    // Start and length of each type's member data; they must tile the end of the file.
    std::map<std::size_t, std::size_t> memberDataBlocks() const {
        std::map<std::size_t, std::size_t> blocks;
        for (std::size_t i = 0; i < typeCount_; ++i) {
            // Unsigned, so that the shift below brings in zeros even when the top bit is set. A
            // value of 0x00020003 means 3 functions and 2 variables, 5 members in all.
            const auto elements = static_cast<std::uint32_t>(field(i, elementCountField));
            const std::size_t members = (elements & 0xffff) + (elements >> 16);
            if (members == 0)
                continue;
            const std::size_t at = memOffset(i);
            const auto recordBytes = static_cast<std::size_t>(bytes_.get(at));
            // A block is a 4-byte size, the member records of that size, then 12 bytes per member:
            // 5 members with 120 bytes of records take 4 + 120 + 60 = 184 bytes.
            blocks[at] = 4 + recordBytes + members * memberIndexEntrySize;
        }
        std::size_t expected = blocks.empty() ? bytes_.size() : blocks.begin()->first;
        // The map is sorted by offset, so one pass finds both gaps and overlaps.
        for (const auto& [at, length] : blocks) {
            if (at != expected)
                throw std::runtime_error("unexpected layout of the member data");
            expected = at + length;
        }
        // With no blocks, expected already equals the file size and this test passes.
        if (expected != bytes_.size())
            throw std::runtime_error("unexpected data after the member data");
        return blocks;
    }

    // Passes visit the absolute file offset of each fixed-size entry. A length that is not a whole
    // number of entries is rejected before the first visit, so no partial entry is touched.
    template <class Visit>
    void forEachEntry(Segment segment, std::size_t entrySize, Visit visit) const {
        const SegmentRange range = segments_[segment];
        if (range.length % entrySize != 0)
            throw std::runtime_error("unexpected size of a table in the type library");
        for (std::size_t at = range.offset; at < range.offset + range.length; at += entrySize)
            visit(at);
    }

    Bytes bytes_;
    std::size_t typeCount_ = 0;
    SegmentRange segments_[segmentCount];
};

// Turns the wanted names into the form reordered takes: position i holds the current index of the
// type that goes there. If A is 0 and B is 1, asking for B A yields {1, 0}. Names must match
// exactly, including case.
std::vector<std::size_t> orderByName(const TypeLibrary& library,
                                     const std::vector<std::string>& wanted) {
    std::map<std::string, std::size_t> indexByName;
    for (std::size_t i = 0; i < library.typeCount(); ++i)
        indexByName.emplace(library.typeName(i), i);

    std::vector<std::size_t> order;
    std::map<std::string, bool> listed;
    for (const std::string& name : wanted) {
        const auto found = indexByName.find(name);
        if (found == indexByName.end())
            throw std::runtime_error("the library has no type named " + name);
        // Looking up a name for the first time inserts it as false, so only a repeated name
        // throws.
        if (listed[name])
            throw std::runtime_error("type " + name + " is listed twice");
        listed[name] = true;
        order.push_back(found->second);
    }
    // Gathers all the names left out, so that a single run reports the whole list.
    std::string missing;
    for (const auto& [name, index] : indexByName)
        if (!listed[name])
            missing += " " + name;
    if (!missing.empty())
        throw std::runtime_error("the order does not place these types:" + missing);
    return order;
}

Bytes readFile(const std::string& path) {
    // Binary mode keeps the bytes as they are; newline translation on some platforms would shift
    // the offsets.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // An empty file gives an empty image, which the TypeLibrary constructor then rejects on its
    // first read.
    return Bytes({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data().data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    // At least one type name is required besides the two paths. Usage errors exit with 2, failures
    // during processing with 1.
    if (argc < 4) {
        std::cerr << "usage: qel-typelib-reorder INPUT.tlb OUTPUT.tlb TYPE...\n";
        return 2;
    }
    const std::string input = argv[1];
    try {
        const TypeLibrary library(readFile(input));
        const std::vector<std::string> wanted(argv + 3, argv + argc);
        // The arguments are evaluated before writeFile opens its target, so a rejected library or
        // order leaves an existing output file untouched. Input and output may also be the same
        // path, because the input has been read and closed by then.
        writeFile(argv[2], library.reordered(orderByName(library, wanted)));
    } catch (const std::exception& e) {
        std::cerr << "qel-typelib-reorder: " << input << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
