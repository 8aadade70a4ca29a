// The file writer's system calls on POSIX systems (util/sistema_arquivos.h).

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "util/arquivo.h"
#include "util/interrupcao.h"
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
  ArquivoPosix(std::string caminho, Descritor fd, const struct stat& info,
               bool removeAoFechar = false)
      : Arquivo(std::move(caminho)), fd_(std::move(fd)), info_(info), remove_(removeAoFechar) {}
  // A lock's name goes while the lock is still held: whoever opened it
  // before finds, once it has the lock, that the name is no longer its file.
  // An interruption finds the name registered, or gone.
  ~ArquivoPosix() override {
    if (remove_) {
      interrupcao::Adiamento adiamento;
      ::unlink(Caminho().c_str());
      interrupcao::EsqueceTrava();
    }
  }

  int Fd() const { return fd_.Fd(); }
  // As it was when opened.
  const struct stat& Info() const { return info_; }

 private:
  Descritor fd_;
  struct stat info_;
  bool remove_;
};

ArquivoPosix& Posix(Arquivo& arquivo) { return static_cast<ArquivoPosix&>(arquivo); }

struct stat Estado(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) FalhaSistema();
  return info;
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

// Takes the lock on the open file: flock, which every process of every user
// that opened the file may take, and which dies with the last descriptor of
// its holder. Espera::Aguarda tries again until kEsperaMaxima has passed.
void Trava(int fd, Espera espera) {
  using Relogio = std::chrono::steady_clock;
  const auto prazo = Relogio::now() + std::chrono::milliseconds(kEsperaMaxima);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) FalhaSistema();
    if (espera == Espera::Recusa || Relogio::now() >= prazo) {
      throw ArquivoEmUso(ErroDoSistema(EWOULDBLOCK).what());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Whether the name is still the open file: the holder before us may have
// renamed another file over it, or removed it, while we waited.
bool AindaE(const std::string& nome, const struct stat& aberto) {
  struct stat nomeado {};
  return ::lstat(nome.c_str(), &nomeado) == 0 && nomeado.st_ino == aberto.st_ino &&
         nomeado.st_dev == aberto.st_dev;
}

// The fixed temporary file, new and locked. The caller holds the target's
// lock: a file found there is what a run that died left, whoever's it is,
// and is never used again (a descriptor another account opened on it while
// its mode let it in would read the new lines): it is removed and a new one
// made. Only a holder of its own lock, a run of a version that took no other
// lock, keeps it.
Descritor CriaBloqueado(const std::string& nome) {
  for (int tentativa = 0; tentativa < 10; ++tentativa) {
    struct stat sobra {};
    if (::lstat(nome.c_str(), &sobra) == 0) {
      // A link is removed as any leftover is (unlink never follows it); a
      // folder or a device there is nothing a run left, and is not removed.
      if (!S_ISREG(sobra.st_mode) && !S_ISLNK(sobra.st_mode)) throw SobraEstranha(nome);
      if (S_ISREG(sobra.st_mode)) {
        const Descritor viva(::open(nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (viva.Valido() && ::flock(viva.Fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
          throw ArquivoEmUso(ErroDoSistema(EWOULDBLOCK).what());
        }
      }
      if (::unlink(nome.c_str()) != 0 && errno != ENOENT) {
        // The sticky bit keeps another user's; a folder that refuses new
        // names refuses this one as well.
        if (errno == EPERM && sobra.st_uid != ::geteuid()) throw SobraAlheia(nome);
        FalhaSistema();
      }
    }
    Descritor fd(::open(nome.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valido()) {
      if (errno == EEXIST) continue;  // made again in between
      FalhaSistema();
    }
    Trava(fd.Fd(), Espera::Recusa);
    return fd;
  }
  throw ArquivoEmUso(ErroDoSistema(EWOULDBLOCK).what());
}

// Whether a link that `pasta` holds may be followed, as Linux's
// fs.protected_symlinks has it, or a file there written, as its
// fs.protected_regular has it: in a folder everybody may write that has the
// sticky bit, only one of this user or of the folder's owner.
bool PodeSeguir(const std::string& pasta, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat info {};
  if (::stat(pasta.empty() ? "." : pasta.c_str(), &info) != 0) FalhaSistema();
  const bool aberta = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  return !aberta || info.st_uid == link.st_uid;
}

// The access ACL's extended attribute (Linux, and the file systems that keep
// POSIX ACLs); its value is copied as it is.
constexpr const char* kAcl = "system.posix_acl_access";

// The file's access ACL; empty when it has none beyond its mode.
std::vector<char> Acl(int fd) {
  for (;;) {
    const ssize_t tamanho = ::fgetxattr(fd, kAcl, nullptr, 0);
    if (tamanho < 0) {
      if (errno == ENODATA || errno == ENOTSUP) return {};
      FalhaSistema();
    }
    std::vector<char> valor(static_cast<std::size_t>(tamanho));
    const ssize_t n = ::fgetxattr(fd, kAcl, valor.data(), valor.size());
    if (n >= 0) {
      valor.resize(static_cast<std::size_t>(n));
      return valor;
    }
    if (errno != ERANGE) FalhaSistema();
  }
}

// The default ACL of a folder, as its extended attribute holds it; empty
// when it has none.
std::vector<char> AclPadrao(const std::string& pasta) {
  for (;;) {
    const ssize_t tamanho = ::getxattr(pasta.c_str(), "system.posix_acl_default", nullptr, 0);
    if (tamanho <= 0) return {};  // none, or a file system without ACLs
    std::vector<char> valor(static_cast<std::size_t>(tamanho));
    const ssize_t n =
        ::getxattr(pasta.c_str(), "system.posix_acl_default", valor.data(), valor.size());
    if (n >= 0) {
      valor.resize(static_cast<std::size_t>(n));
      return valor;
    }
    if (errno != ERANGE) return {};
  }
}

// What the system gives a file made with the mode 0666 in a folder whose
// default ACL is `padrao`: that ACL as the file's access ACL, without the
// execute bits on the owner's, the mask's (the group's where there is no
// mask) and the others' entries, and the mode those entries make; the umask
// plays no part. Empty when `padrao` cannot be read.
std::vector<char> AclDeArquivoNovo(std::vector<char> padrao, mode_t& modo) {
  // The attribute: a 4-byte version (2), then 8-byte entries of tag, perm
  // (16 bits each) and id (32 bits), little-endian.
  constexpr std::uint16_t kDono = 0x01, kGrupoDono = 0x04, kMascara = 0x10, kOutros = 0x20;
  if (padrao.size() < 4 || (padrao.size() - 4) % 8 != 0) return {};
  const auto le16 = [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(padrao[i]) |
                                      static_cast<unsigned char>(padrao[i + 1]) << 8);
  };
  bool mascara = false;
  for (std::size_t i = 4; i < padrao.size(); i += 8) mascara = mascara || le16(i) == kMascara;
  modo = 0;
  for (std::size_t i = 4; i < padrao.size(); i += 8) {
    const std::uint16_t tag = le16(i);
    int deslocamento = -1;
    if (tag == kDono) deslocamento = 6;
    if (tag == (mascara ? kMascara : kGrupoDono)) deslocamento = 3;
    if (tag == kOutros) deslocamento = 0;
    if (deslocamento < 0) continue;
    const auto permissao = static_cast<std::uint16_t>(le16(i + 2) & 06);
    padrao[i + 2] = static_cast<char>(permissao);
    padrao[i + 3] = 0;
    modo |= static_cast<mode_t>(permissao) << deslocamento;
  }
  return padrao;
}

// Whether the folder is this user's own (its owner is the effective user)
// and this user may make names in it.
bool DaPropria(const std::string& pasta) {
  struct stat info {};
  return ::stat(pasta.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         ::faccessat(AT_FDCWD, pasta.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The folder a path's last name is in.
std::string PastaAcima(const std::string& caminho) {
  const std::size_t barra = caminho.find_last_of('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : caminho.substr(0, barra);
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
    if (::chmod(nome.c_str(), 0700) != 0) throw ErroPastaDeCopias(ErroDoSistema(errno), nome);
  } else if (errno != EEXIST) {
    throw ErroPastaDeCopias(ErroDoSistema(errno), nome);
  }
  struct stat achada {};
  if (::lstat(nome.c_str(), &achada) == 0 && S_ISDIR(achada.st_mode) &&
      achada.st_uid == ::geteuid() && (achada.st_mode & 07777) == 0700) {
    return nome;
  }
  std::string nova = nome + "-XXXXXX";
  if (::mkdtemp(nova.data()) == nullptr) throw ErroPastaDeCopias(ErroDoSistema(errno), nova);
  return nova;
}

class SistemaPosix final : public SistemaArquivos {
 public:
  std::string Resolve(const std::string& caminho) override {
    // Name by name: `feito` is the part with no link left in it, `resto`
    // the names still to look at.
    std::string feito = caminho.starts_with('/') ? "/" : "";
    std::deque<std::string> resto;
    const auto acrescenta = [](std::deque<std::string>& nomes, const std::string& texto,
                               std::deque<std::string>::iterator onde) {
      std::vector<std::string> partes;
      for (std::size_t i = 0; i <= texto.size();) {
        const std::size_t fim = std::min(texto.find('/', i), texto.size());
        if (fim > i) partes.push_back(texto.substr(i, fim - i));
        i = fim + 1;
      }
      nomes.insert(onde, partes.begin(), partes.end());
    };
    acrescenta(resto, caminho, resto.end());
    const auto junta = [](const std::string& pasta, const std::string& nome) {
      return pasta.empty() || pasta.ends_with('/') ? pasta + nome : pasta + "/" + nome;
    };
    for (int seguidos = 0; !resto.empty();) {
      const std::string nome = std::move(resto.front());
      resto.pop_front();
      if (nome == ".") continue;
      const std::string atual = junta(feito, nome);
      // "..": the part before has no link, so the system goes where the
      // name says.
      if (nome == "..") {
        feito = atual;
        continue;
      }
      struct stat info {};
      if (::lstat(atual.c_str(), &info) != 0) {
        // Not there: the rest as it is; the system says what a write there
        // finds.
        feito = atual;
        for (const std::string& resta : resto) feito = junta(feito, resta);
        break;
      }
      if (!S_ISLNK(info.st_mode)) {
        feito = atual;
        continue;
      }
      // As many links as the system follows in one path.
      if (++seguidos > 40) throw ErroDoSistema(ELOOP);
      if (!PodeSeguir(feito, info)) throw ErroDoSistema(EACCES);
      std::string alvo(PATH_MAX, '\0');
      const ssize_t n = ::readlink(atual.c_str(), alvo.data(), alvo.size());
      if (n < 0) FalhaSistema();
      alvo.resize(static_cast<std::size_t>(n));
      // A relative link goes on from its own folder.
      // assign(1, '/') rather than = "/": GCC 12's Release build warns about
      // the latter (-Wrestrict, a false positive of its inlined string copy).
      if (alvo.starts_with('/')) feito.assign(1, '/');
      acrescenta(resto, alvo, resto.begin());
    }
    return feito;
  }

  std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho, Espera espera) override {
    for (int tentativa = 0; tentativa < 10; ++tentativa) {
      // Resolve followed the links: one put there since is not followed.
      Descritor fd(::open(caminho.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.Valido()) {
        if (errno == ENOENT) return nullptr;
        FalhaSistema();
      }
      const struct stat aberto = Estado(fd.Fd());
      // Another account's file in a sticky folder everybody may write is
      // refused as a link of theirs is (fs.protected_regular's rule).
      if (!PodeSeguir(PastaAcima(caminho), aberto)) {
        throw AlvoPlantado(caminho);
      }
      // Root may open anything: the permission bits still say read-only.
      if ((aberto.st_mode & 0222) == 0) throw ErroDoSistema(EACCES);
      Trava(fd.Fd(), espera);
      const struct stat info = Estado(fd.Fd());
      if (AindaE(caminho, info)) {
        return std::make_unique<ArquivoPosix>(caminho, std::move(fd), info);
      }
    }
    throw ArquivoEmUso(ErroDoSistema(EWOULDBLOCK).what());
  }

  std::unique_ptr<Arquivo> TravaNova(const std::string& trava, const std::string& alvo,
                                     Espera espera) override {
    for (int tentativa = 0; tentativa < 10; ++tentativa) {
      Descritor fd;
      std::unique_ptr<ArquivoPosix> arquivo;
      // Once it holds the lock of a name it made, the name is registered
      // for an interruption to remove: nothing falls between the two.
      {
        interrupcao::Adiamento adiamento;
        // The lock's file holds nothing, and every writer of the folder may
        // open it: for writing where the group may (flock over NFS wants
        // that), else for reading, which is all flock needs elsewhere.
        constexpr int kAbre = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
        fd = Descritor(::open(trava.c_str(), O_RDWR | kAbre));
        if (!fd.Valido() && errno == EACCES) {
          fd = Descritor(::open(trava.c_str(), O_RDONLY | kAbre));
          // There, but made by another account that lets nobody open it.
          struct stat outra {};
          if (!fd.Valido() && errno == EACCES && ::lstat(trava.c_str(), &outra) == 0) {
            throw TravaAlheia(trava);
          }
        }
        if (!fd.Valido() && errno == ENOENT) {
          fd = Descritor(::open(trava.c_str(), O_RDWR | O_CREAT | O_EXCL | kAbre, 0664));
          if (!fd.Valido() && errno == EEXIST) continue;
          if (fd.Valido() && ::fchmod(fd.Fd(), 0664) != 0) FalhaSistema();
        }
        if (!fd.Valido()) FalhaSistema();
        if (!S_ISREG(Estado(fd.Fd()).st_mode)) throw ErroDoSistema(EEXIST);
        if (::flock(fd.Fd(), LOCK_EX | LOCK_NB) == 0) {
          const struct stat info = Estado(fd.Fd());
          if (!AindaE(trava, info)) continue;
          arquivo = std::make_unique<ArquivoPosix>(trava, std::move(fd), info, true);
          interrupcao::RegistraTrava(trava);
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
          FalhaSistema();
        }
      }
      if (arquivo == nullptr) {
        // Another writer holds it: waited for outside the step above.
        Trava(fd.Fd(), espera);
        const struct stat info = Estado(fd.Fd());
        if (!AindaE(trava, info)) continue;
        interrupcao::Adiamento adiamento;
        arquivo = std::make_unique<ArquivoPosix>(trava, std::move(fd), info, true);
        interrupcao::RegistraTrava(trava);
      }
      struct stat existente {};
      if (::lstat(alvo.c_str(), &existente) == 0) return nullptr;
      return arquivo;
    }
    throw ArquivoEmUso(ErroDoSistema(EWOULDBLOCK).what());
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

  std::string PastaDeCopias() override {
    if (std::optional<std::string> pasta = PastaNaCasa()) return *std::move(pasta);
    return PastaReserva();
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
      // The access of a file the user makes in that folder: where it has a
      // default ACL, that ACL (the temporary file, made owner-only, has it
      // masked away until now), else the umask's mode.
      mode_t modo = 0;
      const std::vector<char> acl =
          AclDeArquivoNovo(AclPadrao(PastaAcima(temporario.Caminho())), modo);
      if (acl.empty()) modo = ModoDeArquivoNovo();
      if (!acl.empty() && ::fsetxattr(fd, kAcl, acl.data(), acl.size(), 0) != 0) FalhaSistema();
      if (::fchmod(fd, modo) != 0) FalhaSistema();
      return true;
    }
    const ArquivoPosix& original = *static_cast<const ArquivoPosix*>(alvo);
    const struct stat& info = original.Info();
    // Every name of the file must see the new content.
    if (info.st_nlink > 1) return false;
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
    // The access ACL, or none where the target has none (a folder's default
    // ACL gave the new file one, which the owner-only mode masks), before the
    // mode is widened: the file never lets in anyone the target does not.
    const std::vector<char> acl = Acl(original.Fd());
    if (acl.empty()) {
      if (::fremovexattr(fd, kAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
    } else if (::fsetxattr(fd, kAcl, acl.data(), acl.size(), 0) != 0) {
      return false;
    }
    // After fchown, which may clear the set-id bits; the ACL's mask is the
    // mode's group bits, as the target's.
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
