// The entry points of the client library that an SQL object calls, bound by
// name from the session's library in this order. A missing one is bound to the
// stub of its own type, which raises "Function not supported by this version of
// the Database Interface library" when called.
#pragma once

#include "asa/ClientLibrary.h"

namespace qel {

struct SQLEntryPoints {
    QEL_STATEMENT_ENTRY_POINT(dbpp_prepare) dbpp_prepare;
    QEL_STATEMENT_ENTRY_POINT(dbpp_dropstmt) dbpp_dropstmt;
    QEL_STATEMENT_ENTRY_POINT(dbpp_execute_into) dbpp_execute_into;
    QEL_STATEMENT_ENTRY_POINT(dbpp_execute_imm) dbpp_execute_imm;
    QEL_STATEMENT_ENTRY_POINT(dbpp_describe) dbpp_describe;
    QEL_STATEMENT_ENTRY_POINT(dbpp_describe_cursor) dbpp_describe_cursor;
    QEL_STATEMENT_ENTRY_POINT(dbpp_describe_names) dbpp_describe_names;
    QEL_STATEMENT_ENTRY_POINT(dbpp_declare) dbpp_declare;
    QEL_STATEMENT_ENTRY_POINT(dbpp_open) dbpp_open;
    QEL_STATEMENT_ENTRY_POINT(dbpp_explain) dbpp_explain;
    QEL_STATEMENT_ENTRY_POINT(dbpp_fetch) dbpp_fetch;
    QEL_STATEMENT_ENTRY_POINT(dbpp_fetch_array) dbpp_fetch_array;
    QEL_STATEMENT_ENTRY_POINT(dbpp_get_data) dbpp_get_data;
    QEL_STATEMENT_ENTRY_POINT(dbpp_put_into) dbpp_put_into;
    QEL_STATEMENT_ENTRY_POINT(dbpp_update) dbpp_update;
    QEL_STATEMENT_ENTRY_POINT(dbpp_delete) dbpp_delete;
    QEL_STATEMENT_ENTRY_POINT(dbpp_resume) dbpp_resume;
    QEL_STATEMENT_ENTRY_POINT(dbpp_close) dbpp_close;
    alloc_sqlda_fn alloc_sqlda = nullptr;
    free_sqlda_fn free_sqlda = nullptr;
    alloc_sqlda_noind_fn alloc_sqlda_noind = nullptr;
    fill_sqlda_fn fill_sqlda = nullptr;
    free_sqlda_noind_fn free_sqlda_noind = nullptr;
    free_filled_sqlda_fn free_filled_sqlda = nullptr;
    QEL_STATEMENT_ENTRY_POINT(dbpp_commit) dbpp_commit;
    QEL_STATEMENT_ENTRY_POINT(dbpp_rollback) dbpp_rollback;
};

SQLEntryPoints BindSQLEntryPoints(platform::LibraryHandle library);

} // namespace qel
