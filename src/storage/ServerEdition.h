#pragma once

#include "storage/DbBackend.h"
#include "storage/PgConnection.h"

#include <memory>

// The network edition. With a server backend installed, GetQuery, ExecSQL,
// ExecAffected, LastInsertId, DbTransaction and every helper built on them run
// on it instead of the SQLite file; statements stay in program form (see
// SqlDialect.h). Without one, the single-machine edition runs as always.
void UseServerBackend(std::unique_ptr<DbBackend> backend);
// The installed backend, or null in the single-machine edition. Interface
// thread only, like the helpers.
DbBackend* ServerBackend();
inline bool OnServer() { return ServerBackend() != nullptr; }
// The dialect of the engine the helpers run on.
const SqlDialect& CurrentDialect();

// The server named in Config.ini, section Main: ServerHost, ServerPort,
// ServerDatabase, ServerUser, ServerSSLMode, and ServerPasswordFile (a file only
// its owner may read; relative to the data home). Not set when ServerHost or
// ServerDatabase is empty: the single-machine edition.
PgSettings ConfiguredServer();
