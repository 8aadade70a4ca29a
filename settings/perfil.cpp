#include "settings/perfil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "util/erros.h"

namespace ximbra::config {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBrancos = " \t\r\v\f";

// Owns a file descriptor; closes it when dropped.
class Descritor final {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  Descritor(Descritor&& outro) noexcept : fd_(outro.fd_) { outro.fd_ = -1; }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  Descritor& operator=(Descritor&&) = delete;
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int Fd() const { return fd_; }
  bool Valido() const { return fd_ >= 0; }
  // Closes now, reporting whether close() succeeded.
  bool Fecha() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string_view Apara(std::string_view texto) {
  const std::size_t inicio = texto.find_first_not_of(kBrancos);
  if (inicio == std::string_view::npos) return {};
  const std::size_t fim = texto.find_last_not_of(kBrancos);
  return texto.substr(inicio, fim - inicio + 1);
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto minuscula = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  }
  return true;
}

// What one line of the file is, by the reading rules.
struct Classe {
  enum Tipo { kOutra, kSecao, kChave } tipo = kOutra;
  std::string_view nome;   // the section's or the key's name, trimmed
  std::string_view valor;  // the key's value, trimmed
};

Classe Classifica(std::string_view linha) {
  const std::string_view aparada = Apara(linha);
  if (aparada.empty() || aparada.front() == ';') return {};
  if (aparada.front() == '[') {
    const std::size_t fecha = aparada.find(']');
    if (fecha == std::string_view::npos) return {};
    return {Classe::kSecao, Apara(aparada.substr(1, fecha - 1)), {}};
  }
  const std::size_t igual = aparada.find('=');
  if (igual == std::string_view::npos) return {};
  const std::string_view nome = Apara(aparada.substr(0, igual));
  if (nome.empty()) return {};
  return {Classe::kChave, nome, Apara(aparada.substr(igual + 1))};
}

std::string Corta(std::string_view valor) {
  return std::string(valor.substr(0, kTamanhoMaximoValor));
}

bool EscreveTudo(int fd, std::string_view dados) {
  while (!dados.empty()) {
    const ssize_t n = ::write(fd, dados.data(), dados.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    dados.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The path rename() must replace: a symbolic link is followed to its target,
// so that the link stays and the file it names is the one rewritten.
std::string Destino(const std::string& caminho) {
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

// Creates a new file beside destino, readable and writable as the umask
// allows; fills nome with its path.
Descritor CriaTemporario(const std::string& destino, std::string& nome) {
  const std::size_t barra = destino.rfind('/');
  const std::string pasta =
      barra == std::string::npos ? std::string() : destino.substr(0, barra + 1);
  const std::string base = barra == std::string::npos ? destino : destino.substr(barra + 1);
  static constexpr char kLetras[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device dispositivo;
  std::mt19937 gerador(dispositivo());
  std::uniform_int_distribution<std::size_t> letra(0, sizeof kLetras - 2);
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    std::string sufixo(8, ' ');
    for (char& c : sufixo) c = kLetras[letra(gerador)];
    nome = pasta + "." + base + "." + sufixo + ".tmp";
    Descritor fd(::open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Valido() || errno != EEXIST) return fd;
  }
  return Descritor();
}

}  // namespace

ArquivoPerfil ArquivoPerfil::Le(const std::string& caminho) {
  Descritor fd(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valido()) return {};
  struct stat info {};
  if (::fstat(fd.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string texto;
  char bloco[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Fd(), bloco, sizeof bloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (n == 0) break;
    texto.append(bloco, static_cast<std::size_t>(n));
  }
  return DoTexto(texto);
}

ArquivoPerfil ArquivoPerfil::DoTexto(std::string_view texto) {
  ArquivoPerfil perfil;
  if (texto.starts_with(kBom)) {
    perfil.bom_ = true;
    texto.remove_prefix(kBom.size());
  }
  while (!texto.empty()) {
    const std::size_t lf = texto.find('\n');
    if (lf == std::string_view::npos) {
      perfil.linhas_.push_back({std::string(texto), ""});
      break;
    }
    std::string_view linha = texto.substr(0, lf);
    const bool crlf = linha.ends_with('\r');
    if (crlf) linha.remove_suffix(1);
    perfil.linhas_.push_back({std::string(linha), crlf ? "\r\n" : "\n"});
    texto.remove_prefix(lf + 1);
  }
  if (!perfil.linhas_.empty() && !perfil.linhas_.front().fim.empty()) {
    perfil.fimLinha_ = perfil.linhas_.front().fim;
  }
  return perfil;
}

std::size_t ArquivoPerfil::LinhaDaSecao(std::string_view secao) const {
  for (std::size_t i = 0; i < linhas_.size(); ++i) {
    const Classe classe = Classifica(linhas_[i].texto);
    if (classe.tipo == Classe::kSecao && IguaisSemCaixa(classe.nome, secao)) return i;
  }
  return std::string::npos;
}

std::optional<std::string> ArquivoPerfil::Procura(std::string_view secao,
                                                  std::string_view chave) const {
  const std::size_t inicio = LinhaDaSecao(secao);
  if (inicio != std::string::npos) {
    for (std::size_t i = inicio + 1; i < linhas_.size(); ++i) {
      const Classe classe = Classifica(linhas_[i].texto);
      if (classe.tipo == Classe::kSecao) break;
      if (classe.tipo == Classe::kChave && IguaisSemCaixa(classe.nome, chave)) {
        return Corta(classe.valor);
      }
    }
  }
  return std::nullopt;
}

std::string ArquivoPerfil::Valor(std::string_view secao, std::string_view chave,
                                 std::string_view padrao) const {
  return Procura(secao, chave).value_or(Corta(padrao));
}

void ArquivoPerfil::Define(std::string_view secao, std::string_view chave, std::string_view valor) {
  // Only names that reading finds again: one line each, nothing that reading
  // trims, and no key that would read as a comment or a section.
  auto temQuebra = [](std::string_view t) { return t.find_first_of("\r\n") != t.npos; };
  const bool secaoRuim = temQuebra(secao) || Apara(secao) != secao || secao.find(']') != secao.npos;
  const bool chaveRuim = temQuebra(chave) || Apara(chave) != chave || chave.empty() ||
                         chave.find('=') != chave.npos || chave.front() == ';' ||
                         chave.front() == '[';
  if (secaoRuim || chaveRuim || temQuebra(valor)) {
    throw std::invalid_argument("ArquivoPerfil::Define: name or value not representable");
  }
  std::string nova = std::string(chave) + "=" + std::string(valor);

  // Inserts a line before position pos, giving the line before it an end
  // when it had none (a last line without a line end).
  auto insere = [this](std::size_t pos, std::string texto) {
    if (pos > 0 && linhas_[pos - 1].fim.empty()) linhas_[pos - 1].fim = fimLinha_;
    linhas_.insert(linhas_.begin() + static_cast<std::ptrdiff_t>(pos),
                   Linha{std::move(texto), fimLinha_});
  };

  const std::size_t inicio = LinhaDaSecao(secao);
  if (inicio == std::string::npos) {
    if (!linhas_.empty()) insere(linhas_.size(), "");
    insere(linhas_.size(), "[" + std::string(secao) + "]");
    insere(linhas_.size(), std::move(nova));
    return;
  }
  std::size_t depoisDaUltima = inicio + 1;
  for (std::size_t i = inicio + 1; i < linhas_.size(); ++i) {
    const Classe classe = Classifica(linhas_[i].texto);
    if (classe.tipo == Classe::kSecao) break;
    if (classe.tipo != Classe::kChave) continue;
    if (IguaisSemCaixa(classe.nome, chave)) {
      linhas_[i].texto = std::move(nova);
      return;
    }
    depoisDaUltima = i + 1;
  }
  insere(depoisDaUltima, std::move(nova));
}

std::string ArquivoPerfil::Texto() const {
  std::string texto;
  if (bom_) texto += kBom;
  for (const Linha& linha : linhas_) {
    texto += linha.texto;
    texto += linha.fim;
  }
  return texto;
}

void ArquivoPerfil::Grava(const std::string& caminho) const {
  const Erro falha("Unable to write to " + caminho);
  const std::string destino = Destino(caminho);

  struct stat existente {};
  const bool existe = ::stat(destino.c_str(), &existente) == 0;
  if (existe) {
    // A file the user may not write is never replaced, even though the
    // folder would allow the rename.
    if (!S_ISREG(existente.st_mode)) throw falha;
    Descritor teste(::open(destino.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (!teste.Valido()) throw falha;
  } else if (errno != ENOENT) {
    throw falha;
  }

  std::string temporario;
  Descritor fd = CriaTemporario(destino, temporario);
  if (!fd.Valido()) throw falha;
  bool certo = true;
  if (existe) {
    // The owner is kept where the user may change it (root); otherwise the
    // new file is the user's, which is not an error.
    [[maybe_unused]] const int dono = ::fchown(fd.Fd(), existente.st_uid, existente.st_gid);
    certo = ::fchmod(fd.Fd(), existente.st_mode & 07777) == 0;
  }
  certo = certo && EscreveTudo(fd.Fd(), Texto()) && ::fsync(fd.Fd()) == 0;
  certo = fd.Fecha() && certo;
  certo = certo && ::rename(temporario.c_str(), destino.c_str()) == 0;
  if (!certo) {
    ::unlink(temporario.c_str());
    throw falha;
  }

  // Makes the rename itself durable; the file is already in place, so a
  // failure here is not reported.
  const std::size_t barra = destino.rfind('/');
  const std::string pasta = barra == std::string::npos ? "." : destino.substr(0, barra + 1);
  Descritor dir(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valido()) ::fsync(dir.Fd());
}

}  // namespace ximbra::config
