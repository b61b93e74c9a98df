// The frame of an entry-point call: find the context of the communication
// area, serialise calls on it, clear its status, run the body and write the
// outcome back. No exception leaves an entry point.
#pragma once

#include "ClientContext.h"
#include "Connection.h"

#include <new>

namespace dblib {

template <class Body>
void RunCall(dbl_sqlca* sqlca, Body&& body) {
    if (sqlca == nullptr) {
        return;
    }
    std::shared_ptr<ClientContext> context;
    try {
        context = AcquireContext(sqlca);
    } catch (...) {
        ClearStatus(*sqlca);
        sqlca->sqlcode = DBL_ERR_MEMORY;
        return;
    }
    std::lock_guard lock(context->CallMutex());
    ClearStatus(*sqlca);
    CallStatus status;
    context->Working() = true;
    struct Done {
        std::atomic<bool>& working;
        ~Done() { working = false; }
    } done{context->Working()};
    try {
        body(*context, status);
    } catch (const SqlError& error) {
        status.Fail(error);
    } catch (const std::bad_alloc&) {
        status.Fail(SqlError(DBL_ERR_MEMORY, {"out of memory"}));
    } catch (const std::exception& error) {
        status.Fail(SqlError(DBL_ERR_INTERNAL, {error.what()}));
    }
    try {
        status.WriteTo(*sqlca, *context);
    } catch (...) {
        sqlca->sqlcode = status.Code();
    }
}

// A call that needs the connection of the area.
template <class Body>
void RunConnected(dbl_sqlca* sqlca, Body&& body) {
    RunCall(sqlca, [&](ClientContext& context, CallStatus& status) {
        Connection* connection = context.CurrentConnection();
        if (connection == nullptr) {
            throw SqlError(DBL_ERR_NOT_CONNECTED, {});
        }
        body(*connection, status);
    });
}

} // namespace dblib
