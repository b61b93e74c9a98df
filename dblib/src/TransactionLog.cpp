#include "TransactionLog.h"

#include "Concat.h"
#include "Sqlite.h"
#include "Status.h"
#include "dblib/dblib.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace dblib {

namespace {

constexpr const char* kSignature = "-- dblib transaction log";

std::string Utf8Of(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

[[noreturn]] void LogError(const std::string& what) {
    throw SqlError(DBL_ERR_IO, {what});
}

} // namespace

std::string LocalTimeText(const char* format) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqliteDatabase db(raw);
    if (!db) {
        return {};
    }
    auto statement = PrepareSqlite(db.get(), "SELECT strftime(?1, 'now', 'localtime')");
    sqlite3_bind_text(statement.get(), 1, format, -1, SQLITE_STATIC);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) {
        return {};
    }
    return reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
}

TransactionLog::TransactionLog(std::filesystem::path path, std::string databaseName)
    : path_(std::move(path)), databaseName_(std::move(databaseName)) {}

std::filesystem::path TransactionLog::PathFor(const std::filesystem::path& databaseFile) {
    auto log = databaseFile;
    log.replace_extension(".log");
    if (log == databaseFile) {
        log += ".log";
    }
    return log;
}

bool TransactionLog::IsLogFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string first(std::char_traits<char>::length(kSignature), '\0');
    return in.read(first.data(), static_cast<std::streamsize>(first.size())) && first == kSignature;
}

std::string TransactionLog::Header(const std::string& continuing) const {
    std::string header = Concat(kSignature, " of database '", databaseName_, "', begun ",
                                LocalTimeText("%Y-%m-%d %H:%M:%S"));
    if (!continuing.empty()) {
        header += Concat(", continuing ", continuing);
    }
    header += '\n';
    return header;
}

bool TransactionLog::EnsureFile() {
    if (usable_ && *usable_) {
        std::error_code error;
        if (std::filesystem::exists(path_, error)) {
            return true;
        }
    }
    std::error_code error;
    if (std::filesystem::exists(path_, error)) {
        usable_ = IsLogFile(path_);
        return *usable_;
    }
    std::ofstream out(path_, std::ios::binary);
    out << Header({});
    if (!out.flush()) {
        LogError(Concat("the transaction log '", Utf8Of(path_), "' cannot be created"));
    }
    usable_ = true;
    return true;
}

void TransactionLog::Append(const std::string& text) {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << text;
    if (!out.flush()) {
        LogError(Concat("the transaction was committed, but the transaction log '", Utf8Of(path_),
                        "' could not be written"));
    }
}

void TransactionLog::Commit(const std::function<void()>& commit, const std::string& text) {
    std::lock_guard lock(mutex_);
    const bool logged = EnsureFile();
    commit();
    if (logged && !text.empty()) {
        Append(text);
    }
}

void TransactionLog::MarkSnapshot(const std::function<void()>& pin, const std::string& note) {
    std::lock_guard lock(mutex_);
    pin();
    if (EnsureFile()) {
        Append(note);
    }
}

TransactionLog::Extent TransactionLog::Open() {
    std::lock_guard lock(mutex_);
    if (!EnsureFile()) {
        throw SqlError(DBL_ERR_UNKNOWN_BACKUP_OPERATION,
                       {Concat("the database '", databaseName_,
                               "' keeps no transaction log (another file is named ",
                               Utf8Of(path_.filename()), ")")});
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    if (error) {
        LogError(Concat("the transaction log '", Utf8Of(path_), "' cannot be read"));
    }
    return {size, generation_};
}

std::string TransactionLog::Read(std::uint64_t offset, std::size_t size, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) {
        throw SqlError(
            DBL_ERR_UNKNOWN_BACKUP_OPERATION,
            {"the transaction log was renamed by another backup while this one read it"});
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) != size) {
        LogError(Concat("the transaction log '", Utf8Of(path_), "' cannot be read"));
    }
    return bytes;
}

std::filesystem::path TransactionLog::NewRenamedPath() const {
    // YYMMDDxx.log, xx from AA to ZZ: the first name not taken.
    const std::string date = LocalTimeText("%Y%m%d").substr(2);
    for (char first = 'A'; first <= 'Z'; ++first) {
        for (char second = 'A'; second <= 'Z'; ++second) {
            const std::string name = Concat(date, std::string{first, second}, ".log");
            auto candidate = path_.parent_path() / name;
            std::error_code error;
            if (!std::filesystem::exists(candidate, error) && !error) {
                return candidate;
            }
        }
    }
    LogError(Concat("no name is left for renaming the transaction log '", Utf8Of(path_), "'"));
}

std::string TransactionLog::Rename(std::uint64_t length, std::uint64_t generation,
                                   const std::function<bool()>& blocked) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) {
        throw SqlError(
            DBL_ERR_UNKNOWN_BACKUP_OPERATION,
            {"the transaction log was renamed by another backup while this one read it"});
    }
    if (blocked()) {
        throw SqlError(DBL_ERR_LOG_RENAME_BLOCKED, {});
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    if (error || size < length) {
        LogError(Concat("the transaction log '", Utf8Of(path_), "' cannot be read"));
    }
    // What was committed after the backup opened the log goes on in the new one.
    std::string tail(size - length, '\0');
    {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(length));
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    const auto renamed = NewRenamedPath();
    std::filesystem::rename(path_, renamed, error);
    if (error) {
        LogError(Concat("the transaction log '", Utf8Of(path_),
                        "' cannot be renamed: ", error.message()));
    }
    std::filesystem::resize_file(renamed, length, error);
    const std::string name = Utf8Of(renamed.filename());
    std::ofstream out(path_, std::ios::binary);
    out << Header(name) << tail;
    if (!out.flush() || error) {
        LogError(Concat("the transaction log '", Utf8Of(path_), "' cannot be restarted"));
    }
    ++generation_;
    usable_ = true;
    return name;
}

} // namespace dblib
