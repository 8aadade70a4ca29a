// Private to db/: the one place that includes the client library's header.
#pragma once

#include <errmsg.h>
#include <mysql.h>

#include <memory>
#include <string>

#include "db/conexao.h"
#include "util/erros.h"

namespace ximbra::db {

struct FechaMysql {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
struct LiberaResultado {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using MysqlPtr = std::unique_ptr<MYSQL, FechaMysql>;
using ResultadoPtr = std::unique_ptr<MYSQL_RES, LiberaResultado>;

struct Conexao::Cliente {
  MysqlPtr mysql;
};

// What a non-blocking call on m that returned status (not 0) waits for.
Passo PassoDe(MYSQL* m, int status);

// The events for a library's _cont() call: when the wait's limit passed, the
// timeout's code is set first, so that the library's text names it as a
// blocking call's does.
int ParaBiblioteca(int eventos);

// The local socket the client library connects to when the host is empty
// (its default, or the one the environment names); empty where it then takes
// localhost over TCP (Windows). One file per platform: db/posix/cliente.cpp,
// db/windows/cliente.cpp.
std::string SoqueteDoHostVazio();

// The library's error on m as ErroBanco, its text trimmed.
ErroBanco ErroDoCliente(MYSQL* m);

// Reports the database's work to the connection's wait hook for as long as it
// lives; only the outermost one reports.
class Espera final {
 public:
  explicit Espera(Conexao& conexao);
  ~Espera();
  Espera(const Espera&) = delete;
  Espera& operator=(const Espera&) = delete;

 private:
  Conexao& conexao_;
};

}  // namespace ximbra::db
