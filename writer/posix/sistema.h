// Inside writer/posix: what the POSIX half's files share: the descriptor and
// the open file, the class whose methods they define, one file per idea
// (sistema.cpp the calls on an open file, alvo.cpp resolving and opening the
// target, trava.cpp the lock, atributos.cpp ACLs and modes, copias.cpp the
// copies' folder), and the few helpers one lends another.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/interrupcao.h"
#include "writer/sistema_arquivos.h"

namespace ximbra::escrita {

// Throws the error of errno (plataforma::ErroDoSistema).
[[noreturn]] void FalhaSistema();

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

// Whether the name is still the open file (trava.cpp).
bool AindaE(const std::string& nome, const struct stat& aberto);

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
      plataforma::Adiamento adiamento;
      // Only while the name is still this file: never another writer's.
      if (AindaE(Caminho(), info_)) ::unlink(Caminho().c_str());
      plataforma::EsqueceTrava();
    }
  }

  int Fd() const { return fd_.Fd(); }

 private:
  Descritor fd_;
  struct stat info_;
  bool remove_;
};

inline ArquivoPosix& Posix(Arquivo& arquivo) { return static_cast<ArquivoPosix&>(arquivo); }
inline const ArquivoPosix& Posix(const Arquivo& arquivo) {
  return static_cast<const ArquivoPosix&>(arquivo);
}

// The open file's status (fstat).
struct stat Estado(int fd);

// The folder a path's last name is in.
std::string PastaAcima(const std::string& caminho);

// Whether a file that `pasta` holds may be written, by the rule of Linux's
// fs.protected_regular (alvo.cpp).
bool PodeSeguir(const std::string& pasta, const struct stat& arquivo);

// Whether an account other than this user, root and the folder's owner may
// make or replace names in the folder `info` is the status of: its group or
// others may write it, or an entry of its access ACL lets another account
// write it (atributos.cpp).
bool OutrosPodemGravar(const std::string& pasta, const struct stat& info);

// Gives the open file `fd` the access ACL of the open file `origem`, or takes
// its own away where `origem` has none, as the file's mode is yet to be
// widened; false where the file system refuses it, an exception where
// `origem`'s cannot be read (atributos.cpp).
bool AssumeAcl(int fd, int origem);

// "File access denied" for a link of another account in a folder that
// others may write, with the reason said (alvo.cpp).
ErroEntradaSaida LinkAlheio();

// The lock on an open file, waited for as `espera` says (trava.cpp).
void TravaAberto(int fd, Espera espera);
// The fixed temporary file, new and locked (trava.cpp).
Descritor CriaBloqueado(const std::string& nome);

class SistemaPosix final : public SistemaArquivos {
 public:
  std::string Resolve(const std::string& caminho) override;
  std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho) override;
  std::unique_ptr<Arquivo> Trava(const std::string& trava, const std::string& alvo, Arquivo* aberto,
                                 Espera espera) override;
  std::unique_ptr<Arquivo> CriaTemporario(const std::string& caminho, Bloqueio bloqueio) override;
  std::string PastaDeCopias() override;
  void Escreve(Arquivo& arquivo, std::string_view dados) override;
  std::size_t Le(Arquivo& arquivo, std::uint64_t posicao, char* destino,
                 std::size_t tamanho) override;
  void Descarrega(Arquivo& arquivo) override;
  void Reserva(Arquivo& arquivo, std::uint64_t tamanho) override;
  void Corta(Arquivo& arquivo, std::uint64_t tamanho) override;
  void AbreCopia(Arquivo& copia, const Arquivo& alvo) noexcept override;
  bool AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) override;
  void Substitui(Arquivo& temporario, const std::string& destino) override;
  void DescarregaPasta(const std::string& pasta, Arquivo& aberto) override;
  void Remove(const std::string& caminho) noexcept override;
};

}  // namespace ximbra::escrita
