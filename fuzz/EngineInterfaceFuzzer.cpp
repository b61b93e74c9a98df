// The engine's C interface driven with random descriptors: statements of a
// fixed set prepared, described, executed, opened and fetched from with
// descriptors of random types, lengths, counts, indicators and contents.
// Every data area is a separate allocation of exactly the size the interface
// gives it, so AddressSanitizer sees any access outside it. Whatever the
// descriptors hold, a call ends with a status, and an error has a message.
//
// The library is loaded by file name and bound by name, as every client does;
// each input runs on one connection and is rolled back at its end.
#include "FuzzInput.h"
#include "dblib/dblib.h"
#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using qel::fuzz::FuzzInput;

// One function pointer per entry point. The same lists generate the fields here and the lookups in
// Engine, so an entry point added to a list is both declared and bound.
struct Api {
// The entry db_init, for example, becomes "db_init_fn db_init = nullptr;".
#define FUZZ_API_FIELD(name, result, parameters) name##_fn name = nullptr;
    DBLIB_SESSION_ENTRY_POINTS(FUZZ_API_FIELD)
    DBLIB_DESCRIPTOR_ENTRY_POINTS(FUZZ_API_FIELD)
    DBLIB_STATEMENT_ENTRY_POINTS(FUZZ_API_FIELD)
#undef FUZZ_API_FIELD
};

// Prepare, execute, describe, open and drop must all pass the same module name along with the
// statement number.
const char* const kModule = "FZ";

// The input picks a statement by index, so adding, removing or reordering entries can change what
// a saved input does.
const char* const kStatements[] = {
    "SELECT id, i, d, v, dt, ts, n, lb, lv, s, big, bt FROM t",
    "SELECT * FROM t WHERE id > ? AND v <> ?",
    "INSERT INTO t (i, d, v, dt, ts, n, lb, lv, s, big, bt) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
    "UPDATE t SET v = ?, lb = ?, n = ? WHERE id = ?",
    "DELETE FROM t WHERE id = ?",
    "CALL scale(?, ?, ?)",
    "CALL listed(?)",
    "SELECT ?, ? + 1, CAST(? AS VARCHAR(10)), ? || 'x'",
    "SET fv = ?",
    "SELECT fv, id, v FROM t",
    "SELECT lb, lv FROM t ORDER BY id",
    "SELECT COUNT(*), SUM(d), MAX(v), MIN(dt) FROM t GROUP BY bt",
    "SELECT id, v, n, ts FROM t ORDER BY id FOR UPDATE",
    "SELECT id FROM t WHERE id = 0",
};
constexpr std::size_t kStatementCount = sizeof(kStatements) / sizeof(kStatements[0]);

// Runs once, in this order, when the Engine is built. Row 2 is NULL in all but its id, row 3 holds
// extremes, and row 4 has long values: 3000 random bytes give 6000 hex digits, cut to 5000. Row
// 1's big is 2^53 + 1, which a double cannot hold exactly. The final COMMIT makes this the state
// each input's rollback returns to.
const char* const kSetup[] = {
    "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, d DOUBLE, v VARCHAR(40), dt DATE, "
    "ts TIMESTAMP, n NUMERIC(10,2), lb LONG BINARY, lv LONG VARCHAR, s SMALLINT, big BIGINT, bt "
    "BIT)",
    "INSERT INTO t VALUES (1, 7, 2.5, 'seven', '2001-02-03', '2001-02-03 04:05:06.789', 12.34, "
    "X'00FF10', 'long text', -3, 9007199254740993, 1)",
    "INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
    "INSERT INTO t VALUES (3, -2147483648, -1e300, '', '9999-12-31', '1900-01-01 00:00:00', "
    "-99999999.99, X'', '', 32767, -9223372036854775808, 0)",
    "INSERT INTO t (id, v, lb, lv) VALUES (4, 'four', randomblob(5000), "
    "substr(hex(randomblob(3000)), 1, 5000))",
    "CREATE PROCEDURE scale (IN factor INTEGER, OUT doubled INTEGER, INOUT total NUMERIC(10,2)) "
    "BEGIN SET doubled = factor * 2; SET total = total + factor; "
    "SELECT id, v FROM t WHERE id <= factor ORDER BY id; END",
    "CREATE PROCEDURE listed (IN k INTEGER) RESULT (id INTEGER, v VARCHAR(40)) "
    "BEGIN SELECT id, v FROM t WHERE id > k; END",
    "CREATE VARIABLE fv INTEGER",
    "COMMIT",
};

