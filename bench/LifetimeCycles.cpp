// Memory over long lifetimes, measured rather than timed:
//  - open/fetch/close cycles on one TAsaSQL, resident size sampled every
//    tenth of the run;
//  - session create/connect/destroy cycles against the engine, sampled alike;
//  - peak resident size while fetching 10,000 rows and while fetching
//    1,000,000 rows.
// A figure is flat when the last sample lies within 10% of the first (taken
// after the first tenth, once caches and pools have filled). Prints every
// sample and exits 1 when a figure is not flat.
//
//   lifetime_cycles [sql-cycles [session-cycles]]   (default 100000 and 10000)
#include "asa/QelAsa.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kFlatLimit = 0.10;
constexpr int kSmallRows = 20;
constexpr int kBigRows = 1000000;
constexpr int kColumns = 5;

std::string DatabaseFile() {
    return (std::filesystem::temp_directory_path() / "qel-lifetime-cycles.db").string();
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string(sql) + ": " + message);
    }
}

// Two tables of the five column types: a small one for the cycles and one of
// a million rows for the peak; made once, found by later runs.
void EnsureDatabase() {
    sqlite3* db = nullptr;
    if (sqlite3_open(DatabaseFile().c_str(), &db) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + DatabaseFile());
    }
    sqlite3_stmt* count = nullptr;
    long long rows = 0;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM big", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    if (rows != kBigRows) {
        // The small table is declared, not made by CREATE TABLE AS, which
        // would lose the declared types.
        Exec(db,
             "DROP TABLE IF EXISTS big; DROP TABLE IF EXISTS small;"
             "CREATE TABLE big (i INTEGER, d DOUBLE, s VARCHAR(40), day DATE, n NUMERIC(12,2));"
             "CREATE TABLE small (i INTEGER, d DOUBLE, s VARCHAR(40), day DATE, n NUMERIC(12,2));"
             "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 1000000)"
             " INSERT INTO big SELECT x, x * 0.5, 'row number ' || x || ' of the table',"
             " date('2000-01-01', '+' || (x % 9000) || ' days'), round(x / 7.0, 2) FROM r;"
             "INSERT INTO small SELECT * FROM big WHERE i <= 20;");
    }
    sqlite3_close(db);
}

long PageSize() {
    static const long size = sysconf(_SC_PAGESIZE);
    return size;
}

// Resident size now, in KiB (/proc/self/statm: size, then resident pages).
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * PageSize() / 1024;
}

// The peak resident size since the last ResetPeak, in KiB (VmHWM).
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// Makes VmHWM start again from the current resident size.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

std::unique_ptr<qel::TAsaSession> NewSession() {
    auto session = std::make_unique<qel::TAsaSession>();
    session->SetLibraryPath(QEL_BENCH_DBLIB_DIR);
    session->SetLibraryFile("dblib7.dll");
    session->SetLoginDatabase(DatabaseFile());
    session->SetLoginUser("dba");
    session->SetLoginPassword("sql");
    session->SetClientParams("dbf=" + DatabaseFile());
    return session;
}

std::unique_ptr<qel::TAsaSession> Connect() {
    auto session = NewSession();
    session->SetWantRowCounts(false);
    session->Open();
    if (!session->Connected()) {
        throw std::runtime_error("cannot connect: " + session->LastError());
    }
    return session;
}

// An INTEGER column of a plain SQLite file reads as a 64-bit integer, which
// comes back as a double; one of the engine's databases gives a 32-bit one.
double IntegerColumn(const qel::Variant& value) {
    return value.type() == qel::VarType::Integer ? value.asInteger() : value.asDouble();
}

// Reads every row of a query through FieldValues; returns the rows read.
long long ReadAll(qel::TAsaSQL& sql, const std::string& query, double& checksum) {
    static const qel::Variant columns[kColumns] = {
        qel::Variant::FromInteger(0), qel::Variant::FromInteger(1), qel::Variant::FromInteger(2),
        qel::Variant::FromInteger(3), qel::Variant::FromInteger(4)};
    long long rows = 0;
    if (sql.OpenRead(query, {})) {
        do {
            checksum += IntegerColumn(sql.FieldValues(columns[0]));
            checksum += sql.FieldValues(columns[1]).asDouble();
            checksum += static_cast<double>(sql.FieldValues(columns[2]).asAnsi().size());
            checksum += sql.FieldValues(columns[3]).asDate();
            checksum += sql.FieldValues(columns[4]).asDouble();
            ++rows;
        } while (sql.Next());
    }
    sql.Close();
    return rows;
}

