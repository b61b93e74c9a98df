// The engines running in this process and the databases started on them. A
// connection that names a database file starts the database (and its engine)
// when they are not running, and stops them when the last connection to them
// ends.
#pragma once

#include "ConnectionString.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dblib {

class Database {
public:
    Database(std::string engineName, std::string name, std::string file, std::string fileKey,
             bool autoStarted);

    const std::string& EngineName() const { return engineName_; }
    const std::string& Name() const { return name_; }
    // The file as SQLite opens it (UTF-8).
    const std::string& File() const { return file_; }
    const std::string& FileKey() const { return fileKey_; }
    bool AutoStarted() const { return autoStarted_; }

private:
    std::string engineName_;
    std::string name_;
    std::string file_;
    std::string fileKey_;
    bool autoStarted_;
};

class EngineRegistry {
public:
    static EngineRegistry& Instance();

    // The database a connection with these parameters uses; throws when no
    // such database runs and none is named by file.
    std::shared_ptr<Database> Attach(const ConnectionParameters& parameters);
    // A connection to the database has ended.
    void Detach(const std::shared_ptr<Database>& database);

private:
    struct Engine {
        std::string name;
        bool autoStarted = true;
        std::vector<std::shared_ptr<Database>> databases;
        std::vector<std::pair<Database*, int>> connections;
    };
    Engine* FindEngine(const std::string& name);

    std::mutex mutex_;
    std::vector<Engine> engines_;
};

// The name a database file gives a database: its file name without directory
// and extension.
std::string DatabaseNameOfFile(const std::string& file);

} // namespace dblib
