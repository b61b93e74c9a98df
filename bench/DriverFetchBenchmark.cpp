// The driver end to end: 1,000,000 rows of five columns (integer, double,
// varchar(40), date, numeric) read through OpenRead, Next and FieldValues,
// next to a plain SQLite step loop over the same file and to the same fetch
// through ODBC (unixODBC with the SQLite ODBC driver); and a 10 MB blob
// written through Modify and read back, next to SQLite's own blob write and
// read. What is compared runs side by side, round after round.
#include "asa/QelAsa.h"
#include "bench/RatioReporter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Allocations made while counting is on: field reads may allocate only the
// value they return (a text longer than the string's own room).
bool countingAllocations = false;
long long allocations = 0;

} // namespace

void* operator new(std::size_t size) {
    if (countingAllocations) {
        ++allocations;
    }
    if (void* memory = std::malloc(size > 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The replacement pair is matched, but once inlined GCC sees a free of what
// the built-in new returned.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop

namespace {

constexpr int kRows = 1000000;
constexpr int kColumns = 5;
constexpr int kBlobSize = 10 * 1024 * 1024;
constexpr const char* kQuery = "SELECT i, d, s, day, n FROM bench";

std::string DatabaseFile() {
    return (std::filesystem::temp_directory_path() / "qel-driver-benchmark.db").string();
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string(sql) + ": " + message);
    }
}

// The engine's transaction log beside the database; every committed blob
// adds twice its size to it.
std::filesystem::path LogFile() {
    return std::filesystem::path(DatabaseFile()).replace_extension(".log");
}

// Creates the tables once; later runs find them. The log starts anew, so that
// runs do not pile it up.
void EnsureDatabase() {
    std::filesystem::remove(LogFile());
    sqlite3* db = nullptr;
    sqlite3_open(DatabaseFile().c_str(), &db);
    sqlite3_stmt* count = nullptr;
    long long rows = 0;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM bench", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    if (rows != kRows) {
        Exec(db, "DROP TABLE IF EXISTS bench;"
                 "CREATE TABLE bench (i INTEGER, d DOUBLE, s VARCHAR(40), day DATE, "
                 "n NUMERIC(12,2));"
                 "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 1000000)"
                 " INSERT INTO bench SELECT x, x * 0.5, 'row number ' || x || ' of the benchmark',"
                 " date('2000-01-01', '+' || (x % 9000) || ' days'), round(x / 7.0, 2) FROM r;");
    }
    Exec(db, "CREATE TABLE IF NOT EXISTS blobs (id INTEGER PRIMARY KEY, data LONG BINARY);"
             "INSERT OR IGNORE INTO blobs VALUES (1, NULL), (2, NULL);");
    sqlite3_close(db);
}

std::unique_ptr<qel::TAsaSession> Connect(bool rowCounts) {
    auto session = std::make_unique<qel::TAsaSession>();
    session->SetLibraryPath(QEL_BENCH_DBLIB_DIR);
    session->SetLibraryFile("dblib7.dll");
    session->SetLoginDatabase(DatabaseFile());
    session->SetLoginUser("dba");
    session->SetLoginPassword("sql");
    session->SetClientParams("dbf=" + DatabaseFile());
    session->SetWantRowCounts(rowCounts);
    session->Open();
    return session;
}

const qel::Variant kColumnKeys[kColumns] = {
    qel::Variant::FromInteger(0), qel::Variant::FromInteger(1), qel::Variant::FromInteger(2),
    qel::Variant::FromInteger(3), qel::Variant::FromInteger(4)};

// An INTEGER column of a plain SQLite file reads as a 64-bit integer, which
// comes back as a double; one of the engine's databases gives a 32-bit one.
double IntegerColumn(const qel::Variant& value) {
    return value.type() == qel::VarType::Integer ? value.asInteger() : value.asDouble();
}

// One pass over every row, reading each value: the rows read (kRows unless
// something failed).
long long ReadEveryValue(qel::TAsaSQL& sql, double& checksum) {
    long long rows = 0;
    if (sql.OpenRead(kQuery, {})) {
        do {
            countingAllocations = true;
            checksum += IntegerColumn(sql.FieldValues(kColumnKeys[0]));
            checksum += sql.FieldValues(kColumnKeys[1]).asDouble();
            checksum += static_cast<double>(sql.FieldValues(kColumnKeys[2]).asAnsi().size());
            checksum += sql.FieldValues(kColumnKeys[3]).asDate();
            checksum += sql.FieldValues(kColumnKeys[4]).asDouble();
            countingAllocations = false;
            ++rows;
        } while (sql.Next());
    }
    sql.Close();
    return rows;
}

// The same rows without reading a value: what the engine and the block
// fetches cost on their own. Argument: MaxFetchCount, the rows per call.
void DriverNextOnly(benchmark::State& state) {
    EnsureDatabase();
    auto session = Connect(false);
    qel::TAsaSQL sql;
    sql.SetSession(session.get());
    sql.SetMaxFetchCount(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        long long rows = 0;
        if (sql.OpenRead(kQuery, {})) {
            do {
                ++rows;
            } while (sql.Next());
        }
        sql.Close();
        if (rows != kRows) {
            state.SkipWithError(("not every row arrived: " + session->LastError()).c_str());
            break;
        }
        state.SetItemsProcessed(state.items_processed() + rows);
    }
}

using qel::bench::SideBySide;

void CheckRows(long long rows, const std::string& what) {
    if (rows != kRows) {
        throw std::runtime_error("not every row arrived " + what);
    }
}

// Each value read as plain SQLite gives it; text and date copied out, as a
// caller keeps them.
SideBySide::Pass SqliteStepLoop(sqlite3* db, double& checksum) {
    return [db, &checksum](SideBySide::Figures& figures) {
        const auto start = SideBySide::Clock::now();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, kQuery, -1, &statement, nullptr);
        long long rows = 0;
        char text[41];
        char day[11];
        while (sqlite3_step(statement) == SQLITE_ROW) {
            checksum += sqlite3_column_int(statement, 0);
            checksum += sqlite3_column_double(statement, 1);
            const auto length = std::min(sqlite3_column_bytes(statement, 2), 40);
            std::memcpy(text, sqlite3_column_text(statement, 2), static_cast<std::size_t>(length));
            text[length] = '\0';
            std::memcpy(day, sqlite3_column_text(statement, 3), 10);
            day[10] = '\0';
            checksum += length + day[9];
            checksum += sqlite3_column_double(statement, 4);
            ++rows;
        }
        sqlite3_finalize(statement);
        figures["sqlite_ms"].push_back(SideBySide::Milliseconds(SideBySide::Clock::now() - start));
        CheckRows(rows, "through SQLite");
    };
}

