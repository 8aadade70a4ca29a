// Files written whole or not at all.
//
// The new content goes to a temporary file beside the target, is flushed to
// disk and then renamed over the target: a failure at any point before the
// rename leaves the target as it was and removes the temporary file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ximbra {

// Owns a file descriptor; closes it when dropped.
class Descritor final {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  Descritor(Descritor&& outro) noexcept;
  Descritor& operator=(Descritor&& outro) noexcept;
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor();

  int Fd() const { return fd_; }
  bool Valido() const { return fd_ >= 0; }
  // Closes now; false when close() failed (errno tells why).
  bool Fecha();

 private:
  int fd_;
};

// The whole content of a regular file. Throws ErroEntradaSaida with the
// system's code when it cannot be opened or read (ENOENT for a missing one).
std::string LeArquivoInteiro(const std::string& caminho);

class SubstituicaoArquivo final {
 public:
  enum class Modo {
    // A temporary file of its own: concurrent replacements each complete,
    // the last rename wins.
    Livre,
    // One fixed temporary file, held under an exclusive lock while it is
    // written: a second replacement of the same target while one runs fails
    // with ErroEntradaSaida(EWOULDBLOCK).
    Exclusivo,
  };

  // Prepares the temporary file. A symbolic link as the target is followed,
  // so that the link stays and the file it names is replaced. An existing
  // target that may not be written, or whose permission bits allow nobody
  // to write it, fails with EACCES: a read-only file is never replaced.
  // Throws ErroEntradaSaida with the system's code.
  SubstituicaoArquivo(const std::string& destino, Modo modo);
  // Removes the temporary file unless Conclui() put it in place.
  ~SubstituicaoArquivo();
  SubstituicaoArquivo(const SubstituicaoArquivo&) = delete;
  SubstituicaoArquivo& operator=(const SubstituicaoArquivo&) = delete;

  void Escreve(std::string_view dados);
  // Gives the new file the old one's permission bits (and owner, where the
  // user may), flushes it to disk and renames it over the target. Once the
  // rename is done nothing more can fail: flushing the folder is best effort.
  void Conclui();

 private:
  std::string destino_, temporario_;
  Descritor fd_;
  bool existia_ = false;
  mode_t modo_ = 0;
  uid_t dono_ = 0;
  gid_t grupo_ = 0;
  bool concluido_ = false;
};

}  // namespace ximbra
