// The connection's values read from the settings file, given to the
// connection: the one place where the settings meet the database layer.
#pragma once

#include "db/conexao.h"
#include "settings/configuracao.h"

namespace ximbra::layout {

// Gives the connection the values read: database, host, password, user,
// port and TLS. The window and the command line both connect this way.
void DefineConexao(const config::ValoresConexao& valores, db::Conexao& conexao);

}  // namespace ximbra::layout
