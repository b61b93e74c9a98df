#include "Engines.h"

#include "Concat.h"
#include "Status.h"
#include "dblib/dblib.h"
#include "sql/Lexer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace dblib {

namespace {

// The client's file name as a path of this platform: clients name files in the
// ANSI code page with Windows separators, which POSIX systems read as "/".
std::filesystem::path ClientPath(std::string file) {
#ifndef _WIN32
    std::replace(file.begin(), file.end(), '\\', '/');
#endif
    return std::filesystem::path(file);
}

std::string Utf8Of(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

Database::Database(std::string engineName, std::string name, std::string file, std::string fileKey,
                   bool autoStarted)
    : engineName_(std::move(engineName)), name_(std::move(name)), file_(std::move(file)),
      fileKey_(std::move(fileKey)), autoStarted_(autoStarted) {}

EngineRegistry& EngineRegistry::Instance() {
    static EngineRegistry registry;
    return registry;
}

std::string DatabaseNameOfFile(const std::string& file) {
    std::string name = file;
    const auto slash = name.find_last_of("/\\:");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

EngineRegistry::Engine* EngineRegistry::FindEngine(const std::string& name) {
    const auto found = std::find_if(engines_.begin(), engines_.end(), [&](const Engine& engine) {
        return sql::EqualsIgnoringCase(engine.name, name);
    });
    return found == engines_.end() ? nullptr : &*found;
}

std::shared_ptr<Database> EngineRegistry::Attach(const ConnectionParameters& parameters) {
    std::lock_guard lock(mutex_);
    std::string databaseName = parameters.databaseName;
    if (databaseName.empty() && !parameters.databaseFile.empty()) {
        databaseName = DatabaseNameOfFile(parameters.databaseFile);
    }
    std::string engineName = parameters.engineName.empty() ? databaseName : parameters.engineName;

    Engine* engine = nullptr;
    if (engineName.empty()) {
        // No names at all: the only engine there is.
        if (engines_.size() == 1) {
            engine = &engines_.front();
        }
    } else {
        engine = FindEngine(engineName);
    }

    std::string fileKey;
    std::string file;
    if (!parameters.databaseFile.empty()) {
        std::error_code error;
        const auto path = std::filesystem::absolute(ClientPath(parameters.databaseFile), error)
                              .lexically_normal();
        if (error || !std::filesystem::is_regular_file(path, error)) {
            throw SqlError(DBL_ERR_DATABASE_NOT_FOUND, {parameters.databaseFile});
        }
        file = Utf8Of(path);
        fileKey = file;
#ifdef _WIN32
        fileKey = sql::ToLower(fileKey);
#endif
    }

    if (engine != nullptr) {
        for (const auto& database : engine->databases) {
            const bool sameName =
                !databaseName.empty() && sql::EqualsIgnoringCase(database->Name(), databaseName);
            const bool sameFile = !fileKey.empty() && database->FileKey() == fileKey;
            if (sameName || sameFile || (databaseName.empty() && fileKey.empty())) {
                if (sameName && !fileKey.empty() && !sameFile) {
                    throw SqlError(DBL_ERR_DATABASE_NOT_STARTED,
                                   {Concat("a database named '", database->Name(),
                                           "' with another file runs on '", engine->name, "'")});
                }
                ++std::find_if(engine->connections.begin(), engine->connections.end(),
                               [&](const auto& entry) { return entry.first == database.get(); })
                      ->second;
                return database;
            }
        }
    }
    if (fileKey.empty()) {
        if (engine == nullptr) {
            throw SqlError(DBL_ERR_SERVER_NOT_FOUND, {engineName});
        }
        throw SqlError(DBL_ERR_DATABASE_NOT_FOUND, {databaseName});
    }
    if (engine == nullptr) {
        engines_.push_back(Engine{engineName.empty() ? databaseName : engineName, true, {}, {}});
        engine = &engines_.back();
    }
    auto database = std::make_shared<Database>(engine->name, databaseName, file, fileKey, true);
    engine->databases.push_back(database);
    engine->connections.emplace_back(database.get(), 1);
    return database;
}

void EngineRegistry::Detach(const std::shared_ptr<Database>& database) {
    if (!database) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (auto engine = engines_.begin(); engine != engines_.end(); ++engine) {
        const auto entry =
            std::find_if(engine->connections.begin(), engine->connections.end(),
                         [&](const auto& item) { return item.first == database.get(); });
        if (entry == engine->connections.end()) {
            continue;
        }
        if (--entry->second == 0 && database->AutoStarted()) {
            engine->connections.erase(entry);
            std::erase(engine->databases, database);
            if (engine->databases.empty() && engine->autoStarted) {
                engines_.erase(engine);
            }
        }
        return;
    }
}

} // namespace dblib
