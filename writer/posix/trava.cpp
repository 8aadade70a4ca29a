// The lock: flock on the target's lock file beside it (on the target itself
// where the folder takes no new name), and the fixed temporary file held
// under its own lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/plataforma.h"
#include "writer/arquivo.h"
#include "writer/posix/sistema.h"

namespace ximbra::escrita {

// Takes the lock on the open file: flock, which every process of every user
// that opened the file may take, and which dies with the last descriptor of
// its holder. Espera::kAguarda tries again until kEsperaMaxima has passed.
void TravaAberto(int fd, Espera espera) {
  using Relogio = std::chrono::steady_clock;
  const auto prazo = Relogio::now() + std::chrono::milliseconds(kEsperaMaxima);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) FalhaSistema();
    if (espera == Espera::kRecusa || Relogio::now() >= prazo) {
      throw ArquivoEmUso(plataforma::ErroDoSistema(EWOULDBLOCK).what());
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
          throw ArquivoEmUso(plataforma::ErroDoSistema(EWOULDBLOCK).what());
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
    TravaAberto(fd.Fd(), Espera::kRecusa);
    return fd;
  }
  throw ArquivoEmUso(plataforma::ErroDoSistema(EWOULDBLOCK).what());
}

namespace {

// Who may write the target, as the lock's file must have it: its owner, its
// group and its mode, which gives read and write to each class that may
// write the target, and always to the file's owner. For a target not there
// yet, whoever may make it: the folder's.
struct Dono {
  uid_t uid;
  gid_t gid;
  mode_t modo;
};

Dono DonoDaTrava(const std::string& alvo, const ArquivoPosix* aberto) {
  struct stat info {};
  if (aberto != nullptr) {
    info = Estado(aberto->Fd());
  } else if (::stat(PastaAcima(alvo).c_str(), &info) != 0) {
    FalhaSistema();
  }
  mode_t modo = 0600;
  if ((info.st_mode & S_IWGRP) != 0) modo |= 0060;
  if ((info.st_mode & S_IWOTH) != 0) modo |= 0006;
  return {info.st_uid, info.st_gid, modo};
}

// A lock's file found there: its status, and whether it carries an access
// ACL (or one that could not be read).
struct Achada : stat {
  bool acl = false;
};

// The access ACL's extended attribute: a lock file has none, and a folder's
// default ACL gives a new one its entries.
constexpr const char* kAcl = "system.posix_acl_access";

// Whether the open lock file, or the name where it could not be opened, has
// an access ACL; one that cannot be read counts.
bool ComAcl(const Descritor& fd, const std::string& nome) {
  const ssize_t n = fd.Valido() ? ::fgetxattr(fd.Fd(), kAcl, nullptr, 0)
                                : ::lgetxattr(nome.c_str(), kAcl, nullptr, 0);
  return n >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

// Whether a lock's file found there is one this version made for that
// target: nobody who may not write the target may open it. Anything else (an
// older version's 0664 file, one a reader made to hold, one whose ACL lets in
// whom it names) is not a lock.
bool Confiavel(const Achada& trava, const Dono& dono) {
  if (!S_ISREG(trava.st_mode) || trava.st_nlink != 1 || trava.acl) return false;
  // Of another group (a writer who may not give it the target's), without
  // the group's bits.
  if ((trava.st_mode & 07777) != (trava.st_gid == dono.gid ? dono.modo : dono.modo & 0606)) {
    return false;
  }
  // Its owner may open it: the target's owner, root, this user, or, where
  // the group or everybody may write the target, any writer of it.
  return trava.st_uid == dono.uid || trava.st_uid == 0 || trava.st_uid == ::geteuid() ||
         (dono.modo & 0066) != 0;
}

// Whether a lock's file found there is one that this version made for a
// writer of the target when the target's mode was another (a chmod while a
// generation held it): the owner's bits read and write, the group's and
// everybody's either both or neither, no other bit and no access ACL, of a
// writer of the target (its owner, root or this user). Held, it is that
// writer's lock, and is waited for; free, it is made anew.
bool DeOutroModo(const Achada& trava, const Dono& dono) {
  const mode_t modo = trava.st_mode & 07777;
  const bool classes = (modo & 0700) == 0600 && ((modo & 0070) == 0 || (modo & 0070) == 0060) &&
                       ((modo & 0007) == 0 || (modo & 0007) == 0006);
  return S_ISREG(trava.st_mode) && trava.st_nlink == 1 && classes && !trava.acl &&
         (trava.st_uid == dono.uid || trava.st_uid == 0 || trava.st_uid == ::geteuid());
}

// Whether only root may make names in the folder: a lock's file found there
// was put there for good (the package's, for varzelina.ini), and stays.
bool SoDeRoot(const std::string& pasta) {
  struct stat info {};
  return ::stat(pasta.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & 0022) == 0;
}

// Whether everyone who may write the target may make names in its folder,
// as a new lock file needs: otherwise those who may not take the target's
// own lock, and a lock file this user made would be no lock for them.
bool TodosCriam(const std::string& pasta, const struct stat& alvo) {
  struct stat info {};
  if (::stat(pasta.c_str(), &info) != 0) return false;
  const bool outros = (info.st_mode & S_IWOTH) != 0;
  const bool grupo = outros || (info.st_gid == alvo.st_gid && (info.st_mode & S_IWGRP) != 0);
  const bool dono =
      alvo.st_uid == 0 || grupo || (info.st_uid == alvo.st_uid && (info.st_mode & S_IWUSR) != 0);
  return dono && ((alvo.st_mode & S_IWGRP) == 0 || grupo) &&
         ((alvo.st_mode & S_IWOTH) == 0 || outros);
}

// The target's own lock, for a folder where a lock file would not be one.
std::unique_ptr<ArquivoPosix> TravaDoProprio(const std::string& alvo, ArquivoPosix& aberto,
                                             Espera espera) {
  TravaAberto(aberto.Fd(), espera);
  if (!AindaE(alvo, Estado(aberto.Fd()))) return nullptr;
  Descritor mesmo(::fcntl(aberto.Fd(), F_DUPFD_CLOEXEC, 0));
  if (!mesmo.Valido()) FalhaSistema();
  const struct stat info = Estado(mesmo.Fd());
  return std::make_unique<ArquivoPosix>(alvo, std::move(mesmo), info);
}

}  // namespace

std::unique_ptr<Arquivo> SistemaPosix::Trava(const std::string& trava, const std::string& alvo,
                                             Arquivo* aberto, Espera espera) {
  ArquivoPosix* const alvoAberto = aberto == nullptr ? nullptr : &Posix(*aberto);
  const Dono dono = DonoDaTrava(alvo, alvoAberto);
  // Whether the target is still what was opened (or still not there).
  const auto alvoIgual = [&] {
    if (alvoAberto != nullptr) return AindaE(alvo, Estado(alvoAberto->Fd()));
    struct stat existente {};
    return ::lstat(alvo.c_str(), &existente) != 0;
  };
  for (int tentativa = 0; tentativa < 10; ++tentativa) {
    Descritor fd;
    bool feita = false;
    std::unique_ptr<ArquivoPosix> arquivo;
    // Once it holds the lock of a name it made, the name is registered
    // for an interruption to remove: nothing falls between the two.
    {
      plataforma::Adiamento adiamento;
      constexpr int kAbre = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
      fd = Descritor(::open(trava.c_str(), kAbre));
      const int erro = fd.Valido() ? 0 : errno;
      Achada achada{};
      const bool achou = fd.Valido() ? ::fstat(fd.Fd(), &achada) == 0
                                     : erro != ENOENT && ::lstat(trava.c_str(), &achada) == 0;
      achada.acl = achou && ComAcl(fd, trava);
      if (achou && S_ISDIR(achada.st_mode)) throw plataforma::ErroDoSistema(EEXIST);
      // Another writer's lock, made before the target's mode changed: never
      // removed under it (the two would write at once), but waited for below,
      // then made anew.
      const bool deOutroModo = fd.Valido() && !Confiavel(achada, dono) &&
                               DeOutroModo(achada, dono) &&
                               ::flock(fd.Fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (deOutroModo) {
        // Held: its holder's turn comes first.
      } else if (achou && (!fd.Valido() || !Confiavel(achada, dono))) {
        // Not a lock of this version's (a reader could hold it), or one this
        // user may not open: removed and made anew, where this user may.
        if (!Confiavel(achada, dono)) {
          if (::unlink(trava.c_str()) == 0 || errno == ENOENT) continue;
        }
        throw TravaAlheia(trava);
      }
      if (!fd.Valido() && erro == ENOENT) {
        // The folder takes no new name from some writer of the target (a
        // closed folder, which root may write): the lock is the target's own,
        // as it is for them.
        if (alvoAberto != nullptr && !TodosCriam(PastaAcima(alvo), Estado(alvoAberto->Fd()))) {
          return TravaDoProprio(alvo, *alvoAberto, espera);
        }
        fd = Descritor(::open(trava.c_str(), kAbre | O_CREAT | O_EXCL, 0600));
        if (!fd.Valido() && errno == EEXIST) continue;
        if (!fd.Valido() && alvoAberto != nullptr &&
            (errno == EACCES || errno == EPERM || errno == EROFS)) {
          return TravaDoProprio(alvo, *alvoAberto, espera);
        }
        if (!fd.Valido()) FalhaSistema();
        feita = true;
        // The target's owner (root may give it) and group, then its mode.
        if (::fchown(fd.Fd(), dono.uid, dono.gid) != 0 &&
            ::fchown(fd.Fd(), static_cast<uid_t>(-1), dono.gid) != 0 && errno != EPERM) {
          FalhaSistema();
        }
        // No access ACL: the folder's default ACL gave the file one, whose
        // named entries the mode would let in.
        if (::fremovexattr(fd.Fd(), kAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
          FalhaSistema();
        }
        const mode_t modo = Estado(fd.Fd()).st_gid == dono.gid ? dono.modo : dono.modo & 0606;
        if (::fchmod(fd.Fd(), modo) != 0) FalhaSistema();
      } else if (!fd.Valido()) {
        throw plataforma::ErroDoSistema(erro);
      }
      const bool remove = feita || !SoDeRoot(PastaAcima(trava));
      if (deOutroModo) {
        // Waited for below.
      } else if (::flock(fd.Fd(), LOCK_EX | LOCK_NB) == 0) {
        const struct stat info = Estado(fd.Fd());
        if (!AindaE(trava, info)) continue;
        arquivo = std::make_unique<ArquivoPosix>(trava, std::move(fd), info, remove);
        if (remove) plataforma::RegistraTrava(trava);
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        FalhaSistema();
      }
    }
    if (arquivo == nullptr) {
      // Another writer holds it: waited for outside the step above.
      TravaAberto(fd.Fd(), espera);
      const struct stat info = Estado(fd.Fd());
      if (!AindaE(trava, info)) continue;
      // The other writer's turn is over: a lock file of the target's
      // earlier mode is made anew, as a free one is.
      Achada agora{};
      static_cast<struct stat&>(agora) = info;
      agora.acl = ComAcl(fd, trava);
      if (!Confiavel(agora, dono)) {
        if (::unlink(trava.c_str()) == 0 || errno == ENOENT) continue;
        throw TravaAlheia(trava);
      }
      const bool remove = !SoDeRoot(PastaAcima(trava));
      plataforma::Adiamento adiamento;
      arquivo = std::make_unique<ArquivoPosix>(trava, std::move(fd), info, remove);
      if (remove) plataforma::RegistraTrava(trava);
    }
    if (!alvoIgual()) return nullptr;
    return arquivo;
  }
  throw ArquivoEmUso(plataforma::ErroDoSistema(EWOULDBLOCK).what());
}

}  // namespace ximbra::escrita
