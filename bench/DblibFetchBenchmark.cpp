// The engine's array fetch against a plain SQLite step loop over the same
// file: 1,000,000 rows of five columns (integer, double, varchar(40), date,
// numeric). The engine is loaded by file name as a client loads it and fetches
// blocks of rows straight into one descriptor, bound as the driver binds
// them; the step loop reads the same values into the same kind of buffer,
// on a connection in the same threading mode as the engine's.
#include "bench/RatioReporter.h"
#include "dblib/dblib.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000000;
constexpr int kColumns = 5;
constexpr int kBlock = 100;
constexpr const char* kQuery = "SELECT i, d, s, day, n FROM bench";

std::string DatabaseFile() {
    return (std::filesystem::temp_directory_path() / "dblib-fetch-benchmark.db").string();
}

// Creates the table once; later runs find it.
void EnsureDatabase() {
    const std::string file = DatabaseFile();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* count = nullptr;
    long long rows = 0;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM bench", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    if (rows != kRows) {
        sqlite3_exec(
            db,
            "DROP TABLE IF EXISTS bench;"
            "CREATE TABLE bench (i INTEGER, d DOUBLE, s VARCHAR(40), day DATE, n NUMERIC(12,2));"
            "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 1000000)"
            " INSERT INTO bench SELECT x, x * 0.5, 'row number ' || x || ' of the benchmark',"
            " date('2000-01-01', '+' || (x % 9000) || ' days'), round(x / 7.0, 2) FROM r;",
            nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

struct Engine {
#define DBLIB_BENCH_FIELD(name, result, parameters) name##_fn name = nullptr;
    DBLIB_SESSION_ENTRY_POINTS(DBLIB_BENCH_FIELD)
    DBLIB_DESCRIPTOR_ENTRY_POINTS(DBLIB_BENCH_FIELD)
    DBLIB_STATEMENT_ENTRY_POINTS(DBLIB_BENCH_FIELD)
#undef DBLIB_BENCH_FIELD

    Engine() {
        auto* library = qel::platform::LoadSharedLibrary(DBLIB_BENCH_LIBRARY);
        if (library == nullptr) {
            throw std::runtime_error("cannot load " DBLIB_BENCH_LIBRARY);
        }
#define DBLIB_BENCH_BIND(name, result, parameters)                                                 \
    name = reinterpret_cast<name##_fn>(qel::platform::FindEntryPoint(library, #name));
        DBLIB_SESSION_ENTRY_POINTS(DBLIB_BENCH_BIND)
        DBLIB_DESCRIPTOR_ENTRY_POINTS(DBLIB_BENCH_BIND)
        DBLIB_STATEMENT_ENTRY_POINTS(DBLIB_BENCH_BIND)
#undef DBLIB_BENCH_BIND
    }
};

void Check(Engine& engine, dbl_sqlca& sqlca, const char* what) {
    if (sqlca.sqlcode < 0) {
        char message[512];
        engine.sqlerror_message(&sqlca, message, sizeof message);
        throw std::runtime_error(std::string(what) + ": " + message);
    }
}

// The row buffer of a block: integer, double, text of 40, date-time record, double.
struct Block {
    struct Row {
        std::int32_t i;
        double d;
        char s[41];
        dbl_datetime day;
        double n;
    };
    std::vector<Row> rows = std::vector<Row>(kBlock);
    std::vector<std::int16_t> indicators = std::vector<std::int16_t>(kBlock * kColumns);
};

// A connection with the query prepared and one descriptor of a block of
// rows bound as the driver binds them.
class ArrayFetch {
public:
    // rowCounts: with row_counts ON, as the driver connects (the open then
    // counts the rows first).
    explicit ArrayFetch(bool rowCounts) {
        engine_.db_init(&sqlca_);
        engine_.db_string_connect(&sqlca_, ("uid=dba;pwd=sql;dbf=" + DatabaseFile()).c_str());
        Check(engine_, sqlca_, "connect");
        if (rowCounts) {
            engine_.dbpp_execute_imm(&sqlca_, "SET TEMPORARY OPTION row_counts = 'ON'", 2);
            Check(engine_, sqlca_, "row_counts");
        }
        engine_.dbpp_prepare(&sqlca_, nullptr, "QEL", &number_, kQuery, nullptr, 1);
        Check(engine_, sqlca_, "prepare");
        descriptor_ = engine_.alloc_sqlda_noind(kBlock * kColumns);
        descriptor_->sqld = descriptor_->sqln;
        for (int r = 0; r < kBlock; ++r) {
            auto& row = block_.rows[static_cast<std::size_t>(r)];
            const struct {
                std::int16_t type;
                std::uint16_t length;
                void* data;
            } columns[kColumns] = {{DBL_TYPE_INT, 4, &row.i},
                                   {DBL_TYPE_DOUBLE, 8, &row.d},
                                   {DBL_TYPE_STRING, 41, row.s},
                                   {DBL_TYPE_DATETIME, 14, &row.day},
                                   {DBL_TYPE_DOUBLE, 8, &row.n}};
            for (int c = 0; c < kColumns; ++c) {
                auto& variable = descriptor_->sqlvar[r * kColumns + c];
                variable.sqltype = columns[c].type;
                variable.sqllen = columns[c].length;
                variable.sqldata = columns[c].data;
                variable.sqlind = &block_.indicators[static_cast<std::size_t>(r * kColumns + c)];
            }
        }
    }
    ~ArrayFetch() {
        engine_.free_sqlda_noind(descriptor_);
        engine_.db_string_disconnect(&sqlca_, nullptr);
        engine_.db_fini(&sqlca_);
    }
    ArrayFetch(const ArrayFetch&) = delete;
    ArrayFetch& operator=(const ArrayFetch&) = delete;

    // Every row, a block at a time: the rows fetched.
    long long FetchAll(long long& checksum) {
        engine_.dbpp_declare(&sqlca_, "bench", nullptr, "QEL", &number_, DBL_CURSOR_READ_ONLY);
        engine_.dbpp_open(&sqlca_, "bench", nullptr, "QEL", &number_, nullptr, 0, 0,
                          DBL_CURSOR_READ_ONLY);
        Check(engine_, sqlca_, "open");
        long long rows = 0;
        for (;;) {
            engine_.dbpp_fetch_array(&sqlca_, "bench", DBL_FETCH_RELATIVE, 1, descriptor_, 0, 0,
                                     kBlock);
            if (sqlca_.sqlcode != 0) {
                break;
            }
            rows += sqlca_.sqlerrd[2];
            checksum += block_.rows[0].i + block_.rows[0].day.day;
        }
        Check(engine_, sqlca_, "fetch");
        engine_.dbpp_close(&sqlca_, "bench");
        return rows;
    }

private:
    Engine engine_;
    dbl_sqlca sqlca_{};
    std::int16_t number_ = 0;
    Block block_;
    dbl_sqlda* descriptor_ = nullptr;
};

using qel::bench::SideBySide;

void CheckRows(long long rows, const char* what) {
    if (rows != kRows) {
        throw std::runtime_error(std::string("not every row arrived ") + what);
    }
}

SideBySide::Pass EnginePass(ArrayFetch& fetch, const char* figure, long long& checksum) {
    return [&fetch, figure, &checksum](SideBySide::Figures& figures) {
        const auto start = SideBySide::Clock::now();
        const long long rows = fetch.FetchAll(checksum);
        figures[figure].push_back(SideBySide::Milliseconds(SideBySide::Clock::now() - start));
        CheckRows(rows, "through the engine");
    };
}

// The same reads into the same kind of buffer, on a connection in the
// threading mode the engine opens its connections in.
SideBySide::Pass SqlitePass(sqlite3* db, Block& block, long long& checksum) {
    return [db, &block, &checksum](SideBySide::Figures& figures) {
        const auto start = SideBySide::Clock::now();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, kQuery, -1, &statement, nullptr);
        long long rows = 0;
        char day[11];
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto& row = block.rows[static_cast<std::size_t>(rows % kBlock)];
            row.i = sqlite3_column_int(statement, 0);
            row.d = sqlite3_column_double(statement, 1);
            const auto* text = sqlite3_column_text(statement, 2);
            const auto length = std::min(sqlite3_column_bytes(statement, 2), 40);
            std::memcpy(row.s, text, static_cast<std::size_t>(length));
            row.s[length] = '\0';
            std::memcpy(day, sqlite3_column_text(statement, 3), 10);
            row.n = sqlite3_column_double(statement, 4);
            ++rows;
        }
        sqlite3_finalize(statement);
        checksum += block.rows[0].i + day[9];
        figures["sqlite_ms"].push_back(SideBySide::Milliseconds(SideBySide::Clock::now() - start));
        CheckRows(rows, "through SQLite");
    };
}

