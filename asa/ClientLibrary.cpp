#include "asa/ClientLibrary.h"

namespace qel {

SessionEntryPoints BindSessionEntryPoints(platform::LibraryHandle library) {
    SessionEntryPoints entry;
#define QEL_BIND(name) entry.name = BindClientEntryPoint<name##_fn>(library, #name)
#define QEL_BIND_OPTIONAL(name) entry.name = FindClientEntryPoint<name##_fn>(library, #name)
    QEL_BIND(db_init);
    QEL_BIND_OPTIONAL(db_version_check);
    QEL_BIND(db_fini);
    QEL_BIND(db_start_engine);
    QEL_BIND(db_start_database);
    QEL_BIND(db_stop_database);
    QEL_BIND(db_register_a_callback);
    QEL_BIND(db_string_connect);
    QEL_BIND(db_stop_engine);
    QEL_BIND(db_string_disconnect);
    QEL_BIND(sqlerror_message);
    QEL_BIND(db_cancel_request);
    QEL_BIND(db_is_working);
    QEL_BIND(db_backup);
    QEL_BIND(db_delete_file);
    QEL_BIND(db_connection_info);
    QEL_BIND_OPTIONAL(db_get_property);
    QEL_BIND_OPTIONAL(db_locate_servers);
    QEL_BIND(sql_needs_quotes);
    QEL_BIND_OPTIONAL(db_string_ping_server);
    QEL_BIND(db_find_engine);
    QEL_BIND_OPTIONAL(db_time_change);
    QEL_BIND(alloc_sqlda);
    QEL_BIND(free_sqlda);
    entry.dbpp_commit.Bind(library, "dbpp_commit");
    entry.dbpp_rollback.Bind(library, "dbpp_rollback");
    entry.dbpp_getoption.Bind(library, "dbpp_getoption");
    entry.dbpp_setoption.Bind(library, "dbpp_setoption");
#undef QEL_BIND_OPTIONAL
#undef QEL_BIND
    return entry;
}

} // namespace qel