// Fill takes a byte below 240 modulo these 22 types, so the first twenty come up 11 times in 240
// and the last two 10 times.
const std::int16_t kTypes[] = {
    DBL_TYPE_DATE,      DBL_TYPE_TIME,    DBL_TYPE_DATETIME,    DBL_TYPE_TIMESTAMP,
    DBL_TYPE_VARCHAR,   DBL_TYPE_FIXCHAR, DBL_TYPE_LONGVARCHAR, DBL_TYPE_STRING,
    DBL_TYPE_DOUBLE,    DBL_TYPE_FLOAT,   DBL_TYPE_DECIMAL,     DBL_TYPE_INT,
    DBL_TYPE_SMALLINT,  DBL_TYPE_BINARY,  DBL_TYPE_LONGBINARY,  DBL_TYPE_VARIABLE,
    DBL_TYPE_TINYINT,   DBL_TYPE_BIGINT,  DBL_TYPE_UNSINT,      DBL_TYPE_UNSSMALLINT,
    DBL_TYPE_UNSBIGINT, DBL_TYPE_BIT,
};
constexpr std::size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

// Fifteen lengths divide 240 evenly, so each has the same chance. Zero is among them and can leave
// a variable with no data area.
const std::uint16_t kLengths[] = {0, 1, 2, 3, 4, 8, 11, 12, 13, 14, 20, 40, 100, 0x0A0C, 4000};

// Whether Fill must end the area with a zero byte. The mask removes the nullable flag, so both
// forms of a type give the same answer.
bool IsZeroTerminated(std::int16_t sqltype) {
    switch (sqltype & DBL_TYPE_MASK) {
    case DBL_TYPE_STRING:
    case DBL_TYPE_DATE:
    case DBL_TYPE_TIME:
    case DBL_TYPE_TIMESTAMP:
    case DBL_TYPE_VARIABLE:
        return true;
    default:
        return false;
    }
}

// Holds the loaded library, the one connection and its communication area, shared by all inputs in
// the process. A failure in the constructor aborts, since no input could then be judged.
class Engine {
public:
    Engine() {
        const char* const path = DBLIB_FUZZ_LIBRARY;
        library_ = qel::platform::LoadSharedLibrary(path);
        if (library_ == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", path,
                         qel::platform::LastErrorText().c_str());
            std::abort();
        }
// The field's own name, as a string, is the name looked up in the library, so the two cannot
// differ.
#define FUZZ_API_BIND(name, result, parameters)                                                    \
    api.name = reinterpret_cast<name##_fn>(qel::platform::FindEntryPoint(library_, #name));
        DBLIB_SESSION_ENTRY_POINTS(FUZZ_API_BIND)
        DBLIB_DESCRIPTOR_ENTRY_POINTS(FUZZ_API_BIND)
        DBLIB_STATEMENT_ENTRY_POINTS(FUZZ_API_BIND)
#undef FUZZ_API_BIND

