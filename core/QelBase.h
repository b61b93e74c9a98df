// The driver-independent data-access components: the session base with the
// error model, field and variable definitions, the statement base with its
// row set, and blob streams. A database driver derives from TVarnelSession
// and TVarnelSQL and implements their pure operations.
#pragma once

#include "core/BlobStream.h"
#include "core/Component.h"
#include "core/FieldDefs.h"
#include "core/Messages.h"
#include "core/Stream.h"
#include "core/VarnelException.h"
#include "core/VarnelSQL.h"
#include "core/VarnelSession.h"
