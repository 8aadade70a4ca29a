// What the file writer (writer/arquivo.h) needs of the operating system, and
// nothing else: one implementation per platform (writer/posix/, writer/windows/sistema.cpp),
// chosen by the build. The writer decides what to do and in
// which order; an implementation only carries out one step at a time and says how it failed. No
// type of the platform shows here: files are opaque handles that only the implementation that made
// them looks into.
//
// Every operation that can fail throws ErroEntradaSaida (util/erros.h) with
// the system's code and text, unless its comment says otherwise.
//
// Tests may wrap Padrao() in a SistemaArquivos of their own that forwards
// each call, to watch the order of the steps or to make one fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/erros.h"

namespace ximbra::escrita {

// An open file: the target, a temporary file, or a target's lock (Trava).
// Closed when dropped, which lets go of a lock it holds.
class Arquivo {
 public:
  virtual ~Arquivo() = default;
  Arquivo(const Arquivo&) = delete;
  Arquivo& operator=(const Arquivo&) = delete;

  // The path it was opened or created with.
  const std::string& Caminho() const { return caminho_; }

 protected:
  explicit Arquivo(std::string caminho) : caminho_(std::move(caminho)) {}

 private:
  std::string caminho_;
};

// How a temporary file is made.
enum class Bloqueio {
  // A new file under a name nobody uses: fails with kJaExiste otherwise.
  kNenhum,
  // The fixed name, held under an exclusive lock until it is closed;
  // ArquivoEmUso (writer/arquivo.h) while another holder has it. On POSIX a
  // file found there is never used again: it is removed and a new one made.
  // On Windows it is opened and emptied once locked.
  kExclusivo,
};

// What a writer does when another writer of the same target holds its lock.
enum class Espera {
  // Fails with ArquivoEmUso (writer/arquivo.h).
  kRecusa,
  // Waits until the other lets go, kEsperaMaxima at most; then fails with
  // ArquivoEmUso.
  kAguarda,
};

// How long Espera::kAguarda waits for another writer, in milliseconds: a
// writer of a settings file takes milliseconds, and a window must not freeze
// behind a holder that never lets go.
inline constexpr int kEsperaMaxima = 5000;

// The characters that end a folder's name in a path, the usual one first.
extern const char kSeparadores[];

// How long a name (one part of a path) is by the measure of the system's
// limit on it, kNomeMaximo: its bytes on POSIX, its UTF-16 units on Windows.
std::size_t TamanhoDoNome(std::string_view nome);
inline constexpr std::size_t kNomeMaximo = 255;

// Whether the path is a drive alone ("C:", Windows: that drive's current
// folder), which names a folder as one that ends in a separator does.
bool SoUnidade(std::string_view caminho);

// The failures the writer handles itself; kOutra for the rest. kAlvoPreso:
// another program holds the target open in a way that lets it be written but
// not replaced (Windows' share modes); the writer then rewrites it in place.
enum class Falha { kOutra, kAcessoNegado, kNomeLongo, kJaExiste, kAlvoPreso };
Falha ClasseDaFalha(const ErroEntradaSaida& erro);

class SistemaArquivos {
 public:
  virtual ~SistemaArquivos() = default;

  // The platform's own, for the life of the program.
  static SistemaArquivos& Padrao();

  // The file a write to `caminho` reaches: symbolic links are followed, a
  // relative link against the link's own folder, through chains, to a file
  // that may not exist yet. A loop fails as the system fails it. A link in a
  // folder that another account may write (by its mode or its ACL, sticky or
  // not) is followed only when it belongs to this user, to root or to the
  // folder's owner; otherwise "File access denied", with the reason said (a
  // link another account planted there). On Windows a name relative to a
  // drive's current folder ("C:folha.txt") comes back whole.
  virtual std::string Resolve(const std::string& caminho) = 0;

  // The writers of one target take turns, whoever runs them: each holds the
  // target's lock (Trava) from before it creates its temporary file until it
  // has dropped it. The lock dies with the process that holds it.

  // Opens the existing file (a path Resolve gave) for writing; nullptr when
  // there is no file. Takes no lock. Fails when it may not be written, also
  // when its permission bits allow nobody to write it (even where the user
  // could override them). In a folder that everybody may write and that has
  // the sticky bit, a file of neither this user nor the folder's owner fails
  // with AlvoPlantado (writer/arquivo.h).
  virtual std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho) = 0;

