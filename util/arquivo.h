// Files written whole or not at all, in one of two ways.
//
// Replacing: the new content goes to a temporary file beside the target, is
// flushed to disk and then renamed over the target: a failure at any point
// before the rename leaves the target as it was and removes the temporary
// file. Only its owner may open the temporary file; it gets the target's
// mode, owner and group (or the mode a new file gets) just before the rename.
//
// Rewriting in place, when a rename would change the target's owner or
// group (this user may not give them to a new file), the target's folder
// refuses new names while the target itself may be written, or another
// program holds the target so that it may be written but not replaced
// (Windows' share modes): the complete
// new content is first written and flushed to the temporary file (in the
// user's temporary folder when the target's refuses it), then copied
// over the target (emptied, written, flushed), which keeps its owner, group,
// mode and every name it has. A failure before the target is emptied leaves
// it as it was; after that, the temporary file is kept and the error names
// it (ErroReescrita).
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

// A rewrite in place that failed once the target was emptied. The complete
// new content stays in Guardado(); what() is the system's text followed by
// Nota(), which names that file.
class ErroReescrita final : public Erro {
 public:
  ErroReescrita(const ErroEntradaSaida& causa, const std::string& guardado);
  const std::string& Guardado() const { return guardado_; }
  // "; o conteúdo novo está completo em " + Guardado().
  std::string Nota() const;

 private:
  std::string guardado_;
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
  // Puts the new content in the target's place, replacing or rewriting in
  // place. Once a replacement's rename is done nothing more can fail:
  // flushing the folder is best effort. Throws ErroEntradaSaida, or
  // ErroReescrita when a rewrite in place failed part-way.
  void Conclui();

 private:
  SistemaArquivos& sistema_;
  std::string destino_;
  std::unique_ptr<Arquivo> alvo_, temporario_;
  bool noLugar_ = false;    // the temporary file is not beside the target
  bool concluido_ = false;  // the temporary file is gone or kept

  // "." + nome + a suffix in pasta, or a name as long as nome where that
  // one is too long.
  std::unique_ptr<Arquivo> CriaTemporario(const std::string& pasta, const std::string& nome,
                                          Modo modo);
  void ReescreveNoLugar();
};

}  // namespace ximbra