// OpenRead, Next and FieldValues of every value.
SideBySide::Pass DriverReadEveryValue(qel::TAsaSQL& sql, const char* figure, double& checksum) {
    return [&sql, figure, &checksum](SideBySide::Figures& figures) {
        const auto start = SideBySide::Clock::now();
        const long long rows = ReadEveryValue(sql, checksum);
        figures[figure].push_back(SideBySide::Milliseconds(SideBySide::Clock::now() - start));
        CheckRows(rows, "through the driver: " + sql.Session().LastError());
    };
}

void CheckOdbc(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(result)) {
        return;
    }
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(handleType, handle, 1, state, &native, message, sizeof message, &length);
    throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(message));
}

// Bound columns, one SQLFetch a row: the usual way to read through ODBC.
class OdbcFetch {
public:
    OdbcFetch() {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
        SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_);
        // The driver by its file, so that no ODBC driver needs registering.
        std::string connect = std::string("DRIVER=") + QEL_BENCH_SQLITE_ODBC_DRIVER +
                              ";Database=" + DatabaseFile() + ";";
        CheckOdbc(SQLDriverConnect(connection_, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()),
                                   static_cast<SQLSMALLINT>(connect.size()), nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, connection_, "connect");
    }
    ~OdbcFetch() {
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
    OdbcFetch(const OdbcFetch&) = delete;
    OdbcFetch& operator=(const OdbcFetch&) = delete;

    SideBySide::Pass Pass(double& checksum) {
        return [this, &checksum](SideBySide::Figures& figures) {
            const auto start = SideBySide::Clock::now();
            SQLINTEGER i = 0;
            double d = 0;
            char s[41];
            SQL_DATE_STRUCT day{};
            double n = 0;
            SQLLEN indicators[kColumns] = {};
            SQLHSTMT statement = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement);
            CheckOdbc(SQLExecDirect(statement,
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(kQuery)), SQL_NTS),
                      SQL_HANDLE_STMT, statement, "execute");
            SQLBindCol(statement, 1, SQL_C_SLONG, &i, 0, &indicators[0]);
            SQLBindCol(statement, 2, SQL_C_DOUBLE, &d, 0, &indicators[1]);
            SQLBindCol(statement, 3, SQL_C_CHAR, s, sizeof s, &indicators[2]);
            SQLBindCol(statement, 4, SQL_C_TYPE_DATE, &day, 0, &indicators[3]);
            SQLBindCol(statement, 5, SQL_C_DOUBLE, &n, 0, &indicators[4]);
            long long rows = 0;
            while (SQL_SUCCEEDED(SQLFetch(statement))) {
                checksum += i + d + static_cast<double>(indicators[2]) + day.day + n;
                ++rows;
            }
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
            figures["odbc_ms"].push_back(
                SideBySide::Milliseconds(SideBySide::Clock::now() - start));
            CheckRows(rows, "through ODBC");
        };
    }

