// The SQL Anywhere driver: the session component with its server services,
// callbacks and backup, the statement pool, the statement component with its
// blob streams, and the client library's entry points as the driver binds them.
#pragma once

#include "asa/AsaBlobStream.h"
#include "asa/AsaDescriptor.h"
#include "asa/AsaException.h"
#include "asa/AsaSQL.h"
#include "asa/AsaSession.h"
#include "asa/AsaTypes.h"
#include "asa/CallbackThunks.h"
#include "asa/ClientLibrary.h"
#include "asa/ConnectionStrings.h"
#include "asa/DateTimeRecord.h"
#include "asa/SQLEntryPoints.h"
#include "asa/StatementPool.h"
#include "asa/UnsupportedEntryPoint.h"
