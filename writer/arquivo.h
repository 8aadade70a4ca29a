// Files written whole or not at all, in one of two ways.
//
// Replacing: the new content goes to a temporary file beside the target, is
// flushed to disk and then renamed over the target: a failure at any point
// before the rename leaves the target as it was and removes the temporary
// file. Only its owner may open the temporary file; it gets the target's
// mode, owner, group and access ACL (or the mode a new file gets) just
// before the rename.
//
// Rewriting in place, when a rename would change or lose what the target
// has (this user may not give a new file its owner, group or ACL, or it has
// more than one name), the target's folder refuses new names while the
// target itself may be written, or another program holds the target so that
// it may be written but not replaced (Windows' share modes): the complete
// new content is first written and flushed to the temporary file (in the
// user's own folder of copies when the target's refuses it), which then gets
// a name of its own (beside the target, the target's group and mode), then
// copied over the target (room for it reserved first, written from the
// start, cut to length, flushed), which keeps its owner, group, mode, ACL and
// every name it has. A full disk refuses the reservation, the target as it
// was. A failure before the target is written over leaves it as it was;
// after that, the copy is kept and the error names it (ErroReescrita).
//
// Every writer of a target holds the target's lock while it works, whoever
// runs it (writer/sistema_arquivos.h): two never overlap. A writer may take
// the lock ahead of its content (TravaDoAlvo), so that a second one is
// refused before either has anything to write.
//
// The operating system's part sits behind writer/sistema_arquivos.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/erros.h"
#include "writer/sistema_arquivos.h"

namespace ximbra::escrita {

// Another replacement of the same target holds its temporary file.
class ArquivoEmUso final : public Erro {
 public:
  using Erro::Erro;
};

// The fixed temporary file of a run that ended without removing it belongs
// to another user, and this user may not remove it (a folder with the
// sticky bit): what() names it.
class SobraAlheia final : public Erro {
 public:
  explicit SobraAlheia(const std::string& caminho);
};

// What stands at the temporary file's name is no file at all (a folder, a
// device): it is not removed, and what() names it.
class SobraEstranha final : public Erro {
 public:
  explicit SobraEstranha(const std::string& caminho);
};

// The lock's file of a target not there yet belongs to another user, who
// lets this one neither open it nor (a folder with the sticky bit) remove
// it: what() names it.
class TravaAlheia final : public Erro {
 public:
  explicit TravaAlheia(const std::string& caminho);
};

// The target, in a folder that everybody may write and that has the sticky
// bit, belongs neither to this user nor to the folder's owner: another
// account may have put it there to read what is written into it (Linux's
// fs.protected_regular rule, whatever that setting says). what() names it
// and says where a shared file belongs.
class AlvoPlantado final : public Erro {
 public:
  explicit AlvoPlantado(const std::string& caminho);
};

// The user's folder of copies for a rewrite in place could not be made or
// used. what() is the system's text followed by Nota(), which names it.
class ErroPastaDeCopias final : public Erro {
 public:
  ErroPastaDeCopias(const ErroEntradaSaida& causa, const std::string& pasta);
  const std::string& Pasta() const { return pasta_; }
  // "; a pasta das cópias " + Pasta() + " não pôde ser usada".
  std::string Nota() const;

 private:
  std::string pasta_;
};

// A rewrite in place that failed once the target was being written over. The
// complete new content stays in Guardado(); what() is the system's text
// followed by Nota(), which names that file.
class ErroReescrita final : public Erro {
 public:
  ErroReescrita(const ErroEntradaSaida& causa, const std::string& guardado);
  const std::string& Guardado() const { return guardado_; }
  // "; o conteúdo novo está completo em " + Guardado().
  std::string Nota() const;

 private:
  std::string guardado_;
};

class SubstituicaoArquivo;

// The lock of one target, taken before its content is known and handed to
// the SubstituicaoArquivo that writes it. A link as the target is followed as
// SubstituicaoArquivo follows it. Dropped unused, it lets go and removes the
// lock's file it made. Throws ArquivoEmUso while another writer holds the
// lock (Espera::kRecusa), or waits for it (Espera::kAguarda, kEsperaMaxima at
// most), and what SubstituicaoArquivo throws for a target it may not write.
class TravaDoAlvo final {
 public:
  TravaDoAlvo(const std::string& destino, Espera espera,
              SistemaArquivos& sistema = SistemaArquivos::Padrao());
  TravaDoAlvo(TravaDoAlvo&&) noexcept;
  ~TravaDoAlvo();

 private:
  friend class SubstituicaoArquivo;
  SistemaArquivos* sistema_;
  std::string destino_;
  std::unique_ptr<Arquivo> alvo_, trava_;
};

class SubstituicaoArquivo final {
 public:
  enum class Modo {
    // A temporary file of a name of its own; a second replacement of the
    // same target while one runs waits for it, then replaces in turn. It
    // waits a few seconds at most (kEsperaMaxima, writer/sistema_arquivos.h),
    // then fails with ArquivoEmUso.
    kLivre,
    // One fixed temporary file, held under an exclusive lock while it is
    // written: a second replacement of the same target while one runs fails
    // with ArquivoEmUso.
    kExclusivo,
  };

  // Takes the target's lock and prepares the temporary file. A symbolic link as the target is
  // followed, so that the link stays and the file it names is replaced. An existing target that may
  // not be written, or whose permission bits allow nobody to write it, fails with "File access
  // denied": a read-only file is never replaced. Throws ErroEntradaSaida with the system's code,
  // AlvoPlantado, SobraAlheia or TravaAlheia, and ErroPastaDeCopias when the copy of a rewrite in
  // place has no folder to go to.
  SubstituicaoArquivo(const std::string& destino, Modo modo,
                      SistemaArquivos& sistema = SistemaArquivos::Padrao());
  // The same, under a lock taken before (with the Espera of `modo`).
  SubstituicaoArquivo(TravaDoAlvo trava, Modo modo);
  // Removes the temporary file unless Conclui() put it in place.
  ~SubstituicaoArquivo();
  SubstituicaoArquivo(const SubstituicaoArquivo&) = delete;
  SubstituicaoArquivo& operator=(const SubstituicaoArquivo&) = delete;

  void Escreve(std::string_view dados);
  // Puts the new content in the target's place, replacing or rewriting in
  // place. Once a replacement's rename is done only the flush that puts it
  // on the disk can fail (the file system's, where the folder cannot be
  // opened), which is then reported as the write error it is, though the
  // target holds the new content. Throws ErroEntradaSaida, or ErroReescrita
  // when a rewrite in place failed part-way.
  void Conclui();

 private:
  SistemaArquivos& sistema_;
  std::string destino_;
  std::unique_ptr<Arquivo> trava_;
  std::unique_ptr<Arquivo> alvo_, temporario_;
  std::uint64_t escritos_ = 0;                    // bytes of new content
  std::string caminhoTemporario_;                 // its name now
  std::string pastaTemporario_, nomeTemporario_;  // what its name was made of
  bool fixo_ = false;       // that name is the fixed one a later run takes again
  bool noLugar_ = false;    // the temporary file is not beside the target
  bool concluido_ = false;  // the temporary file is gone or kept

  void Prepara(Modo modo);
  // Runs acao on the copy; a failure of a copy in the user's folder of
  // copies is ErroPastaDeCopias.
  template <typename Acao>
  void NaCopia(Acao&& acao);
  std::unique_ptr<Arquivo> CriaTemporario(const std::string& pasta, const std::string& nome,
                                          Modo modo);
  void ReescreveNoLugar();
};

}  // namespace ximbra::escrita
