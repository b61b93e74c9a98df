/* Fault injection for the engine's tests: the test build dblib7faults of the
 * engine (and no library that clients load) routes SQLite's file access
 * through a shim that fails a chosen write or sync of the database files, the
 * write-ahead log, journals, temporary files and backup snapshots. Neither SQL
 * nor a connection string reaches it; only these entry points do.
 *
 * dblib_fault_install: makes the shim SQLite's default file system; files
 *   opened before it bypass the shim, so call it before the first connection.
 *   Answers 1 when the shim is in place.
 * dblib_fault_arm: counts from now on the operations of the kinds given
 *   (DBLIB_FAULT_WRITE, DBLIB_FAULT_SYNC, or both); operation number nth
 *   (from 1) fails with the error (DBLIB_FAULT_IO_ERROR: SQLite's I/O error;
 *   DBLIB_FAULT_DISK_FULL: a full disk), and with persistent non-zero every
 *   later one too, as a failed disk or a full one does. nth 0 only counts.
 * dblib_fault_disarm: stops counting and failing.
 * dblib_fault_count, dblib_fault_injected: the operations counted and those
 *   failed since the last arming.
 */
#ifndef DBLIB_FAULTS_H
#define DBLIB_FAULTS_H

#include "dblib/dblib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DBLIB_FAULT_WRITE 1
#define DBLIB_FAULT_SYNC 2

#define DBLIB_FAULT_IO_ERROR 1
#define DBLIB_FAULT_DISK_FULL 2

#define DBLIB_FAULT_ENTRY_POINTS(X)                                                                \
    X(dblib_fault_install, int32_t, (void))                                                        \
    X(dblib_fault_arm, void,                                                                       \
      (int32_t operations, uint32_t nth, int32_t error, int32_t persistent))                       \
    X(dblib_fault_disarm, void, (void))                                                            \
    X(dblib_fault_count, uint32_t, (void))                                                         \
    X(dblib_fault_injected, uint32_t, (void))

#define DBLIB_DECLARE_FN_TYPE(name, result, parameters)                                            \
    typedef result(DBLIB_CALL* name##_fn) parameters;
DBLIB_FAULT_ENTRY_POINTS(DBLIB_DECLARE_FN_TYPE)
#undef DBLIB_DECLARE_FN_TYPE
#ifndef DBLIB_NO_PROTOTYPES
#define DBLIB_DECLARE_PROTOTYPE(name, result, parameters) result DBLIB_CALL name parameters;
DBLIB_FAULT_ENTRY_POINTS(DBLIB_DECLARE_PROTOTYPE)
#undef DBLIB_DECLARE_PROTOTYPE
#endif

#ifdef __cplusplus
}
#endif

#endif /* DBLIB_FAULTS_H */
