// ACLs and modes: what the temporary file gets of the target (owner, group,
// access ACL, mode), or of its folder's default ACL and the umask for a new
// target, before it takes the target's place.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/plataforma.h"
#include "writer/arquivo.h"
#include "writer/posix/sistema.h"

namespace ximbra::escrita {

namespace {

// The mode a file created now would get. Linux tells the mask without
// changing it; elsewhere it is set and put back at once.
mode_t ModoDeArquivoNovo() {
  try {
    const std::string estado = plataforma::LeArquivoInteiro("/proc/self/status");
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

}  // namespace

bool AssumeAcl(int fd, int origem) {
  // None where `origem` has none: a folder's default ACL gave the new file
  // one, which its owner-only mode masks until the mode is widened.
  const std::vector<char> acl = Acl(origem);
  if (acl.empty()) return ::fremovexattr(fd, kAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
  return ::fsetxattr(fd, kAcl, acl.data(), acl.size(), 0) == 0;
}

bool OutrosPodemGravar(const std::string& pasta, const struct stat& info) {
  std::vector<char> acl;
  for (;;) {
    const ssize_t tamanho = ::getxattr(pasta.c_str(), kAcl, nullptr, 0);
    if (tamanho < 0) {
      if (errno != ENODATA && errno != ENOTSUP) FalhaSistema();
      break;
    }
    acl.resize(static_cast<std::size_t>(tamanho));
    const ssize_t n = ::getxattr(pasta.c_str(), kAcl, acl.data(), acl.size());
    if (n >= 0) {
      acl.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno != ERANGE) FalhaSistema();
  }
  // No ACL beyond the mode: its group and others' write bits.
  if (acl.size() <= 4 || (acl.size() - 4) % 8 != 0)
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // The entries as AclDeArquivoNovo reads them; the id follows tag and perm.
  constexpr std::uint16_t kUsuario = 0x02, kGrupoDono = 0x04, kGrupo = 0x08, kMascara = 0x10,
                          kOutros = 0x20, kGrava = 02;
  const auto le16 = [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(acl[i]) |
                                      static_cast<unsigned char>(acl[i + 1]) << 8);
  };
  std::uint16_t mascara = 07;
  for (std::size_t i = 4; i < acl.size(); i += 8) {
    if (le16(i) == kMascara) mascara = le16(i + 2);
  }
  for (std::size_t i = 4; i < acl.size(); i += 8) {
    const std::uint16_t tag = le16(i), permissao = le16(i + 2);
    const auto id = static_cast<uid_t>(le16(i + 4) | static_cast<std::uint32_t>(le16(i + 6)) << 16);
    // The folder's owner is its owner entry; a named entry for this user,
    // root or the owner lets in no one else. A group may hold anyone.
    const bool outro = tag == kUsuario && id != ::geteuid() && id != 0 && id != info.st_uid;
    if ((outro || tag == kGrupoDono || tag == kGrupo) && (permissao & mascara & kGrava) != 0) {
      return true;
    }
    if (tag == kOutros && (permissao & kGrava) != 0) return true;
  }
  return false;
}

bool SistemaPosix::AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) {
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
  // As the target is now, not as it was opened: a chmod, chown or second
  // name given while the lines were written counts.
  const struct stat info = Estado(original.Fd());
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
  // The access ACL before the mode is widened: the file never lets in
  // anyone the target does not.
  if (!AssumeAcl(fd, original.Fd())) return false;
  // After fchown, which may clear the set-id bits; the ACL's mask is the
  // mode's group bits, as the target's.
  if (::fchmod(fd, info.st_mode & 07777) != 0) FalhaSistema();
  return true;
}

}  // namespace ximbra::escrita
