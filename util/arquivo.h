// Files written whole or not at all.
//
// The new content goes to a temporary file beside the target, is flushed to
// disk and then renamed over the target: a failure at any point before the
// rename leaves the target as it was and removes the temporary file. Only
// its owner may open the temporary file; it gets the target's mode (or the
// mode a new file gets) just before the rename.
//
// The operating system's part sits behind util/sistema_arquivos.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/erros.h"
#include "util/sistema_arquivos.h"

namespace ximbra {

// The whole content of a regular file. Throws ErroEntradaSaida with the
// system's code when it cannot be opened or read (ENOENT for a missing one).
std::string LeArquivoInteiro(const std::string& caminho);

// Another replacement of the same target holds its temporary file.
class ArquivoEmUso final : public Erro {
 public:
  using Erro::Erro;
};

class SubstituicaoArquivo final {
 public:
  enum class Modo {
    // A temporary file of its own: concurrent replacements each complete,
    // the last rename wins.
    Livre,
    // One fixed temporary file, held under an exclusive lock while it is
    // written: a second replacement of the same target while one runs fails
    // with ArquivoEmUso.
    Exclusivo,
  };

  // Prepares the temporary file. A symbolic link as the target is followed,
  // so that the link stays and the file it names is replaced. An existing
  // target that may not be written, or whose permission bits allow nobody
  // to write it, fails with "File access denied": a read-only file is never
  // replaced. Throws ErroEntradaSaida with the system's code.
  SubstituicaoArquivo(const std::string& destino, Modo modo,
                      SistemaArquivos& sistema = SistemaArquivos::Padrao());
  // Removes the temporary file unless Conclui() put it in place.
  ~SubstituicaoArquivo();
  SubstituicaoArquivo(const SubstituicaoArquivo&) = delete;
  SubstituicaoArquivo& operator=(const SubstituicaoArquivo&) = delete;

  void Escreve(std::string_view dados);
  // Gives the new file the old one's mode (and owner, where the user may),
  // or the mode a newly created file gets, flushes it to disk and renames it over the target. Once
  // the rename is done nothing more can fail: flushing the folder is best effort.
  void Conclui();

 private:
  SistemaArquivos& sistema_;
  std::string destino_;
  std::unique_ptr<Arquivo> alvo_, temporario_;
  bool concluido_ = false;
};

}  // namespace ximbra
