#include "db/cliente.h"

namespace ximbra::db {

// An empty host is localhost over TCP here: the library's named pipe is taken
// only when asked for.
std::string SoqueteDoHostVazio() { return {}; }

}  // namespace ximbra::db
