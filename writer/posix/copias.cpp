// The copies' folder: where the complete copy of a rewrite in place goes when
// the target's own folder refuses new names.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/plataforma.h"
#include "writer/arquivo.h"
#include "writer/posix/sistema.h"

namespace ximbra::escrita {

namespace {

// Whether the folder is this user's own (its owner is the effective user)
// and this user may make names in it.
bool DaPropria(const std::string& pasta) {
  struct stat info {};
  return ::stat(pasta.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         ::faccessat(AT_FDCWD, pasta.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The folder for the copies of rewrites in place in the user's own home:
// $XDG_STATE_HOME/ximbra (an absolute one, as the XDG rules have it), by
// default ~/.local/state/ximbra, the home being $HOME or the account's.
// Only where the home is this user's and may be written, and every folder
// made is made in one of this user's own: root with another account's HOME
// (sudo, setpriv) never makes a folder there, and a HOME that cannot be
// written (/nonexistent) gives none.
std::optional<std::string> PastaNaCasa() {
  std::string pasta;
  const char* estado = std::getenv("XDG_STATE_HOME");
  if (estado != nullptr && estado[0] == '/') {
    pasta = std::string(estado) + "/ximbra";
  } else {
    std::string casa;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      casa = home;
    } else if (const passwd* conta = ::getpwuid(::geteuid()); conta != nullptr && conta->pw_dir) {
      casa = conta->pw_dir;
    }
    if (casa.empty() || !DaPropria(casa)) return std::nullopt;
    pasta = casa + "/.local/state/ximbra";
  }
  // The nearest folder of the way that exists must be the user's own.
  std::vector<std::string> faltam;
  std::string existe = pasta;
  for (struct stat info{}; ::stat(existe.c_str(), &info) != 0; existe = PastaAcima(existe)) {
    if (errno != ENOENT || existe == "/") return std::nullopt;
    faltam.push_back(existe);
  }
  if (!DaPropria(existe)) return std::nullopt;
  for (auto falta = faltam.rbegin(); falta != faltam.rend(); ++falta) {
    if (::mkdir(falta->c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  }
  if (!DaPropria(pasta)) return std::nullopt;
  return pasta;
}

// Elsewhere, on a file system that survives a reboot where the system has
// one: /var/tmp/ximbra-<user>, a folder of the user's own of mode 0700; where
// that name is taken by anything else, a new folder of a random name beside
// it, never one that another account made.
std::string PastaReserva() {
  struct stat info {};
  const std::string base =
      ::stat("/var/tmp", &info) == 0 && S_ISDIR(info.st_mode) ? "/var/tmp" : "/tmp";
  const passwd* conta = ::getpwuid(::geteuid());
  const std::string nome =
      base + "/ximbra-" +
      (conta != nullptr && conta->pw_name != nullptr && conta->pw_name[0] != '\0'
           ? std::string(conta->pw_name)
           : std::to_string(::geteuid()));
  if (::mkdir(nome.c_str(), 0700) == 0) {
    if (::chmod(nome.c_str(), 0700) != 0)
      throw ErroPastaDeCopias(plataforma::ErroDoSistema(errno), nome);
  } else if (errno != EEXIST) {
    throw ErroPastaDeCopias(plataforma::ErroDoSistema(errno), nome);
  }
  struct stat achada {};
  if (::lstat(nome.c_str(), &achada) == 0 && S_ISDIR(achada.st_mode) &&
      achada.st_uid == ::geteuid() && (achada.st_mode & 07777) == 0700) {
    return nome;
  }
  std::string nova = nome + "-XXXXXX";
  if (::mkdtemp(nova.data()) == nullptr)
    throw ErroPastaDeCopias(plataforma::ErroDoSistema(errno), nova);
  return nova;
}

}  // namespace

std::string SistemaPosix::PastaDeCopias() {
  if (std::optional<std::string> pasta = PastaNaCasa()) return *std::move(pasta);
  return PastaReserva();
}

}  // namespace ximbra::escrita