        directory_ = std::filesystem::temp_directory_path() /
                     ("qel-fuzz-engine-" + std::to_string(std::random_device{}()));
        // The random number in the name keeps processes running at once apart. A directory left
        // over under the same name is emptied first, so set-up starts with no tables.
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        const std::string file = (directory_ / "fuzz.db").string();
        std::ofstream{file, std::ios::binary}; // an empty file is an empty database
        // The area must be initialised before the first call that reports in it; the destructor
        // undoes the two steps in reverse.
        api.db_init(&ca);
        api.db_string_connect(&ca, ("uid=dba;pwd=sql;dbf=" + file).c_str());
        Expect(ca.sqlcode == 0, "connect");
        for (const char* const sql : kSetup) {
            // Checked one by one, so a failure is reported with the statement that caused it.
            api.dbpp_execute_imm(&ca, sql, 0);
            Expect(ca.sqlcode == 0, sql);
        }
    }

    // Runs at process exit, because the Engine is a static. The connection ends before its
    // database file is removed, and the error_code overload keeps a failed removal from throwing
    // out of a destructor.
    ~Engine() {
        api.db_string_disconnect(&ca, nullptr);
        api.db_fini(&ca);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // A call's outcome: the area intact and an error that says what went wrong.
    void CheckOutcome() {
        // Seven characters are compared, five letters and two spaces, so the field needs no
        // terminator. A change here means that a call wrote over the start of the area.
        FUZZ_CHECK(std::string(ca.sqlcaid, 7) == "SQLCA  ");
        FUZZ_CHECK(ca.sqlerrml >= 0 && ca.sqlerrml <= DBL_SQLERRMC_SIZE);
        // Only negative codes are errors. Zero and positive codes, such as 100 for no row, need no
        // message.
        if (ca.sqlcode < 0) {
            char message[256] = {};
            api.sqlerror_message(&ca, message, sizeof(message));
            FUZZ_CHECK(message[0] != '\0');
        }
    }

    Api api;
    // Calls given this area report in it, so it must be read before the next such call replaces
    // the outcome.
    dbl_sqlca ca{};

private:
    // Must directly follow the call it judges, since it takes the message from ca as that call
    // left it.
    void Expect(bool ok, const char* what) {
        if (!ok) {
            char message[256] = {};
            api.sqlerror_message(&ca, message, sizeof(message));
            std::fprintf(stderr, "set-up failed at %s: %d %s\n", what, ca.sqlcode, message);
            std::abort();
        }
    }

    qel::platform::LibraryHandle library_ = nullptr;
    std::filesystem::path directory_;
};

// Built on the first input and kept for the later ones, so the library is loaded and the tables
// are created only once.
Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// A descriptor the library allocated, its variables pointing at data areas of
// their own, released at the end of its scope.
class RandomDescriptor {
public:
    // One byte sets the shape: a low half of zero means no descriptor, bit 0x10 means no
    // indicators, and bit 0x20 lets sqld pass the allocated count. Shape 0x31 with a count of 4,
    // for example, gives no indicators and an sqld of 4 to 6.
    RandomDescriptor(Engine& engine, FuzzInput& input) : engine_(engine) {
        const std::uint8_t shape = input.Byte();
        if (shape % 16 == 0) {
            return; // no descriptor at all
        }
        // From 0 to 8 variables, so the twelve-column SELECT always has more columns than the
        // descriptor has variables.
        const auto count = static_cast<std::uint32_t>(input.Below(9));
        // Kept as a member because Fill may write through sqlind only when indicators exist, and
        // the destructor must choose the matching free function.
        indicators_ = (shape & 0x10) == 0;
        descriptor_ =
            indicators_ ? engine.api.alloc_sqlda(count) : engine.api.alloc_sqlda_noind(count);
        // Holds for a count of 0 too: even an empty descriptor must be allocated.
        FUZZ_CHECK(descriptor_ != nullptr);
        FUZZ_CHECK(descriptor_->sqln == static_cast<std::int16_t>(count));
        // Now and then more variables in use than allocated, which the
        // library must bound.
        descriptor_->sqld = static_cast<std::int16_t>((shape & 0x20) != 0 ? count + input.Below(3)
                                                                          : input.Below(count + 1));
        // Sized by the allocated count, not by sqld, so the loop below stays inside sqlvar even
        // when sqld claims more.
        areas_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            Fill(descriptor_->sqlvar[i], areas_[i], input);
        }
    }
    ~RandomDescriptor() {
        // The areas are members and outlive this body, so the sqldata pointers are still valid
        // while the library frees the descriptor.
        if (descriptor_ != nullptr) {
            (indicators_ ? engine_.api.free_sqlda : engine_.api.free_sqlda_noind)(descriptor_);
        }
    }
    // A copy would free the same descriptor twice.
    RandomDescriptor(const RandomDescriptor&) = delete;
    RandomDescriptor& operator=(const RandomDescriptor&) = delete;

    dbl_sqlda* Get() const { return descriptor_; }