// The step loop, the engine's array fetch, and the engine with row_counts ON
// (as the driver connects: the open then counts the rows first), in turn.
void FetchSideBySide(benchmark::State& state) {
    EnsureDatabase();
    sqlite3* db = nullptr;
    sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    Block block;
    ArrayFetch plain(false);
    ArrayFetch counting(true);
    long long checksum = 0;
    SideBySide::Run(state,
                    {SqlitePass(db, block, checksum), EnginePass(plain, "engine_ms", checksum),
                     EnginePass(counting, "engine_row_counts_ms", checksum)});
    benchmark::DoNotOptimize(checksum);
    sqlite3_close(db);
}

} // namespace

BENCHMARK(FetchSideBySide)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    // With --profile, one pass of the engine's fetch only, untimed: the run
    // to put under callgrind.
    if (argc == 2 && std::string(argv[1]) == "--profile") {
        EnsureDatabase();
        ArrayFetch fetch(false);
        long long checksum = 0;
        const long long rows = fetch.FetchAll(checksum);
        std::printf("%lld rows fetched by the engine\n", rows);
        return rows == kRows ? 0 : 1;
    }
    using qel::bench::RatioReporter;
    RatioReporter reporter;
    reporter.AddRatio("engine fetch", {"FetchSideBySide", "engine_ms"},
                      {"FetchSideBySide", "sqlite_ms"}, RatioReporter::Goal::AtMost, 1.1,
                      RatioReporter::Figure{"FetchSideBySide", "engine_row_counts_ms"},
                      "row_counts ON");
    return qel::bench::RunWithRatios(argc, argv, reporter);
}
