#include <cstdlib>

#include "db/cliente.h"

namespace ximbra::db {

std::string SoqueteDoHostVazio() {
  // As the library chooses it (its variable is not exported): read here only
  // to name it in a message, never to choose it.
  for (const char* nome : {"MYSQL_UNIX_PORT", "MARIADB_UNIX_PORT"}) {
    if (const char* valor = std::getenv(nome)) return valor;
  }
  return MARIADB_UNIX_ADDR;
}

}  // namespace ximbra::db