private:
    // Sets type, length, indicator, data and name from the input, in that order. Changing the
    // order of the reads changes the meaning of saved inputs.
    void Fill(dbl_sqlvar& variable, std::unique_ptr<char[]>& area, FuzzInput& input) {
        const std::uint8_t kind = input.Byte();
        // 240 of the 256 byte values choose a known type; the other 16 take any 16-bit number,
        // mostly to reach types the library must refuse.
        std::int16_t type = kind < 240 ? kTypes[kind % kTypeCount] : input.Take<std::int16_t>();
        type = static_cast<std::int16_t>(type | (input.Flag() ? DBL_TYPE_NULLABLE : 0));
        const std::uint8_t lengthChoice = input.Byte();
        // A free length is reduced to at most 8999, which also limits the allocation below: 65535
        // becomes 2535.
        const std::uint16_t length = lengthChoice < 240
                                         ? kLengths[lengthChoice % std::size(kLengths)]
                                         : input.Take<std::uint16_t>() % 9000;
        variable.sqltype = type;
        variable.sqllen = length;
        if (indicators_) {
            *variable.sqlind = static_cast<std::int16_t>(static_cast<int>(input.Below(4)) - 1);
        }
        std::size_t size = dbl_data_area_size(type, length);
        if (size == 0) {
            size = length; // a type the interface does not know: an area of sqllen bytes
        }
        // The byte is read only when size is not 0. A null area also leaves the variable's name as
        // the library allocated it.
        if (size == 0 || input.Byte() == 0xFF) {
            variable.sqldata = nullptr;
            return;
        }
        // The array starts zeroed, so whatever the input's text does not cover is zero. A text
        // longer than the area is cut to fit.
        area = std::make_unique<char[]>(size);
        const std::string bytes = input.Text();
        std::memcpy(area.get(), bytes.data(), std::min(size, bytes.size()));
        // The size is at least 1 here, so the last byte exists. Without the terminator, a library
        // reading the text would rightly run past the area, and the sanitizer would blame it for
        // the harness's own data.
        if (IsZeroTerminated(type)) {
            area[size - 1] = '\0'; // text areas hold a terminated text
        }
        variable.sqldata = area.get();
        const std::string name = input.Text();
        // The name is cut to the field's size, and the copy below uses the stored length, so it
        // stays within sqlname.data.
        variable.sqlname.length =
            static_cast<std::int16_t>(std::min<std::size_t>(name.size(), DBL_SQLNAME_SIZE));
        std::memcpy(variable.sqlname.data, name.data(),
                    static_cast<std::size_t>(variable.sqlname.length));
    }

    Engine& engine_;
    dbl_sqlda* descriptor_ = nullptr;
    bool indicators_ = true;
    // Element i owns the data of sqlvar[i], and is null where that variable has none.
    std::vector<std::unique_ptr<char[]>> areas_;
};

// With so few statements and cursors, steps chosen independently often meet the same one, as in a
// prepare, an open and then a fetch.
constexpr std::size_t kStatementSlots = 3;
constexpr std::size_t kCursorSlots = 2;
const char* const kCursorNames[kCursorSlots] = {"FZ-0", "FZ-1"};

// The state of one input: its statement numbers, and the clean-up that leaves the shared
// connection ready for the next input.
class Run {
public:
    explicit Run(Engine& engine) : engine_(engine), api_(engine.api), ca_(&engine.ca) {}

    // Closes the cursors before dropping the statements they run on, then rolls back the changes
    // to the tables. Both cursors are closed whether open or not, and the outcomes are not
    // checked.
    ~Run() {
        for (const char* const cursor : kCursorNames) {
            api_.dbpp_close(ca_, cursor);
        }
        for (std::int16_t& number : statements_) {
            if (number != 0) {
                api_.dbpp_dropstmt(ca_, nullptr, kModule, &number);
            }
        }
        api_.dbpp_rollback(ca_, 0);
    }

