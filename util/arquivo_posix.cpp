// The file writer's system calls on POSIX systems (util/sistema_arquivos.h).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "util/arquivo.h"
#include "util/sistema_arquivos.h"

namespace ximbra {
namespace {

[[noreturn]] void FalhaSistema() { throw ErroDoSistema(errno); }

// Owns a file descriptor; closes it when dropped.
class Descritor final {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
  Descritor& operator=(Descritor&& outro) noexcept {
    std::swap(fd_, outro.fd_);
    return *this;
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int Fd() const { return fd_; }
  bool Valido() const { return fd_ >= 0; }

 private:
  int fd_;
};

class ArquivoPosix final : public Arquivo {
 public:
  ArquivoPosix(std::string caminho, Descritor fd, const struct stat& info)
      : Arquivo(std::move(caminho)), fd_(std::move(fd)), info_(info) {}

  int Fd() const { return fd_.Fd(); }
  // As it was when opened.
  const struct stat& Info() const { return info_; }

 private:
  Descritor fd_;
  struct stat info_;
};

ArquivoPosix& Posix(Arquivo& arquivo) { return static_cast<ArquivoPosix&>(arquivo); }

struct stat Estado(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) FalhaSistema();
  return info;
}

// A temporary file we created ourselves: a regular file of ours with one
// name. One left behind by a run that died keeps the mode it had; nobody
// else may open it from now on.
void VerificaProprio(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid()) {
    throw ErroDoSistema(EEXIST);
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) FalhaSistema();
}

// The mode a file created now would get. Linux tells the mask without
// changing it; elsewhere it is set and put back at once.
mode_t ModoDeArquivoNovo() {
  try {
    const std::string estado = LeArquivoInteiro("/proc/self/status");
    const auto linha = estado.find("\nUmask:");
    if (linha != std::string::npos) {
      return 0666 & ~static_cast<mode_t>(std::strtoul(estado.c_str() + linha + 7, nullptr, 8));
    }
  } catch (const ErroEntradaSaida&) {
  }
  const mode_t mascara = ::umask(0);
  ::umask(mascara);
  return 0666 & ~mascara;
}

// The fixed temporary file, locked. The run that held the lock before may
// have renamed that very file into place since we opened it: then the name
// is opened again.
Descritor CriaBloqueado(const std::string& nome) {
  for (int tentativa = 0; tentativa < 10; ++tentativa) {
    Descritor fd(::open(nome.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valido()) FalhaSistema();
    if (::flock(fd.Fd(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw ArquivoEmUso(ErroDoSistema(errno).what());
      FalhaSistema();
    }
    const struct stat aberto = Estado(fd.Fd());
    struct stat nomeado {};
    if (::lstat(nome.c_str(), &nomeado) == 0 && nomeado.st_ino == aberto.st_ino &&
        nomeado.st_dev == aberto.st_dev) {
      VerificaProprio(fd.Fd(), aberto);
      if (::ftruncate(fd.Fd(), 0) != 0) {
        const int erro = errno;
        ::unlink(nome.c_str());
        throw ErroDoSistema(erro);
      }
      return fd;
    }
  }
  throw ArquivoEmUso(ErroDoSistema(EWOULDBLOCK).what());
}

class SistemaPosix final : public SistemaArquivos {
 public:
  std::string Resolve(const std::string& caminho) override {
    std::string atual = caminho;
    for (int seguidos = 0;; ++seguidos) {
      struct stat info {};
      if (::lstat(atual.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return atual;
      // As many links as the system follows in one path.
      if (seguidos == 40) throw ErroDoSistema(ELOOP);
      std::string alvo(PATH_MAX, '\0');
      const ssize_t n = ::readlink(atual.c_str(), alvo.data(), alvo.size());
      if (n < 0) FalhaSistema();
      alvo.resize(static_cast<std::size_t>(n));
      const auto barra = atual.rfind('/');
      if (!alvo.starts_with('/') && barra != std::string::npos) {
        alvo.insert(0, atual, 0, barra + 1);
      }
      atual = std::move(alvo);
    }
  }

  std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho) override {
    Descritor fd(::open(caminho.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valido()) {
      if (errno == ENOENT) return nullptr;
      FalhaSistema();
    }
    const struct stat info = Estado(fd.Fd());
    // Root may open anything: the permission bits still say read-only.
    if ((info.st_mode & 0222) == 0) throw ErroDoSistema(EACCES);
    return std::make_unique<ArquivoPosix>(caminho, std::move(fd), info);
  }

  std::unique_ptr<Arquivo> CriaTemporario(const std::string& caminho, Bloqueio bloqueio) override {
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

  std::string PastaTemporaria() override {
    const char* pasta = std::getenv("TMPDIR");
    return pasta != nullptr && *pasta != '\0' ? pasta : "/tmp";
  }

  void Escreve(Arquivo& arquivo, std::string_view dados) override {
    while (!dados.empty()) {
      const ssize_t n = ::write(Posix(arquivo).Fd(), dados.data(), dados.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        FalhaSistema();
      }
      dados.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::size_t Le(Arquivo& arquivo, std::uint64_t posicao, char* destino,
                 std::size_t tamanho) override {
    for (;;) {
      const ssize_t n = ::pread(Posix(arquivo).Fd(), destino, tamanho, static_cast<off_t>(posicao));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) FalhaSistema();
    }
  }

  void Descarrega(Arquivo& arquivo) override {
    if (::fsync(Posix(arquivo).Fd()) != 0) FalhaSistema();
  }

  void Esvazia(Arquivo& arquivo) override {
    if (::ftruncate(Posix(arquivo).Fd(), 0) != 0) FalhaSistema();
    if (::lseek(Posix(arquivo).Fd(), 0, SEEK_SET) < 0) FalhaSistema();
  }

  bool AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) override {
    const int fd = Posix(temporario).Fd();
    if (alvo == nullptr) {
      if (::fchmod(fd, ModoDeArquivoNovo()) != 0) FalhaSistema();
      return true;
    }
    const struct stat& info = static_cast<const ArquivoPosix*>(alvo)->Info();
    // Only root gives a file away; a member of the target's group may still
    // give it that group.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
      if (errno != EPERM) FalhaSistema();
      if (::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0 && errno != EPERM) {
        FalhaSistema();
      }
    }
    const struct stat agora = Estado(fd);
    if (agora.st_uid != info.st_uid || agora.st_gid != info.st_gid) return false;
    // After fchown, which may clear the set-id bits.
    if (::fchmod(fd, info.st_mode & 07777) != 0) FalhaSistema();
    return true;
  }

  void Substitui(Arquivo& temporario, const std::string& destino) override {
    if (::rename(temporario.Caminho().c_str(), destino.c_str()) != 0) FalhaSistema();
  }

  void DescarregaPasta(const std::string& pasta) noexcept override {
    Descritor dir(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valido()) ::fsync(dir.Fd());
  }

  void Remove(const std::string& caminho) noexcept override { ::unlink(caminho.c_str()); }
};

}  // namespace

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
  static SistemaPosix sistema;
  return sistema;
}

std::string LeArquivoInteiro(const std::string& caminho) {
  Descritor fd(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valido()) FalhaSistema();
  const struct stat info = Estado(fd.Fd());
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

}  // namespace ximbra
