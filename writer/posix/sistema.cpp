// The file writer's system calls on POSIX systems (writer/sistema_arquivos.h):
// the calls on an open file and the temporary file; the rest of the class in
// the files beside it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/plataforma.h"
#include "writer/arquivo.h"
#include "writer/posix/sistema.h"

namespace ximbra::escrita {

[[noreturn]] void FalhaSistema() { throw plataforma::ErroDoSistema(errno); }

struct stat Estado(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) FalhaSistema();
  return info;
}

// The folder a path's last name is in.
std::string PastaAcima(const std::string& caminho) {
  const std::size_t barra = caminho.find_last_of('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : caminho.substr(0, barra);
}

std::unique_ptr<Arquivo> SistemaPosix::CriaTemporario(const std::string& caminho,
                                                      Bloqueio bloqueio) {
  Descritor fd;
  if (bloqueio == Bloqueio::kExclusivo) {
    fd = CriaBloqueado(caminho);
  } else {
    fd = Descritor(
        ::open(caminho.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valido()) FalhaSistema();
  }
  const struct stat info = Estado(fd.Fd());
  return std::make_unique<ArquivoPosix>(caminho, std::move(fd), info);
}

void SistemaPosix::Escreve(Arquivo& arquivo, std::string_view dados) {
  while (!dados.empty()) {
    const ssize_t n = ::write(Posix(arquivo).Fd(), dados.data(), dados.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      FalhaSistema();
    }
    dados.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::size_t SistemaPosix::Le(Arquivo& arquivo, std::uint64_t posicao, char* destino,
                             std::size_t tamanho) {
  for (;;) {
    const ssize_t n = ::pread(Posix(arquivo).Fd(), destino, tamanho, static_cast<off_t>(posicao));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) FalhaSistema();
  }
}

void SistemaPosix::Descarrega(Arquivo& arquivo) {
  if (::fsync(Posix(arquivo).Fd()) != 0) FalhaSistema();
}

void SistemaPosix::Reserva(Arquivo& arquivo, std::uint64_t tamanho) {
  const int fd = Posix(arquivo).Fd();
  // Opened before the statement: a target removed since then would take the
  // new content with it, and nobody would find it.
  if (Estado(fd).st_nlink == 0) throw plataforma::ErroDoSistema(ENOENT);
  // The blocks the file lacks for that size, its size left as it is: the
  // old content stays readable until the new is written over it.
  while (tamanho > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(tamanho)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EOPNOTSUPP || errno == ENOSYS) break;
    FalhaSistema();
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) FalhaSistema();
}

void SistemaPosix::Corta(Arquivo& arquivo, std::uint64_t tamanho) {
  if (::ftruncate(Posix(arquivo).Fd(), static_cast<off_t>(tamanho)) != 0) FalhaSistema();
}

void SistemaPosix::AbreCopia(Arquivo& copia, const Arquivo& alvo) noexcept {
  const int fd = Posix(copia).Fd();
  struct stat info {};
  if (::fstat(Posix(alvo).Fd(), &info) != 0) return;
  // Only with the target's group are the group's bits the target's.
  if (::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) return;
  // Then the target's access ACL, or none: the folder's default ACL gave the
  // copy one, which only its owner-only mode masks. Without it the copy stays
  // owner-only.
  try {
    if (!AssumeAcl(fd, Posix(alvo).Fd())) return;
  } catch (const ErroEntradaSaida&) {
    return;
  }
  ::fchmod(fd, info.st_mode & 0666);
}

void SistemaPosix::Substitui(Arquivo& temporario, const std::string& destino) {
  if (::rename(temporario.Caminho().c_str(), destino.c_str()) != 0) FalhaSistema();
}

// A folder's fsync may fail where its file system flushes no folder; one that
// cannot be opened (write and search, no read: 1733) is flushed with its
// whole file system, which must succeed for the rename to be on the disk.
void SistemaPosix::DescarregaPasta(const std::string& pasta, Arquivo& aberto) {
  Descritor dir(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valido()) {
    ::fsync(dir.Fd());
  } else if (::syncfs(Posix(aberto).Fd()) != 0) {
    FalhaSistema();
  }
}

void SistemaPosix::Remove(const std::string& caminho) noexcept { ::unlink(caminho.c_str()); }

}  // namespace ximbra::escrita

namespace ximbra::escrita {

const char kSeparadores[] = "/";

std::size_t TamanhoDoNome(std::string_view nome) { return nome.size(); }

bool SoUnidade(std::string_view) { return false; }

Falha ClasseDaFalha(const ErroEntradaSaida& erro) {
  switch (erro.Codigo()) {
    case EACCES:
    case EPERM:
    case EROFS:
      return Falha::kAcessoNegado;
    case ENAMETOOLONG:
      return Falha::kNomeLongo;
    case EEXIST:
      return Falha::kJaExiste;
    default:
      return Falha::kOutra;
  }
}

SistemaArquivos& SistemaArquivos::Padrao() {
  static SistemaPosix sistema;
  return sistema;
}

}  // namespace ximbra::escrita