private:
    SQLHENV environment_ = SQL_NULL_HENV;
    SQLHDBC connection_ = SQL_NULL_HDBC;
};

// The same 1,000,000 rows through plain SQLite, the driver (as it connects
// by default, with row_counts ON, and without it) and ODBC, in turn.
void FetchSideBySide(benchmark::State& state) {
    EnsureDatabase();
    sqlite3* db = nullptr;
    // The threading mode the engine opens its connections in.
    sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    auto counting = Connect(true);
    auto plain = Connect(false);
    qel::TAsaSQL counted;
    counted.SetSession(counting.get());
    counted.SetMaxFetchCount(100);
    qel::TAsaSQL uncounted;
    uncounted.SetSession(plain.get());
    uncounted.SetMaxFetchCount(100);
    OdbcFetch odbc;
    double checksum = 0;
    allocations = 0;
    SideBySide::Run(state, {SqliteStepLoop(db, checksum),
                            DriverReadEveryValue(counted, "driver_ms", checksum),
                            DriverReadEveryValue(uncounted, "driver_no_row_counts_ms", checksum),
                            odbc.Pass(checksum)});
    // Counted in both driver passes.
    state.counters["allocations_per_row"] =
        static_cast<double>(allocations) / (2.0 * kRows * static_cast<double>(state.iterations()));
    benchmark::DoNotOptimize(checksum);
    sqlite3_close(db);
}

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> BlobBytes() {
    std::vector<std::uint8_t> bytes(kBlobSize);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<std::uint8_t>(k * 31 + k / 4096);
    }
    return bytes;
}

// Written through Modify (a server variable filled in 32765-byte chunks),
// then read back through the column's stream (pieces of 32765 bytes). Empty
// when that worked, else what went wrong.
std::string BlobRoundTrip(qel::TAsaSQL& sql, const qel::Variant& blob, Clock::time_point& written) {
    const qel::Variant data = qel::Variant::FromAnsi("data");
    if (!sql.OpenWrite("SELECT id, data FROM blobs WHERE id = 1", {})) {
        return sql.Session().LastError();
    }
    sql.SetFieldValues(data, blob);
    if (!sql.Modify()) {
        return sql.Session().LastError();
    }
    written = Clock::now();
    if (sql.FieldValues(data).asBytes().bytes.size() != kBlobSize) {
        return "the blob did not come back whole";
    }
    return {};
}

