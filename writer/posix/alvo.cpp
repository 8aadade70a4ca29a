// Resolving the target: its links followed name by name, each one checked
// against who may write the folder it is in, and the target opened.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include "platform/plataforma.h"
#include "writer/arquivo.h"
#include "writer/posix/sistema.h"

namespace ximbra::escrita {

// Whether a file that `pasta` holds may be written, as Linux's
// fs.protected_regular has it: in a folder everybody may write that has the
// sticky bit, only one of this user or of the folder's owner.
bool PodeSeguir(const std::string& pasta, const struct stat& arquivo) {
  if (arquivo.st_uid == ::geteuid()) return true;
  struct stat info {};
  if (::stat(pasta.empty() ? "." : pasta.c_str(), &info) != 0) FalhaSistema();
  const bool aberta = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  return !aberta || info.st_uid == arquivo.st_uid;
}

namespace {

// Whether a link that `pasta` holds may be followed: always where only this
// user, root and the folder's owner may write the folder; elsewhere (a
// group's folder, a folder of everybody's, sticky or not) only a link of one
// of those three. Root follows no other either.
bool PodeSeguirLink(const std::string& pasta, const struct stat& link) {
  if (link.st_uid == ::geteuid() || link.st_uid == 0) return true;
  const std::string nome = pasta.empty() ? "." : pasta;
  struct stat info {};
  if (::stat(nome.c_str(), &info) != 0) FalhaSistema();
  return info.st_uid == link.st_uid || !OutrosPodemGravar(nome, info);
}

}  // namespace

ErroEntradaSaida LinkAlheio() {
  return plataforma::ErroDoSistema(EACCES).ComMotivo(
      "é um link de outro usuário numa pasta em que outros podem gravar; nada foi gravado");
}

std::string SistemaPosix::Resolve(const std::string& caminho) {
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
    if (++seguidos > 40) throw plataforma::ErroDoSistema(ELOOP);
    if (!PodeSeguirLink(feito, info)) throw LinkAlheio();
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

std::unique_ptr<Arquivo> SistemaPosix::AbreAlvo(const std::string& caminho) {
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
  if ((aberto.st_mode & 0222) == 0) throw plataforma::ErroDoSistema(EACCES);
  return std::make_unique<ArquivoPosix>(caminho, std::move(fd), aberto);
}

}  // namespace ximbra::escrita
