#pragma once

#include "storage/DbBackend.h"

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
