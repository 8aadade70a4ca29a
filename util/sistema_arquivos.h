// What the file writer (util/arquivo.h) needs of the operating system, and
// nothing else: one implementation per platform (util/arquivo_posix.cpp),
// chosen by the build, which also defines LeArquivoInteiro(). The writer decides what to do and in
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

namespace ximbra {

// An open file: the target or a temporary file. Closed when dropped.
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
  // A new file under a name nobody uses: fails with JaExiste otherwise.
  Nenhum,
  // The file of that name is opened or created and held under an exclusive
  // lock until it is closed; ArquivoEmUso (util/arquivo.h) while another
  // holder has it. Emptied once locked.
  Exclusivo,
};

// The characters that end a folder's name in a path, the usual one first.
extern const char kSeparadores[];

// The failures the writer handles itself; Outra for the rest. AlvoPreso:
// another program holds the target open in a way that lets it be written but
// not replaced (Windows' share modes); the writer then rewrites it in place.
enum class Falha { Outra, AcessoNegado, NomeLongo, JaExiste, AlvoPreso };
Falha ClasseDaFalha(const ErroEntradaSaida& erro);

class SistemaArquivos {
 public:
  virtual ~SistemaArquivos() = default;

  // The platform's own, for the life of the program.
  static SistemaArquivos& Padrao();

  // The file a write to `caminho` reaches: symbolic links are followed, a
  // relative link against the link's own folder, through chains, to a file
  // that may not exist yet. A loop fails as the system fails it.
  virtual std::string Resolve(const std::string& caminho) = 0;

  // Opens the existing file for writing; nullptr when there is none. Fails
  // when it may not be written, also when its permission bits allow nobody
  // to write it (even where the user could override them).
  virtual std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho) = 0;

  // Creates a temporary file for reading and writing that only its owner,
  // this user, may open, without following a link at `caminho`. A file
  // found there (Bloqueio::Exclusivo) must be a regular file of this user
  // with one name, or it fails.
  virtual std::unique_ptr<Arquivo> CriaTemporario(const std::string& caminho,
                                                  Bloqueio bloqueio) = 0;

  // The user's folder for temporary files, without a trailing separator.
  virtual std::string PastaTemporaria() = 0;

  virtual void Escreve(Arquivo& arquivo, std::string_view dados) = 0;
  // Up to `tamanho` bytes from `posicao`; 0 at the end of the file.
  virtual std::size_t Le(Arquivo& arquivo, std::uint64_t posicao, char* destino,
                         std::size_t tamanho) = 0;
  // Writes what the file holds through to the disk.
  virtual void Descarrega(Arquivo& arquivo) = 0;
  // Cuts the file to nothing; the next write goes to its start.
  virtual void Esvazia(Arquivo& arquivo) = 0;

  // Makes the temporary file stand for `alvo` once it replaces it: its
  // mode, owner and group (nullptr: what a newly created file would get).
  // False, with the file left owner-only, when this user may not give it
  // the owner or the group the target has: replacing would change them.
  virtual bool AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) = 0;

  // Puts the temporary file in the place of `destino`, in one step. The
  // writer uses `temporario` no more afterwards but to drop it. Fails with a
  // code of Falha::AlvoPreso, both files as they were, when another program
  // holds `destino` so that it may be written but not replaced.
  virtual void Substitui(Arquivo& temporario, const std::string& destino) = 0;

  // Writes the folder's list of names through to the disk. Best effort:
  // never fails.
  virtual void DescarregaPasta(const std::string& pasta) noexcept = 0;

  // Removes the name. Never fails.
  virtual void Remove(const std::string& caminho) noexcept = 0;
};

}  // namespace ximbra