    // Makes one choice from the input and the calls that belong to it. The descriptors live in the
    // case's own block, so they are freed before CheckOutcome, which still sees the last call's
    // status because freeing does not take the area.
    void Step(FuzzInput& input) {
        switch (input.Below(14)) {
        case 0: {
            // A reference, because prepare stores the new number in the slot. The other cases pass
            // a copy, so their calls cannot change it.
            std::int16_t& number = Statement(input);
            if (number != 0) {
                // Drops the old statement first; otherwise its number would be overwritten and
                // ~Run could no longer drop it.
                api_.dbpp_dropstmt(ca_, nullptr, kModule, &number);
                number = 0;
            }
            const char* const sql = kStatements[input.Below(kStatementCount)];
            RandomDescriptor describe(engine_, input);
            api_.dbpp_prepare(ca_, nullptr, kModule, &number, sql, describe.Get(),
                              static_cast<std::int32_t>(input.Below(4)));
            // After a failed prepare the slot counts as empty, so nothing later tries to drop it.
            if (ca_->sqlcode < 0) {
                number = 0;
            }
            break;
        }
        case 1: {
            // May be 0 when the slot was never prepared. The call is made all the same, since it
            // too must end with a status.
            std::int16_t number = Statement(input);
            RandomDescriptor in(engine_, input);
            RandomDescriptor out(engine_, input);
            api_.dbpp_execute_into(ca_, nullptr, kModule, &number, in.Get(), out.Get());
            break;
        }
        case 2: {
            std::int16_t number = Statement(input);
            RandomDescriptor into(engine_, input);
            // Three valid selectors and one arbitrary number. The arbitrary one is read from the
            // input even when another is chosen.
            const std::int32_t selectors[] = {DBL_DESCRIBE_OUTPUT, DBL_DESCRIBE_INPUT,
                                              DBL_DESCRIBE_PREPARE, input.Take<std::int32_t>()};
            api_.dbpp_describe(ca_, nullptr, kModule, &number, into.Get(),
                               selectors[input.Below(4)]);
            break;
        }
        case 3: {
            const char* const cursor = Cursor(input);
            std::int16_t number = Statement(input);
            // The same options go to declare and open. Open follows even when declare fails, and
            // only open's outcome is checked.
            const std::int32_t options = static_cast<std::int32_t>(input.Take<std::uint16_t>());
            api_.dbpp_declare(ca_, cursor, nullptr, kModule, &number, options);
            RandomDescriptor in(engine_, input);
            api_.dbpp_open(ca_, cursor, nullptr, kModule, &number, in.Get(),
                           static_cast<std::int32_t>(input.Below(40)),
                           static_cast<std::int32_t>(input.Below(5)) - 1, options);
            break;
        }
        case 4: {
            const char* const cursor = Cursor(input);
            const std::int32_t type = static_cast<std::int32_t>(input.Below(4));
            // From -128 to 127, so a fetch can go either way and far beyond the few rows.
            const std::int32_t offset = static_cast<std::int32_t>(input.Take<std::int8_t>());
            RandomDescriptor into(engine_, input);
            if (input.Flag()) {
                api_.dbpp_fetch(ca_, cursor, type, offset, into.Get(), 0,
                                input.Flag() ? DBL_FETCH_LOCK : 0);
            } else {
                // The row count runs from 0 to 5, so a request for no rows is included.
                api_.dbpp_fetch_array(ca_, cursor, type, offset, into.Get(), 0, 0,
                                      static_cast<std::uint16_t>(input.Below(6)));
            }
            break;
        }
        case 5: {
            const char* const cursor = Cursor(input);
            // From 0 to 15, while the widest result of the fixed statements has 12 columns, so
            // numbers outside the result occur as well.
            const auto column = static_cast<std::uint16_t>(input.Below(16));
            // The remainder keeps its sign, giving -9999 to 9999: negative offsets, offsets inside
            // the 5000-byte values and offsets beyond their end.
            const std::int32_t offset = input.Take<std::int32_t>() % 10000;
            RandomDescriptor into(engine_, input);
            api_.dbpp_get_data(ca_, cursor, column, offset, into.Get(), 0);
            break;
        }
        case 6: {
            // Inserts, changes or deletes through the cursor. Such changes stay visible to later
            // steps of the same input and end with the rollback in ~Run.
            const char* const cursor = Cursor(input);
            RandomDescriptor values(engine_, input);
            switch (input.Below(3)) {
            case 0: {
                RandomDescriptor stored(engine_, input);
                api_.dbpp_put_into(ca_, cursor, values.Get(), stored.Get());
                break;
            }
            case 1:
                api_.dbpp_update(ca_, cursor, values.Get());
                break;
            default:
                api_.dbpp_delete(ca_, cursor, nullptr, nullptr);
                break;
            }
            break;
        }
        case 7: {
            const char* const cursor = Cursor(input);
            RandomDescriptor into(engine_, input);
            api_.dbpp_describe_cursor(ca_, cursor, into.Get(),
                                      static_cast<std::int32_t>(input.Below(11)));
            break;
        }
        case 8: {
            std::int16_t number = Statement(input);
            RandomDescriptor into(engine_, input);
            // Null leaves the statement number as the only thing that names what is described.
            const char* const cursor = input.Flag() ? Cursor(input) : nullptr;
            api_.dbpp_describe_names(ca_, nullptr, kModule, &number, cursor, into.Get(), 0,
                                     static_cast<std::int32_t>(input.Below(4)));
            break;
        }
        case 9: {
            const char* const cursor = Cursor(input);
            if (input.Flag()) {
                api_.dbpp_resume(ca_, cursor);
            } else {
                api_.dbpp_close(ca_, cursor);
            }
            break;
        }
        case 10: {
            // The index below is drawn from exactly these five entries, so the two must change
            // together. The last one is there as an unknown name.
            const char* const options[] = {"blocking", "isolation_level", "date_format",
                                           "timestamp_format", "nosuch"};
            const std::string name =
                input.Flag() ? std::string(options[input.Below(5)]) : input.Text();
            RandomDescriptor value(engine_, input);
            if (input.Flag()) {
                api_.dbpp_getoption(ca_, 0, 0, name.c_str(), value.Get());
            } else {
                // Temporary only: a stored option would outlive the rollback.
                api_.dbpp_setoption(ca_, 1, 0, name.c_str(), value.Get());
            }
            break;
        }
        case 11: {
            RandomDescriptor into(engine_, input);
            api_.db_connection_info(ca_, static_cast<std::int32_t>(input.Below(6)), into.Get());
            break;
        }
        case 12: {
            const char* const cursor = Cursor(input);
            RandomDescriptor into(engine_, input);
            api_.dbpp_explain(ca_, cursor, 0, into.Get());
            break;
        }
        default: {
            // The library's own data areas for a random layout.
            RandomDescriptor layout(engine_, input);
            // A null result is accepted as a refusal. On success, all sqln allocated variables
            // must have an area, not just the sqld in use.
            if (layout.Get() != nullptr && api_.fill_sqlda(layout.Get()) != nullptr) {
                for (int i = 0; i < layout.Get()->sqln; ++i) {
                    FUZZ_CHECK(layout.Get()->sqlvar[i].sqldata != nullptr);
                }
            }
            break;
        }
        }
        // One check serves all the cases. Where a case makes several calls, it judges the last one
        // that reported in the area.
        engine_.CheckOutcome();
    }

private:
    std::int16_t& Statement(FuzzInput& input) { return statements_[input.Below(kStatementSlots)]; }
    const char* Cursor(FuzzInput& input) { return kCursorNames[input.Below(kCursorSlots)]; }

    Engine& engine_;
    Api& api_;
    // Points at the engine's own area, so CheckOutcome reads what this run's calls wrote.
    dbl_sqlca* ca_;
    // Zero marks an empty slot, and all slots start empty.
    std::array<std::int16_t, kStatementSlots> statements_{};
};

} // namespace

// Called by libFuzzer once per input. The engine stays between calls, while Run's destructor
// cleans up before the return, so one input's table changes do not reach the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Engine& engine = TheEngine();
    FuzzInput input(data, size);
    Run run(engine);
    // Each step draws at least its own choice from the input, which is what brings the loop to an
    // end.
    while (!input.Empty()) {
        run.Step(input);
    }
    return 0;
}
