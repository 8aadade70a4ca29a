// The program's failures. Every failure is an exception whose what() is the
// exact text the user sees; the window's error box and the command line show
// it through TextoDoErro(). A validation stop is not an error: it is
// AbortoSilencioso, which the default handling ignores.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ximbra {

class Erro : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "'%s' is not a valid integer value". A reader that knows where the text
// came from may add a note (ComNota), which the messages show below it
// (TextoParaUsuario); what() stays the conversion's text.
class ErroConversao final : public Erro {
 public:
  explicit ErroConversao(std::string_view texto);
  const std::string& Nota() const { return nota_; }
  ErroConversao ComNota(std::string nota) const {
    ErroConversao erro = *this;
    erro.nota_ = std::move(nota);
    return erro;
  }

 private:
  std::string nota_;
};

// "'%s' is not a valid date".
class ErroData final : public Erro {
 public:
  explicit ErroData(std::string_view texto);
};

// A failure of the operating system while reading or writing a file. what()
// is the run-time library's text alone; the writer of the layout file also
// names the file it could not write (Arquivo()), which the messages add in a
// sentence of their own (plataforma::TextoParaUsuario, platform/plataforma.h),
// with the reason the code gives, or Motivo() where the writer knows better.
class ErroEntradaSaida final : public Erro {
 public:
  ErroEntradaSaida(int codigo, const std::string& texto) : Erro(texto), codigo_(codigo) {}
  int Codigo() const { return codigo_; }
  const std::string& Arquivo() const { return arquivo_; }
  // Why, in the user's words, where the code alone would not say it; empty
  // otherwise.
  const std::string& Motivo() const { return motivo_; }
  // The same error, about the file `arquivo`.
  ErroEntradaSaida ComArquivo(std::string arquivo) const {
    ErroEntradaSaida erro = *this;
    erro.arquivo_ = std::move(arquivo);
    return erro;
  }
  // The same error, for the reason `motivo`.
  ErroEntradaSaida ComMotivo(std::string motivo) const {
    ErroEntradaSaida erro = *this;
    erro.motivo_ = std::move(motivo);
    return erro;
  }

 private:
  int codigo_;
  std::string arquivo_;
  std::string motivo_;
};

// A failure reported by the database client library or the server; the text
// is the library's, trimmed.
class ErroBanco final : public Erro {
 public:
  ErroBanco(unsigned codigo, const std::string& texto) : Erro(texto), codigo_(codigo) {}
  unsigned Codigo() const { return codigo_; }

 private:
  unsigned codigo_;
};

// The data layer's error for a dataset used while closed.
inline constexpr const char* kDataSetFechado = "Cannot perform this operation on a closed dataset";

// The end of a command after a validation message: shown nowhere.
class AbortoSilencioso final : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The error box's text: the message with a full stop added when its last
// character sorts after ".".
std::string TextoDoErro(std::string_view mensagem);

}  // namespace ximbra
