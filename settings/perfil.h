// Sectioned key-value settings files ("[secao]" lines, "chave=valor" lines),
// read and written the way profile files behave:
// - section and key names are not case-sensitive (ASCII);
// - blanks around names and values are ignored on reading;
// - a missing or unreadable file reads as a file with no keys;
// - where a section or a key appears twice, the first counts;
// - a value is read as at most 2047 characters;
// - a key present with an empty value reads as the empty text, not the default;
// - writing a key keeps every other line of the file byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ximbra::config {

inline constexpr std::size_t kTamanhoMaximoValor = 2047;

class ArquivoPerfil final {
 public:
  ArquivoPerfil() = default;
  // Never fails: a file that cannot be read gives an empty profile.
  static ArquivoPerfil Le(const std::string& caminho);
  // Parses text as the content of a file (a leading UTF-8 byte-order mark is
  // skipped; lines end in LF or CR LF).
  static ArquivoPerfil DoTexto(std::string_view texto);

  std::string Valor(std::string_view secao, std::string_view chave,
                    std::string_view padrao) const;
  // Sets the key, adding the section at the end and the key at the end of
  // its section when missing.
  void Define(std::string_view secao, std::string_view chave, std::string_view valor);

  std::string Texto() const;
  // Replaces the file with Texto() (through a temporary file beside it, so
  // that a failure leaves the old file whole). Throws
  // Erro("Unable to write to " + caminho).
  void Grava(const std::string& caminho) const;

 private:
  std::vector<std::string> linhas_;  // without their line ends
  std::string fimLinha_ = "\n";      // the file's own line end, for added lines
  bool bom_ = false;
  bool terminaComFim_ = true;
};

}  // namespace ximbra::config