struct Figure {
    std::string what;
    long first = 0;
    long last = 0;
    bool Flat() const {
        return first > 0 &&
               static_cast<double>(last - first) <= kFlatLimit * static_cast<double>(first);
    }
};

void Print(const Figure& figure) {
    const double change =
        100.0 * static_cast<double>(figure.last - figure.first) / static_cast<double>(figure.first);
    std::printf("%-44s first %8ld KiB  last %8ld KiB  %+6.1f%%  %s\n", figure.what.c_str(),
                figure.first, figure.last, change, figure.Flat() ? "flat" : "NOT FLAT");
}

// Runs cycles, sampling the resident size after every tenth of them.
Figure Cycles(const std::string& what, long cycles, const std::function<void()>& cycle) {
    const long every = cycles >= 10 ? cycles / 10 : 1;
    std::vector<long> samples;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 1; i <= cycles; ++i) {
        cycle();
        if (i % every == 0) {
            samples.push_back(ResidentKiB());
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: %ld cycles in %.1f s; resident KiB every %ld:", what.c_str(), cycles,
                took.count(), every);
    for (const long sample : samples) {
        std::printf(" %ld", sample);
    }
    std::printf("\n");
    return {what, samples.front(), samples.back()};
}

int Run(long sqlCycles, long sessionCycles) {
    EnsureDatabase();
    std::vector<Figure> figures;
    double checksum = 0;

    {
        auto session = Connect();
        qel::TAsaSQL sql;
        sql.SetSession(session.get());
        const std::string query = "SELECT i, d, s, day, n FROM small";
        figures.push_back(Cycles("open/fetch/close on one TAsaSQL", sqlCycles, [&] {
            if (ReadAll(sql, query, checksum) != kSmallRows) {
                throw std::runtime_error("not every row arrived: " + session->LastError());
            }
        }));
    }

    figures.push_back(Cycles("session create/connect/destroy", sessionCycles, [] {
        auto session = Connect();
        session->Close();
    }));

    {
        auto session = Connect();
        qel::TAsaSQL sql;
        sql.SetSession(session.get());
        sql.SetMaxFetchCount(100);
        // A first small fetch brings in what every fetch needs before the peak counts.
        ReadAll(sql, "SELECT i, d, s, day, n FROM big WHERE i <= 100", checksum);
        long peaks[2] = {};
        const long long counts[2] = {10000, kBigRows};
        for (int k = 0; k < 2; ++k) {
            if (!ResetPeak()) {
                throw std::runtime_error("cannot reset the peak resident size");
            }
            const std::string query =
                "SELECT i, d, s, day, n FROM big WHERE i <= " + std::to_string(counts[k]);
            if (ReadAll(sql, query, checksum) != counts[k]) {
                throw std::runtime_error("not every row arrived: " + session->LastError());
            }
            peaks[k] = PeakKiB();
            std::printf("peak resident size fetching %lld rows: %ld KiB\n", counts[k], peaks[k]);
        }
        figures.push_back({"peak resident, 10,000 vs 1,000,000 rows", peaks[0], peaks[1]});
    }

    std::printf("\n");
    bool flat = true;
    for (const Figure& figure : figures) {
        Print(figure);
        flat = flat && figure.Flat();
    }
    std::printf("(checksum %g)\n", checksum);
    return flat ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const long sqlCycles = argc > 1 ? std::atol(argv[1]) : 100000;
    const long sessionCycles = argc > 2 ? std::atol(argv[2]) : 10000;
    if (sqlCycles < 1 || sessionCycles < 1) {
        std::fprintf(stderr, "usage: %s [sql-cycles [session-cycles]] (each at least 1)\n",
                     argv[0]);
        return 2;
    }
    try {
        return Run(sqlCycles, sessionCycles);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lifetime_cycles: %s\n", error.what());
        return 2;
    }
}
