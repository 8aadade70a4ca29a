#include "util/arquivo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

#include "util/erros.h"

namespace ximbra {
namespace {

[[noreturn]] void FalhaSistema() { throw ErroDoSistema(errno); }

std::string Pasta(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
}

std::string Nome(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

// The file a symbolic link names; the path itself otherwise.
std::string Resolvido(const std::string& caminho) {
  struct stat info {};
  if (::lstat(caminho.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* real = ::realpath(caminho.c_str(), nullptr)) {
      std::string resultado(real);
      std::free(real);
      return resultado;
    }
  }
  return caminho;
}

// A temporary file we created ourselves: a regular file with one name.
void VerificaProprio(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) FalhaSistema();
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) throw ErroDoSistema(EEXIST);
}

Descritor CriaComNomeProprio(const std::string& destino, std::string& nome) {
  static constexpr char kLetras[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device dispositivo;
  std::mt19937 gerador(dispositivo());
  std::uniform_int_distribution<std::size_t> letra(0, sizeof kLetras - 2);
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    std::string sufixo(8, ' ');
    for (char& c : sufixo) c = kLetras[letra(gerador)];
    nome = Pasta(destino) + "." + Nome(destino) + "." + sufixo + ".tmp";
    Descritor fd(::open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.Valido()) return fd;
    if (errno != EEXIST) FalhaSistema();
  }
  throw ErroDoSistema(EEXIST);
}

// The fixed temporary file, locked. The run that held the lock before may
// have renamed that very file into place since we opened it: then the name
// is opened again.
Descritor CriaBloqueado(const std::string& nome) {
  for (int tentativa = 0; tentativa < 10; ++tentativa) {
    Descritor fd(::open(nome.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.Valido()) FalhaSistema();
    if (::flock(fd.Fd(), LOCK_EX | LOCK_NB) != 0) FalhaSistema();
    struct stat aberto {
    }, nomeado{};
    if (::fstat(fd.Fd(), &aberto) != 0) FalhaSistema();
    if (::lstat(nome.c_str(), &nomeado) == 0 && nomeado.st_ino == aberto.st_ino &&
        nomeado.st_dev == aberto.st_dev) {
      VerificaProprio(fd.Fd());
      if (::ftruncate(fd.Fd(), 0) != 0) {
        const int erro = errno;
        ::unlink(nome.c_str());
        throw ErroDoSistema(erro);
      }
      return fd;
    }
  }
  throw ErroDoSistema(EWOULDBLOCK);
}

}  // namespace

Descritor::Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}

Descritor& Descritor::operator=(Descritor&& outro) noexcept {
  std::swap(fd_, outro.fd_);
  return *this;
}

Descritor::~Descritor() {
  if (fd_ >= 0) ::close(fd_);
}

bool Descritor::Fecha() {
  const int fd = std::exchange(fd_, -1);
  return fd < 0 || ::close(fd) == 0;
}

std::string LeArquivoInteiro(const std::string& caminho) {
  Descritor fd(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valido()) FalhaSistema();
  struct stat info {};
  if (::fstat(fd.Fd(), &info) != 0) FalhaSistema();
  if (!S_ISREG(info.st_mode)) throw ErroDoSistema(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  std::string texto;
  char bloco[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Fd(), bloco, sizeof bloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      FalhaSistema();
    }
    if (n == 0) break;
    texto.append(bloco, static_cast<std::size_t>(n));
  }
  return texto;
}

SubstituicaoArquivo::SubstituicaoArquivo(const std::string& destino, Modo modo)
    : destino_(Resolvido(destino)) {
  {
    Descritor alvo(::open(destino_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (alvo.Valido()) {
      struct stat existente {};
      if (::fstat(alvo.Fd(), &existente) != 0) FalhaSistema();
      // Root may open anything: the permission bits still say read-only.
      if ((existente.st_mode & 0222) == 0) throw ErroDoSistema(EACCES);
      existia_ = true;
      modo_ = existente.st_mode & 07777;
      dono_ = existente.st_uid;
      grupo_ = existente.st_gid;
    } else if (errno != ENOENT) {
      FalhaSistema();
    }
  }
  if (modo == Modo::Exclusivo) {
    temporario_ = Pasta(destino_) + "." + Nome(destino_) + ".gerando";
    fd_ = CriaBloqueado(temporario_);
  } else {
    fd_ = CriaComNomeProprio(destino_, temporario_);
  }
}

SubstituicaoArquivo::~SubstituicaoArquivo() {
  // Still open, and still locked where locked: nobody else uses the file.
  if (!concluido_) ::unlink(temporario_.c_str());
}

void SubstituicaoArquivo::Escreve(std::string_view dados) {
  while (!dados.empty()) {
    const ssize_t n = ::write(fd_.Fd(), dados.data(), dados.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      FalhaSistema();
    }
    dados.remove_prefix(static_cast<std::size_t>(n));
  }
}

void SubstituicaoArquivo::Conclui() {
  if (existia_) {
    // The owner is kept where the user may change it (root); otherwise the
    // new file is the user's, which is no error.
    [[maybe_unused]] const int dono = ::fchown(fd_.Fd(), dono_, grupo_);
    if (::fchmod(fd_.Fd(), modo_) != 0) FalhaSistema();
  }
  if (::fsync(fd_.Fd()) != 0) FalhaSistema();
  if (::rename(temporario_.c_str(), destino_.c_str()) != 0) FalhaSistema();
  concluido_ = true;
  // The target holds the new content, flushed: what follows cannot undo
  // that, so it reports nothing. Closing releases the lock.
  fd_.Fecha();
  const std::string pasta = Pasta(destino_);
  Descritor dir(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valido()) ::fsync(dir.Fd());
}

}  // namespace ximbra
