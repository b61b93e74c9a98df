// The enumerations and event types of the SQL Anywhere components. Each
// enumeration is one byte with the values of the automation enumeration of the
// same meaning.
#pragma once

#include "core/Component.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qel {

// How a session reaches its server.
enum TAsaServerType : std::uint8_t {
    stClient = 0,    // connect only
    stServer = 1,    // start the server engine, then connect
    stWorkgroup = 2, // connect; start the engine and connect again when none answers
};

enum TAsaTransIsolation : std::uint8_t {
    atUnchanged = 0, // the server's setting is left alone
    atReadUncommitted = 1,
    atReadCommitted = 2,
    atReapeatableRead = 3,
    atSerializable = 4,
};

// What GetConnectionInfo asks for.
enum TAsaConnectionInfo : std::uint8_t {
    ciEngineVersion = 0,
    ciEngineName = 1,
    ciDatabaseName = 2,
};

// What GetProperty asks for.
enum TAsaPropertyType : std::uint8_t {
    ptServerAddress = 0,
};

enum TServerMessageType : std::uint8_t {
    smtUnknown = 0,
    smtInfo = 1,
    smtWarning = 2,
    smtAction = 3,
    smtStatus = 4,
};

// Which files a backup copies and what happens to the transaction log.
enum TAsaBackupType : std::uint8_t {
    btFull = 0,               // database files and the log, copied
    btFullRenameLog = 1,      // the same, the log renamed on the server
    btRenameLog = 2,          // the log renamed on the server, nothing copied
    btFullRenameLocalLog = 3, // everything copied; the local log copy takes the new name
    btRenameLocalLog = 4,     // only the log copied, under its new name
    btFullRestartLog = 5,     // everything copied; the old log deleted on the server
    btRestartLog = 6,         // the old log deleted on the server, nothing copied
};

// Arguments after the sender; those taken by reference are answers of the handler.
using TServerWaitEvent = std::function<void(TComponent* sender, bool& abortRequest)>;
using TServerMessageEvent =
    std::function<void(TComponent* sender, TServerMessageType messageType, std::int32_t messageCode,
                       const std::string& message)>;
using TDebugMessageEvent = std::function<void(TComponent* sender, const std::string& message)>;
using TLocateServersEvent = std::function<void(TComponent* sender, const std::string& serverName,
                                               const std::string& serverAddress,
                                               std::int32_t serverPort, bool& abortLocate)>;
using TBackupEvent =
    std::function<void(TComponent* sender, const std::string& backupFile, std::int32_t currPage,
                       std::int32_t numOfPages, bool& abortBackup)>;

} // namespace qel
