// 100,000 inserts of five host variables (integer, double, varchar(40), date,
// numeric), prepared once and run inside one transaction: through TAsaSQL's
// PrepareExecute and ExecutePrepared, next to SQLite's own prepared insert
// (prepare, bind, step, reset) on the same schema, in turn. Prints the ratio
// at the end.
#include "asa/QelAsa.h"
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS ins (i INTEGER, d DOUBLE, "
                                "s VARCHAR(40), day DATE, n NUMERIC(12,2))";
constexpr const char* kInsert = "INSERT INTO ins VALUES (?, ?, ?, ?, ?)";
// 2000-01-01 as a day number of the automation date (days since 1899-12-30).
constexpr int kFirstDay = 36526;

std::filesystem::path DatabaseFile() {
    return std::filesystem::temp_directory_path() / "qel-execute-benchmark.db";
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string(sql) + ": " + message);
    }
}

// A fresh, empty file with the table and no engine log beside it, in the
// journal mode the engine keeps its databases in (write-ahead log), so that
// both sides of the comparison do the same work to make a commit durable.
void FreshDatabase() {
    std::filesystem::remove(DatabaseFile());
    std::filesystem::remove(std::filesystem::path(DatabaseFile()).replace_extension(".log"));
    sqlite3* db = nullptr;
    sqlite3_open(DatabaseFile().c_str(), &db);
    Exec(db, "PRAGMA journal_mode = WAL");
    Exec(db, kSchema);
    sqlite3_close(db);
}

std::string RowText(int x) {
    return "row number " + std::to_string(x) + " of the benchmark";
}

double RowNumeric(int x) {
    return std::round(x / 7.0 * 100.0) / 100.0;
}

void PutDigits(char* at, long value, int digits) {
    for (int k = digits - 1; k >= 0; --k) {
        at[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// The ISO text (YYYY-MM-DD) the engine stores for the automation date
// kFirstDay + offset.
void DayText(int offset, char (&text)[10]) {
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const long z = kFirstDay - 25569 + offset + 719468;
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    PutDigits(text, year, 4);
    text[4] = '-';
    PutDigits(text + 5, month, 2);
    text[7] = '-';
    PutDigits(text + 8, day, 2);
}

long long CountRows(sqlite3* db) {
    sqlite3_stmt* count = nullptr;
    long long rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ins", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    return rows;
}

long long CountRowsInFile() {
    sqlite3* db = nullptr;
    sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const long long rows = CountRows(db);
    sqlite3_close(db);
    return rows;
}

std::unique_ptr<qel::TAsaSession> Connect() {
    auto session = std::make_unique<qel::TAsaSession>();
    session->SetLibraryPath(QEL_BENCH_DBLIB_DIR);
    session->SetLibraryFile("dblib7.dll");
    session->SetLoginDatabase(DatabaseFile().string());
    session->SetLoginUser("dba");
    session->SetLoginPassword("sql");
    session->SetClientParams("dbf=" + DatabaseFile().string());
    session->Open();
    return session;
}

using qel::bench::SideBySide;

// SQLite's own prepared insert (prepare, bind, step, reset) in one
// transaction, on a fresh file; the file's making is not timed.
void SqlitePreparedInsert(SideBySide::Figures& figures) {
    FreshDatabase();
    sqlite3* db = nullptr;
    sqlite3_open(DatabaseFile().c_str(), &db);
    const auto start = SideBySide::Clock::now();
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
    char day[10];
    bool failed = false;
    for (int x = 1; x <= kRows && !failed; ++x) {
        const std::string text = RowText(x);
        DayText(x % 9000, day);
        sqlite3_bind_int(insert, 1, x);
        sqlite3_bind_double(insert, 2, x * 0.5);
        sqlite3_bind_text(insert, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, day, 10, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 5, RowNumeric(x));
        failed = sqlite3_step(insert) != SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    figures["sqlite_ms"].push_back(SideBySide::Milliseconds(SideBySide::Clock::now() - start));
    const long long rows = CountRows(db);
    sqlite3_close(db);
    if (failed || rows != kRows) {
        throw std::runtime_error("not every row was inserted through SQLite");
    }
}

// The timed part: one transaction of rows inserts through one prepared
// statement. False, with the reason in the session's LastError, when an
// insert failed.
bool InsertThroughDriver(qel::TAsaSession& session, int rows) {
    qel::TAsaSQL sql;
    sql.SetSession(&session);
    std::vector<qel::Variant> values(5);
    session.StartTransaction();
    bool ok = sql.PrepareExecute(kInsert);
    for (int x = 1; x <= rows && ok; ++x) {
        values[0] = qel::Variant::FromInteger(x);
        values[1] = qel::Variant::FromDouble(x * 0.5);
        values[2] = qel::Variant::FromAnsi(RowText(x));
        values[3] = qel::Variant::FromDate(kFirstDay + x % 9000);
        values[4] = qel::Variant::FromDouble(RowNumeric(x));
        ok = sql.ExecutePrepared(values);
    }
    sql.UnPrepareExecute();
    session.Commit();
    return ok;
}

void DriverPreparedInsert(SideBySide::Figures& figures) {
    FreshDatabase();
    auto session = Connect();
    const auto start = SideBySide::Clock::now();
    const bool ok = InsertThroughDriver(*session, kRows);
    figures["driver_ms"].push_back(SideBySide::Milliseconds(SideBySide::Clock::now() - start));
    const std::string error = session->LastError();
    session->Close();
    const long long rows = CountRowsInFile();
    if (!ok || rows != kRows) {
        throw std::runtime_error("not every row was inserted through the driver: " + error);
    }
}

void InsertSideBySide(benchmark::State& state) {
    SideBySide::Run(state, {SqlitePreparedInsert, DriverPreparedInsert});
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows * 2);
}

} // namespace

BENCHMARK(InsertSideBySide)->Unit(benchmark::kMillisecond)->Iterations(5);

// With --profile-driver ROWS, only the driver's inserts, once, untimed: the
// run to put under callgrind.
int ProfileDriver(int rows) {
    FreshDatabase();
    auto session = Connect();
    const bool ok = InsertThroughDriver(*session, rows);
    std::printf("%d inserts through the driver: %s\n", rows,
                ok ? "done" : session->LastError().c_str());
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--profile-driver") {
        return ProfileDriver(std::stoi(argv[2]));
    }
    using qel::bench::RatioReporter;
    RatioReporter reporter;
    reporter.AddRatio("execute", {"InsertSideBySide", "driver_ms"},
                      {"InsertSideBySide", "sqlite_ms"}, RatioReporter::Goal::AtMost, 2.0);
    return qel::bench::RunWithRatios(argc, argv, reporter);
}