// A 10 MB blob written and read back through the driver (row 1) and through
// SQLite's own blob write and read (row 2), in turn; each half timed.
void BlobSideBySide(benchmark::State& state) {
    EnsureDatabase();
    auto session = Connect(true);
    qel::TAsaSQL sql;
    sql.SetSession(session.get());
    const qel::Variant blob = qel::Variant::FromBytes(qel::ByteArray{0, BlobBytes()});
    sqlite3* db = nullptr;
    sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    Exec(db, "PRAGMA journal_mode = WAL");
    const std::vector<std::uint8_t> bytes = BlobBytes();
    const SideBySide::Pass throughSqlite = [&](SideBySide::Figures& figures) {
        const auto start = Clock::now();
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "UPDATE blobs SET data = ?1 WHERE id = 2", -1, &update, nullptr);
        sqlite3_bind_blob(update, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        const int stepped = sqlite3_step(update);
        sqlite3_finalize(update);
        const auto written = Clock::now();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT data FROM blobs WHERE id = 2", -1, &select, nullptr);
        std::vector<std::uint8_t> read;
        if (sqlite3_step(select) == SQLITE_ROW) {
            const auto* value = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, 0));
            read.assign(value, value + sqlite3_column_bytes(select, 0));
        }
        sqlite3_finalize(select);
        const auto end = Clock::now();
        figures["sqlite_write_ms"].push_back(SideBySide::Milliseconds(written - start));
        figures["sqlite_read_ms"].push_back(SideBySide::Milliseconds(end - written));
        if (stepped != SQLITE_DONE || read.size() != bytes.size()) {
            throw std::runtime_error("the blob did not come back whole through SQLite");
        }
    };
    const SideBySide::Pass throughDriver = [&](SideBySide::Figures& figures) {
        const auto start = Clock::now();
        Clock::time_point written;
        const std::string failure = BlobRoundTrip(sql, blob, written);
        const auto end = Clock::now();
        sql.Close();
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
        figures["driver_write_ms"].push_back(SideBySide::Milliseconds(written - start));
        figures["driver_read_ms"].push_back(SideBySide::Milliseconds(end - written));
    };
    SideBySide::Run(state, {throughDriver, throughSqlite});
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlobSize * 4);
    sqlite3_close(db);
}

} // namespace

BENCHMARK(FetchSideBySide)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DriverNextOnly)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Arg(25)
    ->Arg(100)
    ->Arg(1000);
BENCHMARK(BlobSideBySide)->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// With --profile fetch or --profile blob, one pass of the driver's side only,
// untimed: the run to put under callgrind.
int Profile(const std::string& what) {
    EnsureDatabase();
    auto session = Connect(true);
    qel::TAsaSQL sql;
    sql.SetSession(session.get());
    if (what == "fetch") {
        sql.SetMaxFetchCount(100);
        double checksum = 0;
        const long long rows = ReadEveryValue(sql, checksum);
        std::printf("%lld rows read through the driver\n", rows);
        return rows == kRows ? 0 : 1;
    }
    if (what == "blob") {
        const qel::Variant blob = qel::Variant::FromBytes(qel::ByteArray{0, BlobBytes()});
        Clock::time_point written;
        const std::string failure = BlobRoundTrip(sql, blob, written);
        std::printf("blob written and read through the driver: %s\n",
                    failure.empty() ? "done" : failure.c_str());
        return failure.empty() ? 0 : 1;
    }
    std::fprintf(stderr, "--profile takes fetch or blob\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--profile") {
        return Profile(argv[2]);
    }
    using qel::bench::RatioReporter;
    RatioReporter reporter;
    // The driver as it connects by default, with row_counts ON (the open
    // counts the rows first); the figure without it follows.
    reporter.AddRatio("fetch", {"FetchSideBySide", "driver_ms"}, {"FetchSideBySide", "sqlite_ms"},
                      RatioReporter::Goal::AtMost, 1.3,
                      RatioReporter::Figure{"FetchSideBySide", "driver_no_row_counts_ms"},
                      "row_counts OFF");
    reporter.AddRatio("ODBC", {"FetchSideBySide", "odbc_ms"}, {"FetchSideBySide", "driver_ms"},
                      RatioReporter::Goal::AtLeast, 4.0);
    reporter.AddRatio("long write", {"BlobSideBySide", "driver_write_ms"},
                      {"BlobSideBySide", "sqlite_write_ms"}, RatioReporter::Goal::AtMost, 3.0);
    reporter.AddRatio("long read", {"BlobSideBySide", "driver_read_ms"},
                      {"BlobSideBySide", "sqlite_read_ms"}, RatioReporter::Goal::AtMost, 3.0);
    return qel::bench::RunWithRatios(argc, argv, reporter);
}
