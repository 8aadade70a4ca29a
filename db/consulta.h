// A query dataset: its text is a list of lines, opening runs it as one
// statement. Its rows either are stored whole on the client and read in place
// from there (nothing is copied a second time), or are read one at a time as
// the server sends them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/passo.h"
#include "util/decimal.h"
#include "util/erros.h"

struct st_mysql_res;

namespace ximbra::db {

class Conexao;

// The error for moving back on a dataset whose rows are read only once.
inline constexpr const char* kLeituraUnica =
    "The rows of this query are read once, in order: it cannot move back";

// Joins a query's lines into one statement: outside quoted literals ("..." or
// '...', a backslash escaping the next character inside them) every run of
// blanks, tabs, CR and LF becomes one blank, and both ends are trimmed; the
// literals' text reaches the server unchanged.
std::string JuntaLinhas(const std::vector<std::string>& linhas);

// What a result column holds, from the type the server reports for it.
enum class TipoCampo { kTexto, kInteiro, kReal };

// How a query's rows reach the client.
enum class Leitura {
  // The whole result is stored on the client when the query opens; its rows
  // can be visited in any order, as often as needed.
  kArmazenada,
  // Rows are read as the server sends them, once and in order, so that memory
  // does not grow with them. While rows are pending nothing else can travel
  // on the connection: opening another query on it, or disconnecting, first
  // closes this one, and closing it with rows pending gives up the client
  // connection (the next statement connects again) rather than read them.
  kSequencial,
};

class Consulta final {
 public:
  explicit Consulta(Conexao& conexao, Leitura leitura = Leitura::kArmazenada);
  ~Consulta();
  Consulta(const Consulta&) = delete;
  Consulta& operator=(const Consulta&) = delete;

  // Replacing the text closes the dataset.
  void LimpaTexto();
  void AdicionaLinha(std::string_view linha);
  const std::vector<std::string>& Texto() const { return linhas_; }

  // Runs the joined statement (connecting first when the connection is
  // closed) and stores its result, or with Leitura::kSequencial reads its
  // first row; the current row is then the first. Nothing when already open.
  // Throws Erro("Empty SQL statement") before sending anything when the
  // statement is empty, ErroBanco with the server's or library's text when
  // the query fails.
  void Abre();
  // Abre() in steps that never wait (db/passo.h): IniciaAbre() starts
  // (connecting in steps too when the connection is closed) and Continua()
  // goes on with the events that came, until a step is Feito(); the dataset
  // is then open on its first row as after Abre() (with Leitura::kArmazenada,
  // its whole result stored), or the step threw what Abre() throws. Nothing
  // when already open. REQUIRES: !EmAndamento().
  Passo IniciaAbre();
  // Proximo() in steps: Feito() at once when the next row had already
  // arrived; otherwise Continua() until a step is Feito(). Throws what
  // Proximo() throws. REQUIRES: !EmAndamento().
  Passo IniciaProximo();
  Passo Continua(int eventos);
  // A step of IniciaAbre() or IniciaProximo() waits for its events.
  bool EmAndamento() const { return etapa_ != Etapa::kNenhuma; }
  // The statement has been sent and the server has not sent all its rows
  // yet: it is still working on it, for the session Conexao::IdSessao().
  bool NoServidor() const;

  // Releases the result. Nothing when already closed. An operation under way
  // (EmAndamento()) is given up with the client connection, as a dataset
  // whose rows are pending is.
  void Fecha();
  bool Aberta() const;
  Leitura ModoLeitura() const { return leitura_; }
  // Open with Leitura::kSequencial and rows still to come from the server.
  bool Pendente() const;

  // On a sequential dataset Primeiro() and VaiPara() only accept the current
  // row (Erro(kLeituraUnica) otherwise), and Localiza() throws that error.
  void Primeiro();
  // A sequential dataset reads the next row from the server: a failure there
  // (a lost connection, a server error) closes the dataset and throws
  // ErroBanco.
  void Proximo();
  bool Fim() const;    // true past the last row, and when closed
  bool Vazia() const;  // no rows; a closed dataset has none
  // The rows of the result; on a sequential dataset, the rows read so far.
  std::uint64_t QuantidadeLinhas() const;

  // Field access on the current row. Throws Erro(kDataSetFechado) when
  // closed, Erro("Field 'x' not found") for an unknown name.
  int IndiceCampo(std::string_view nome) const;
  TipoCampo Tipo(int campo) const;
  bool Nulo(int campo) const;
  // The bytes the server sent; NULL gives the empty text. Valid until the
  // dataset moves or closes.
  std::string_view ComoTexto(int campo) const;
  // "." or "," as decimal point; unreadable text and NULL give 0.
  Decimal ComoDecimal(int campo) const;
  double ComoReal(int campo) const;
  // Unreadable text and NULL give 0; a fraction is cut.
  std::int64_t ComoInteiro(int campo) const;

  std::string_view ComoTexto(std::string_view nome) const { return ComoTexto(IndiceCampo(nome)); }
  Decimal ComoDecimal(std::string_view nome) const { return ComoDecimal(IndiceCampo(nome)); }
  double ComoReal(std::string_view nome) const { return ComoReal(IndiceCampo(nome)); }
  std::int64_t ComoInteiro(std::string_view nome) const { return ComoInteiro(IndiceCampo(nome)); }

  // Moves to the first row whose field holds exactly texto; stays and returns
  // false when there is none.
  bool Localiza(int campo, std::string_view texto);
  // The connection the query runs on; nullptr once it was released.
  const Conexao* DaConexao() const { return conexao_; }
  // The current row's number from 0, for putting it back later.
  std::uint64_t Posicao() const { return posicao_; }
  void VaiPara(std::uint64_t posicao);

 private:
  friend class Conexao;
  struct Resultado;

  void VerificaAberta() const;
  // Throws erro, giving up the client connection when erro says it is lost.
  [[noreturn]] void Falha(const ErroBanco& erro);
  void VerificaPosicao(std::uint64_t posicao) const;
  void LeLinha();
  // Makes linha the current row; nullptr is the end of the rows, or a
  // failure while they arrived (thrown here).
  void TrataLinha(char** linha);
  // Takes the result of the statement just run (owned from here on) with
  // its columns' names and kinds.
  void MontaResultado(st_mysql_res* res);

  // The steps of IniciaAbre() and IniciaProximo().
  enum class Etapa { kNenhuma, kConectando, kConsultando, kArmazenando, kLendo };
  Passo Avanca(int eventos);
  Passo EnviaComando();
  Passo RecebeResultado(int erro);
  Passo RecebeArmazenado(int status, st_mysql_res* res);
  Passo RecebeLinha(int status, char** linha);
  // Gives an operation under way up.
  void Abandona();

  Conexao* conexao_;
  Leitura leitura_;
  std::vector<std::string> linhas_;
  std::unique_ptr<Resultado> resultado_;
  char** linha_ = nullptr;  // current row, nullptr past the end
  const unsigned long* tamanhos_ = nullptr;
  std::uint64_t posicao_ = 0;
  Etapa etapa_ = Etapa::kNenhuma;
  bool primeira_ = false;  // the row being read is the first
  std::string comando_;    // the statement IniciaAbre() sends
};

}  // namespace ximbra::db
