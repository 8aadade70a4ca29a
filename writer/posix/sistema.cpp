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

namespace ximbra::escrita::posix {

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
  if (bloqueio == Bloqueio::Exclusivo) {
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

void SistemaPosix::Esvazia(Arquivo& arquivo) {
  if (::ftruncate(Posix(arquivo).Fd(), 0) != 0) FalhaSistema();
  if (::lseek(Posix(arquivo).Fd(), 0, SEEK_SET) < 0) FalhaSistema();
}

void SistemaPosix::Substitui(Arquivo& temporario, const std::string& destino) {
  if (::rename(temporario.Caminho().c_str(), destino.c_str()) != 0) FalhaSistema();
}

void SistemaPosix::DescarregaPasta(const std::string& pasta) noexcept {
  Descritor dir(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valido()) ::fsync(dir.Fd());
}

void SistemaPosix::Remove(const std::string& caminho) noexcept { ::unlink(caminho.c_str()); }

}  // namespace ximbra::escrita::posix

namespace ximbra::escrita {

const char kSeparadores[] = "/";

Falha ClasseDaFalha(const ErroEntradaSaida& erro) {
  switch (erro.Codigo()) {
    case EACCES:
    case EPERM:
    case EROFS:
      return Falha::AcessoNegado;
    case ENAMETOOLONG:
      return Falha::NomeLongo;
    case EEXIST:
      return Falha::JaExiste;
    default:
      return Falha::Outra;
  }
}

SistemaArquivos& SistemaArquivos::Padrao() {
  static posix::SistemaPosix sistema;
  return sistema;
}

}  // namespace ximbra::escrita
