// Sectioned key-value settings files ("[secao]" lines, "chave=valor" lines),
// read and written the way profile files behave:
// - section and key names are not case-sensitive (ASCII);
// - blanks around names and values are ignored on reading;
// - a missing or unreadable file reads as a file with no keys;
// - where a section or a key appears twice, the first counts;
// - a value is read as at most 2047 characters;
// - a key present with an empty value reads as the empty text, not the default;
// - a value wrapped in a pair of double or single quotes reads without them;
// - writing a key keeps every other line of the file byte for byte;
// - the file's characters are the system's code page (platform/plataforma.h: the
//   ANSI code page on Windows, as the profile functions read and write it,
//   UTF-8 elsewhere), unless it starts with a byte-order mark: UTF-8, or
//   UTF-16 little- or big-endian (Notepad's "Unicode" and "Unicode big
//   endian"), which the profile functions read too; such a file stays in its
//   encoding, mark included, when it is written back. A file in the code page
//   that must take a character the code page lacks is written as UTF-8 with
//   the mark, so that nothing is lost. In UTF-16 a lone surrogate or a last
//   odd byte reads as U+FFFD;
// - lines added to a file with no line end yet (a new file) end as the
//   system's text files do: CR LF on Windows, LF elsewhere.
//
// Reading rules in detail:
// - lines end in LF or CR LF; a CR not followed by LF is an ordinary character;
// - blanks (space, tab, CR, vertical tab, form feed) around names and values
//   are ignored;
// - a line whose first non-blank character is "[" and that holds a "]" opens
//   the section named by the text between them; the first section of a name is
//   the one read and written, a later section of the same name is ignored; a
//   line starting with "[" without a "]" is ignored altogether;
// - in a section, a line "chave=valor" (split at its first "=") sets a key; a
//   line starting with ";", a line without "=", a line with an empty name and
//   any key before the first section are ignored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writer/sistema_arquivos.h"

namespace ximbra::config {

inline constexpr std::size_t kTamanhoMaximoValor = 2047;

class ArquivoPerfil final {
 public:
  ArquivoPerfil() = default;
  // The file's bytes as described above. Never fails: a file that cannot be
  // read gives an empty profile.
  static ArquivoPerfil Le(const std::string& caminho);
  // Parses UTF-8 text (a leading byte-order mark is skipped and kept for
  // Texto(); lines end in LF or CR LF). Added lines end in LF when the text
  // has no line end of its own.
  static ArquivoPerfil DoTexto(std::string_view texto);
  // For a file the program cannot do without: a missing file is empty, but
  // one that exists and cannot be opened or read throws the ErroEntradaSaida
  // of the failure.
  static ArquivoPerfil LeExistente(const std::string& caminho);
  // For a change to be written back: a missing file is empty, but one that
  // exists and cannot be read fails with Erro("Unable to write to " +
  // caminho), since writing would lose what it holds.
  static ArquivoPerfil LeParaGravar(const std::string& caminho);

  std::string Valor(std::string_view secao, std::string_view chave, std::string_view padrao) const;
  // The key's value, or nothing when the key is missing.
  std::optional<std::string> Procura(std::string_view secao, std::string_view chave) const;
  // Sets the key: its first line in the section becomes "chave=valor"; a
  // missing key goes after the section's last key line, a missing section at
  // the end of the file (after a blank line when the file has lines). Added
  // lines end like the file's first line. Throws std::invalid_argument for
  // what reading could not find again: a line break in a name or the value,
  // blanks around a name, an empty chave, "=" in chave or chave starting
  // with ";" or "[", "]" in secao.
  void Define(std::string_view secao, std::string_view chave, std::string_view valor);

  // The profile as UTF-8 text, mark included where it had one.
  std::string Texto() const;
  // Replaces the file with the profile's bytes in the file's code page
  // (through a temporary file beside it, so that a failure leaves the old
  // file whole). An existing file keeps its permission bits; one the user
  // may not write is never replaced. Another writer of the same file, of any
  // user, is waited for, a few seconds at most (kEsperaMaxima,
  // writer/sistema_arquivos.h). Throws Erro("Unable to write to " + caminho),
  // followed by the note of a kept copy or of an unusable folder of copies
  // where there is one.
  void Grava(const std::string& caminho,
             escrita::SistemaArquivos& sistema = escrita::SistemaArquivos::Padrao()) const;
  // A change of the file at caminho as one writer's turn: takes the lock
  // Grava takes, then reads the file (as LeParaGravar), lets `altera` change
  // the profile and writes it as Grava does, all under that lock. Another
  // writer's change, made while this one waited, is read and kept rather
  // than written over. Throws as LeParaGravar and Grava, and what `altera`
  // throws; nothing is written then.
  static void Altera(const std::string& caminho, const std::function<void(ArquivoPerfil&)>& altera,
                     escrita::SistemaArquivos& sistema = escrita::SistemaArquivos::Padrao());

 private:
  struct Linha {
    std::string texto;  // without its line end
    std::string fim;    // "\n", "\r\n", or "" for a last line without an end
  };

  // Takes the file's lock, then writes what `conteudo` gives then.
  static void GravaNaVez(const std::string& caminho, escrita::SistemaArquivos& sistema,
                         const std::function<std::string()>& conteudo);

  // A file's bytes, in its code page, and back.
  static ArquivoPerfil DoConteudo(const std::string& bytes);
  std::string Conteudo() const;

  // The index of the line of the first section named secao, or npos.
  std::size_t LinhaDaSecao(std::string_view secao) const;

  std::vector<Linha> linhas_;
  std::string fimLinha_ = "\n";  // the file's own line end, for added lines
  bool bom_ = false;
  // A file in UTF-16 (its mark said so): the lines hold its text in UTF-8.
  enum class Utf16 { kNao, kLe, kBe } utf16_ = Utf16::kNao;
};

}  // namespace ximbra::config