  // The lock of the target `alvo`, waited for or not as `espera` says;
  // `aberto` is the open target (AbreAlvo), nullptr while there is none. On
  // POSIX it is held on the lock's file `trava` beside the target, whose read
  // and write bits are the target's write bits and whose group is the
  // target's (for a target not there yet, the folder's), so that only who may
  // write the target may open it: a reader's lock on the target or on the
  // lock's file changes nothing. One found otherwise (a reader may hold it)
  // is removed and made anew. Where the folder takes no new name and the
  // target exists, the lock is the target's own. The lock's file that this
  // run made, or that a run which died left, goes when the lock is dropped,
  // or when an interruption (platform/interrupcao.h) ends the program.
  // On Windows it is the lock's file held open with no sharing at all, owner-only, which the
  // system deletes when it is dropped or its process ends; one nobody holds is taken over, and
  // where the folder takes no new name there is none (the temporary file's share mode refuses a
  // second writer). nullptr when the target came, went or was replaced in the meantime: the
  // caller opens it again. TravaAlheia (writer/arquivo.h) when a file there
  // of another user may be neither opened nor removed.
  virtual std::unique_ptr<Arquivo> Trava(const std::string& trava, const std::string& alvo,
                                         Arquivo* aberto, Espera espera) = 0;

  // Creates a temporary file for reading and writing that only its owner,
  // this user, may open, without following a link at `caminho`. A regular
  // file found there (Bloqueio::kExclusivo) was left by a run that died (the
  // caller holds the target's lock): on POSIX it is removed, whoever owns
  // it, and a new file made, or SobraAlheia (writer/arquivo.h) names it where
  // this user may not remove it; anything else there fails.
  virtual std::unique_ptr<Arquivo> CriaTemporario(const std::string& caminho,
                                                  Bloqueio bloqueio) = 0;

  // The user's own folder, on a durable file system, for the copy of a
  // rewrite in place whose target's folder takes no new name from the user;
  // made when missing, never inside another account's folder. Without a
  // trailing separator. Its failures may be ErroPastaDeCopias, which names
  // the folder.
  virtual std::string PastaDeCopias() = 0;

  virtual void Escreve(Arquivo& arquivo, std::string_view dados) = 0;
  // Up to `tamanho` bytes from `posicao`; 0 at the end of the file.
  virtual std::size_t Le(Arquivo& arquivo, std::uint64_t posicao, char* destino,
                         std::size_t tamanho) = 0;
  // Writes what the file holds through to the disk.
  virtual void Descarrega(Arquivo& arquivo) = 0;
  // Makes room on the disk for `tamanho` bytes of the target before its
  // content is written over, and puts the next write at its start; the
  // content stays as it was. A file system without such a call (EOPNOTSUPP)
  // reserves nothing; one that has no room fails (the disk is full), the
  // file as it was. Copy-on-write file systems do not promise that what was
  // reserved stays free.
  virtual void Reserva(Arquivo& arquivo, std::uint64_t tamanho) = 0;
  // Cuts the file to its first `tamanho` bytes.
  virtual void Corta(Arquivo& arquivo, std::uint64_t tamanho) = 0;

  // The copy of a rewrite in place beside the target, once it is the only
  // complete one: it gets the target's group and mode, so that who may read
  // the target may read it. Best effort: where this user may not give it
  // the target's group, it stays owner-only.
  virtual void AbreCopia(Arquivo& copia, const Arquivo& alvo) noexcept = 0;

  // Makes the temporary file stand for `alvo` once it replaces it: its
  // mode, owner, group and access ACL (nullptr: what a newly created file
  // would get). False, with the file left owner-only, when replacing would
  // change or lose what the target has: this user may not give the file the
  // owner, the group or the ACL the target has, or the target has more than
  // one name.
  virtual bool AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) = 0;

  // Puts the temporary file in the place of `destino`, in one step: the
  // target's, or a name of its own for the copy of a rewrite in place. The
  // file stays open; its Caminho() is the old name. Fails with a code of
  // Falha::kAlvoPreso or Falha::kAcessoNegado, both files as they were, when
  // `destino` may not be replaced (another program holds it, Windows' share
  // modes); the writer then rewrites it in place where it may be written.
  virtual void Substitui(Arquivo& temporario, const std::string& destino) = 0;

  // Writes the folder's list of names through to the disk; `aberto` is an
  // open file of that folder. Where the folder cannot be opened to flush it
  // (one the user may write but not list), the whole file system `aberto` is
  // on is flushed instead (POSIX), and that flush's failure is thrown. A
  // folder that opens but is not flushed (a file system that flushes no
  // folder) is not a failure.
  virtual void DescarregaPasta(const std::string& pasta, Arquivo& aberto) = 0;

  // Removes the name. Never fails.
  virtual void Remove(const std::string& caminho) noexcept = 0;
};

}  // namespace ximbra::escrita
