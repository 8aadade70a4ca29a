// The lock: flock on the open target, the lock's file of a target not there
// yet, and the fixed temporary file held under its own lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/plataforma.h"
#include "writer/arquivo.h"
#include "writer/posix/sistema.h"

namespace ximbra::escrita::posix {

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
    Trava(fd.Fd(), Espera::Recusa);
    return fd;
  }
  throw ArquivoEmUso(plataforma::ErroDoSistema(EWOULDBLOCK).what());
}

std::unique_ptr<Arquivo> SistemaPosix::TravaNova(const std::string& trava, const std::string& alvo,
                                                 Espera espera) {
  for (int tentativa = 0; tentativa < 10; ++tentativa) {
    Descritor fd;
    std::unique_ptr<ArquivoPosix> arquivo;
    // Once it holds the lock of a name it made, the name is registered
    // for an interruption to remove: nothing falls between the two.
    {
      plataforma::Adiamento adiamento;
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
      if (!S_ISREG(Estado(fd.Fd()).st_mode)) throw plataforma::ErroDoSistema(EEXIST);
      if (::flock(fd.Fd(), LOCK_EX | LOCK_NB) == 0) {
        const struct stat info = Estado(fd.Fd());
        if (!AindaE(trava, info)) continue;
        arquivo = std::make_unique<ArquivoPosix>(trava, std::move(fd), info, true);
        plataforma::RegistraTrava(trava);
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        FalhaSistema();
      }
    }
    if (arquivo == nullptr) {
      // Another writer holds it: waited for outside the step above.
      Trava(fd.Fd(), espera);
      const struct stat info = Estado(fd.Fd());
      if (!AindaE(trava, info)) continue;
      plataforma::Adiamento adiamento;
      arquivo = std::make_unique<ArquivoPosix>(trava, std::move(fd), info, true);
      plataforma::RegistraTrava(trava);
    }
    struct stat existente {};
    if (::lstat(alvo.c_str(), &existente) == 0) return nullptr;
    return arquivo;
  }
  throw ArquivoEmUso(plataforma::ErroDoSistema(EWOULDBLOCK).what());
}

}  // namespace ximbra::escrita::posix
