#include "asa/SQLEntryPoints.h"

namespace qel {

SQLEntryPoints BindSQLEntryPoints(platform::LibraryHandle library) {
    SQLEntryPoints entry;
#define QEL_BIND_STATEMENT(name) entry.name.Bind(library, #name)
#define QEL_BIND(name) entry.name = BindClientEntryPoint<name##_fn>(library, #name)
    QEL_BIND_STATEMENT(dbpp_prepare);
    QEL_BIND_STATEMENT(dbpp_dropstmt);
    QEL_BIND_STATEMENT(dbpp_execute_into);
    QEL_BIND_STATEMENT(dbpp_execute_imm);
    QEL_BIND_STATEMENT(dbpp_describe);
    QEL_BIND_STATEMENT(dbpp_describe_cursor);
    QEL_BIND_STATEMENT(dbpp_describe_names);
    QEL_BIND_STATEMENT(dbpp_declare);
    QEL_BIND_STATEMENT(dbpp_open);
    QEL_BIND_STATEMENT(dbpp_explain);
    QEL_BIND_STATEMENT(dbpp_fetch);
    QEL_BIND_STATEMENT(dbpp_fetch_array);
    QEL_BIND_STATEMENT(dbpp_get_data);
    QEL_BIND_STATEMENT(dbpp_put_into);
    QEL_BIND_STATEMENT(dbpp_update);
    QEL_BIND_STATEMENT(dbpp_delete);
    QEL_BIND_STATEMENT(dbpp_resume);
    QEL_BIND_STATEMENT(dbpp_close);
    QEL_BIND(alloc_sqlda);
    QEL_BIND(free_sqlda);
    QEL_BIND(alloc_sqlda_noind);
    QEL_BIND(fill_sqlda);
    QEL_BIND(free_sqlda_noind);
    QEL_BIND(free_filled_sqlda);
    QEL_BIND_STATEMENT(dbpp_commit);
    QEL_BIND_STATEMENT(dbpp_rollback);
#undef QEL_BIND
#undef QEL_BIND_STATEMENT
    return entry;
}

} // namespace qel
