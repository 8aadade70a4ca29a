/*
 * Turns the lines of a statement into one text, runs it on the shared Conexao and hands out its
 * rows, stored whole in the client or read one at a time as they arrive. Abre() and Proximo()
 * wait; IniciaAbre(), IniciaProximo() and Continua() do the same through the state machine in
 * Avanca(). Both ways meet in MontaResultado() and TrataLinha(), so the cursor behaves alike. A
 * sequential query marks itself in the connection's lendo_ while rows are pending: another
 * statement must first close it, and closing it early costs the connection.
 */
#include "db/consulta.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "db/cliente.h"
#include "util/erros.h"
#include "util/texto.h"

namespace ximbra::db {

// What lives from opening to closing; Aberta() is simply whether this exists. nomes and tipos run
// parallel, indexed by column.
struct Consulta::Resultado {
  ResultadoPtr res;
  bool vazia = false;  // sequential: the first read found no row
  std::vector<std::string> nomes;
  std::vector<TipoCampo> tipos;
};

namespace {

bool Branco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Types not listed, dates and blobs among them, are handled as text.
TipoCampo TipoDe(enum_field_types tipo) {
  switch (tipo) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return TipoCampo::kReal;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return TipoCampo::kInteiro;
    default:
      return TipoCampo::kTexto;
  }
}

// The connection cannot be used again after these; the next query reconnects.
bool ConexaoPerdida(unsigned codigo) {
  // Decides whether Falha() drops the client, whereas ConexaoCaiu(), with its longer list, chooses
  // the wording of the error.
  return codigo == CR_SERVER_GONE_ERROR || codigo == CR_SERVER_LOST;
}

}  // namespace

// Each run of blanks outside literals becomes one space, and blanks at either end vanish; inside
// literals every byte is kept. The lines "select  a," and " 'x  y'" give "select a, 'x  y'".
std::string JuntaLinhas(const std::vector<std::string>& linhas) {
  std::size_t total = 0;
  // An upper bound: each character is copied at most once, and a separator replaces at least one
  // blank or line break.
  for (const auto& l : linhas) total += l.size() + 1;
  std::string comando;
  comando.reserve(total);
  char aspa = 0;  // the quote of the literal we are in
  bool branco = false;
  for (std::size_t n = 0; n < linhas.size(); ++n) {
    // Lines are joined by a line break, which is a blank outside literals.
    const std::string_view linha = linhas[n];
    if (n > 0) {
      // A literal that spans lines keeps its line break as part of the value.
      if (aspa)
        comando += '\n';
      else
        branco = true;
    }
    for (std::size_t i = 0; i < linha.size(); ++i) {
      const char c = linha[i];
      if (aspa) {
        comando += c;
        // The character after a backslash is copied unexamined, so that an escaped quote does not
        // end the literal. A doubled quote needs no case: the first closes the literal and the
        // second opens it again, with nothing added between.
        if (c == '\\' && i + 1 < linha.size())
          comando += linha[++i];
        else if (c == aspa)
          aspa = 0;
        continue;
      }
      if (Branco(c)) {
        branco = true;
        continue;
      }
      // The space is written only when a further character comes, which is why none trails and
      // none leads.
      if (branco && !comando.empty()) comando += ' ';
      branco = false;
      comando += c;
      if (c == '"' || c == '\'') aspa = c;
    }
  }
  return comando;
}

// Registers with the connection, which closes its queries when it disconnects and clears their
// conexao_ when it is destroyed.
Consulta::Consulta(Conexao& conexao, Leitura leitura) : conexao_(&conexao), leitura_(leitura) {
  conexao.consultas_.push_back(this);
}

Consulta::~Consulta() {
  Fecha();
  // conexao_ is null when the connection was destroyed first; otherwise the entry must go, or the
  // connection would keep a dangling pointer.
  if (conexao_) std::erase(conexao_->consultas_, this);
}

// Changing the text closes the query, so that open rows never belong to a text other than the
// current one.
void Consulta::LimpaTexto() {
  Fecha();
  linhas_.clear();
}

void Consulta::AdicionaLinha(std::string_view linha) {
  Fecha();
  linhas_.emplace_back(linha);
}

bool Consulta::Aberta() const { return resultado_ != nullptr; }

void Consulta::Abre() {
  if (Aberta()) return;
  const std::string comando = JuntaLinhas(linhas_);
  if (comando.empty()) throw Erro("Empty SQL statement");
  if (!conexao_) throw Erro("Database connection has been released");
  // Covers the closing and connecting below too: their own Espera objects are nested and report
  // nothing.
  Espera espera(*conexao_);
  // Rows of another query still arriving would be taken for this one's.
  conexao_->LiberaLeitura();
  // A connection left idle may have been closed by the server (a restart, a
  // kill, a timeout): connect again before sending. A connection lost while
  // the statement runs is an error the user sees; the statement is never
  // sent twice.
  if (conexao_->Conectado() && conexao_->Encerrada()) conexao_->cliente_.reset();
  conexao_->Conecta();
  // Taken only now, since Conecta() may just have made a new client.
  MYSQL* m = conexao_->cliente_->mysql.get();
  ResultadoPtr res;
  if (mysql_real_query(m, comando.data(), comando.size()) == 0) {
    res.reset(leitura_ == Leitura::kSequencial ? mysql_use_result(m) : mysql_store_result(m));
  }
  if (!res) {
    const unsigned codigo = mysql_errno(m);
    // No result and no error: the statement ran but yields no rows, as an UPDATE does.
    if (codigo == 0) throw Erro("The statement returned no rows to read");
    Falha(ErroDoCliente(m));
  }
  MontaResultado(res.release());
  if (leitura_ == Leitura::kArmazenada) {
    Primeiro();
    return;
  }
  // Set before the first read, because TrataLinha() clears it again when there are no rows.
  conexao_->lendo_ = this;
  posicao_ = 0;
  LeLinha();
  // Noted now, since once the rows have gone by an empty result and a finished one look the same.
  resultado_->vazia = linha_ == nullptr;
}

void Consulta::MontaResultado(MYSQL_RES* r) {
  // Owned from the first line, so that the result is freed if copying the columns throws.
  ResultadoPtr res(r);
  auto resultado = std::make_unique<Resultado>();
  const unsigned quantos = mysql_num_fields(res.get());
  const MYSQL_FIELD* campos = mysql_fetch_fields(res.get());
  for (unsigned i = 0; i < quantos; ++i) {
    resultado->nomes.emplace_back(campos[i].name, campos[i].name_length);
    resultado->tipos.push_back(TipoDe(campos[i].type));
  }
  resultado->res = std::move(res);
  resultado_ = std::move(resultado);
}

Passo Consulta::IniciaAbre() {
  if (Aberta()) return Passo::Pronto();
  // A member, not a local: the library may still be sending these bytes in later steps.
  comando_ = JuntaLinhas(linhas_);
  if (comando_.empty()) throw Erro("Empty SQL statement");
  if (!conexao_) throw Erro("Database connection has been released");
  // As Abre(): the connection is free, and alive before the statement goes.
  conexao_->LiberaLeitura();
  if (conexao_->Conectado() && conexao_->Encerrada()) conexao_->cliente_.reset();
  // Also the entry point when already connected: IniciaConecta() is then done at once and the
  // statement goes in the same call.
  etapa_ = Etapa::kConectando;
  return Avanca(-1);
}

Passo Consulta::IniciaProximo() {
  VerificaAberta();
  // Past the last row there is nothing to read, and posicao_ stays as it is.
  if (!linha_) return Passo::Pronto();
  ++posicao_;
  // Stored rows are in memory already, so this never has to wait.
  if (leitura_ == Leitura::kArmazenada) {
    LeLinha();
    return Passo::Pronto();
  }
  etapa_ = Etapa::kLendo;
  return Avanca(-1);
}

Passo Consulta::Continua(int eventos) {
  if (!EmAndamento()) return Passo::Pronto();
  return Avanca(eventos);
}

// eventos -1: the step's first call (the library's _start); otherwise the
// events that came (its _cont).
Passo Consulta::Avanca(int eventos) {
  try {
    switch (etapa_) {
      case Etapa::kNenhuma:
        return Passo::Pronto();
      case Etapa::kConectando: {
        // Connection errors pass through as they are; they already carry their sentence and do not
        // go through Falha().
        const Passo passo =
            eventos < 0 ? conexao_->IniciaConecta() : conexao_->ContinuaConecta(eventos);
        if (!passo.Feito()) return passo;
        return EnviaComando();
      }
      case Etapa::kConsultando: {
        int erro = 0;
        MYSQL* m = conexao_->cliente_->mysql.get();
        // No _start here: EnviaComando() has made that call, as RecebeResultado() does for
        // storing.
        const int status = mysql_real_query_cont(&erro, m, ParaBiblioteca(eventos));
        if (status != 0) return PassoDe(m, status);
        return RecebeResultado(erro);
      }
      case Etapa::kArmazenando: {
        MYSQL_RES* res = nullptr;
        const int status =
            mysql_store_result_cont(&res, conexao_->cliente_->mysql.get(), ParaBiblioteca(eventos));
        return RecebeArmazenado(status, res);
      }
      case Etapa::kLendo: {
        MYSQL_ROW linha = nullptr;
        // -1 comes from IniciaProximo(); the first row's _start is made in RecebeResultado().
        const int status = eventos < 0 ? mysql_fetch_row_start(&linha, resultado_->res.get())
                                       : mysql_fetch_row_cont(&linha, resultado_->res.get(),
                                                              ParaBiblioteca(eventos));
        return RecebeLinha(status, linha);
      }
    }
  } catch (...) {
    // A step that threw is over: a later Continua() must not resume a library call that has ended.
    etapa_ = Etapa::kNenhuma;
    throw;
  }
  return Passo::Pronto();
}

Passo Consulta::EnviaComando() {
  // Set before the call, so that a step that has to wait is resumed in the right state.
  etapa_ = Etapa::kConsultando;
  MYSQL* m = conexao_->cliente_->mysql.get();
  int erro = 0;
  const int status = mysql_real_query_start(&erro, m, comando_.data(), comando_.size());
  if (status != 0) return PassoDe(m, status);
  return RecebeResultado(erro);
}

Passo Consulta::RecebeResultado(int erro) {
  MYSQL* m = conexao_->cliente_->mysql.get();
  // A failed statement skips this branch and reaches the error handling below, which both kinds of
  // reading share.
  if (leitura_ == Leitura::kArmazenada && erro == 0) {
    etapa_ = Etapa::kArmazenando;
    MYSQL_RES* res = nullptr;
    const int status = mysql_store_result_start(&res, m);
    return RecebeArmazenado(status, res);
  }
  ResultadoPtr res;
  // Needs no steps: it only prepares the reading, and the network is touched when rows are
  // fetched.
  if (erro == 0) res.reset(mysql_use_result(m));
  if (!res) {
    etapa_ = Etapa::kNenhuma;
    if (mysql_errno(m) == 0) throw Erro("The statement returned no rows to read");
    Falha(ErroDoCliente(m));
  }
  MontaResultado(res.release());
  conexao_->lendo_ = this;
  posicao_ = 0;
  // The first row may arrive several steps later; this tells RecebeLinha() that it decides vazia.
  primeira_ = true;
  etapa_ = Etapa::kLendo;
  MYSQL_ROW linha = nullptr;
  const int status = mysql_fetch_row_start(&linha, resultado_->res.get());
  return RecebeLinha(status, linha);
}

Passo Consulta::RecebeArmazenado(int status, MYSQL_RES* r) {
  MYSQL* m = conexao_->cliente_->mysql.get();
  if (status != 0) return PassoDe(m, status);
  // r means something only once status is 0, so ownership is taken here and not earlier.
  ResultadoPtr res(r);
  etapa_ = Etapa::kNenhuma;
  if (!res) {
    if (mysql_errno(m) == 0) throw Erro("The statement returned no rows to read");
    Falha(ErroDoCliente(m));
  }
  MontaResultado(res.release());
  Primeiro();
  return Passo::Pronto();
}

Passo Consulta::RecebeLinha(int status, MYSQL_ROW linha) {
  if (status != 0) return PassoDe(conexao_->cliente_->mysql.get(), status);
  etapa_ = Etapa::kNenhuma;
  const bool primeira = primeira_;
  // Cleared before TrataLinha(), which may throw, so that the mark cannot pass to a later row.
  primeira_ = false;
  TrataLinha(linha);
  if (primeira) resultado_->vazia = linha_ == nullptr;
  return Passo::Pronto();
}

// Connecting does not count, as no statement has gone yet. A sequential query counts until its
// last row is read, also between two reads.
bool Consulta::NoServidor() const {
  return etapa_ == Etapa::kConsultando || etapa_ == Etapa::kArmazenando || Pendente();
}

void Consulta::Abandona() {
  const Etapa etapa = etapa_;
  etapa_ = Etapa::kNenhuma;
  primeira_ = false;
  if (!conexao_) return;
  // Still connecting: only the unfinished client is dropped, as there is no result yet.
  if (etapa == Etapa::kConectando) {
    conexao_->conectando_.reset();
    return;
  }
  // The statement went: whatever it still sends is not read. Cutting the
  // socket makes every call the library still makes on it return at once.
  if (conexao_->Conectado()) conexao_->CortaSocket();
  // After the cut, because freeing a sequential result reads its remaining rows, and before the
  // client, which the result still uses.
  resultado_.reset();
  if (conexao_->lendo_ == this) conexao_->lendo_ = nullptr;
  conexao_->cliente_.reset();
  linha_ = nullptr;
  tamanhos_ = nullptr;
  posicao_ = 0;
}

// Always throws, and callers rely on it: they go on to use a result that is null here. The
// sentence comes from the connection's values, so it can be built after the client is gone.
void Consulta::Falha(const ErroBanco& erro) {
  if (ConexaoPerdida(erro.Codigo())) conexao_->cliente_.reset();
  throw erro.ComFrase(conexao_->FraseDoErro(erro.Codigo(), Momento::kConsulta));
}

void Consulta::Fecha() {
  // Past the connecting stage this releases the result too, and the next line returns.
  if (EmAndamento()) Abandona();
  if (!resultado_) return;
  if (conexao_) {
    Espera espera(*conexao_);
    // Reading the rest of a large result only to throw it away would keep
    // the user waiting: the connection is given up instead.
    const bool pendente = Pendente();
    // pendente is read before lendo_ is cleared, and the cut comes before the release, which would
    // otherwise wait for the remaining rows. A query read to its end is not pending and leaves the
    // connection up.
    if (pendente) conexao_->CortaSocket();
    resultado_.reset();
    if (conexao_->lendo_ == this) conexao_->lendo_ = nullptr;
    if (pendente) conexao_->cliente_.reset();
  } else {
    resultado_.reset();
  }
  linha_ = nullptr;
  tamanhos_ = nullptr;
  posicao_ = 0;
}

bool Consulta::Pendente() const { return resultado_ && conexao_ && conexao_->lendo_ == this; }

void Consulta::VerificaAberta() const {
  if (!resultado_) throw Erro(kDataSetFechado);
}

void Consulta::VerificaPosicao(std::uint64_t posicao) const {
  // A sequential query may only be sent to where it already is: Primeiro() passes on row 0, but
  // throws after one Proximo(), when posicao_ is 1.
  if (leitura_ == Leitura::kSequencial && posicao != posicao_) throw Erro(kLeituraUnica);
}

void Consulta::LeLinha() { TrataLinha(mysql_fetch_row(resultado_->res.get())); }

void Consulta::TrataLinha(MYSQL_ROW linha) {
  linha_ = linha;
  // The lengths belong to the library and hold for the current row only, so they are fetched again
  // with each one.
  tamanhos_ = linha_ ? mysql_fetch_lengths(resultado_->res.get()) : nullptr;
  // For stored rows null can only mean the end, since nothing is left to arrive.
  if (linha_ || leitura_ == Leitura::kArmazenada) return;
  // The end of the rows, or a failure while they arrived.
  conexao_->lendo_ = nullptr;
  MYSQL* m = conexao_->cliente_->mysql.get();
  // A normal end keeps resultado_: the query stays open, with its column names and types, and
  // Fim() is true.
  if (mysql_errno(m) == 0) return;
  // Copied before the result and perhaps the client are released, as the text lives in the client.
  const ErroBanco erro = ErroDoCliente(m);
  resultado_.reset();
  linha_ = nullptr;
  posicao_ = 0;
  Falha(erro);
}

void Consulta::Primeiro() { VaiPara(0); }

void Consulta::VaiPara(std::uint64_t posicao) {
  VerificaAberta();
  VerificaPosicao(posicao);
  // VerificaPosicao() has shown that the cursor is already there.
  if (leitura_ == Leitura::kSequencial) return;
  mysql_data_seek(resultado_->res.get(), posicao);
  posicao_ = posicao;
  LeLinha();
}

void Consulta::Proximo() {
  VerificaAberta();
  // With 3 rows posicao_ goes 0, 1, 2, 3 and stays at 3, however often this is called.
  if (!linha_) return;
  ++posicao_;
  LeLinha();
}

// Also true for a closed query, which has no current row.
bool Consulta::Fim() const { return linha_ == nullptr; }

bool Consulta::Vazia() const {
  if (!resultado_) return true;
  return leitura_ == Leitura::kSequencial ? resultado_->vazia
                                          : mysql_num_rows(resultado_->res.get()) == 0;
}

// For a sequential query the library's count is complete only after the last row has been read.
std::uint64_t Consulta::QuantidadeLinhas() const {
  return resultado_ ? mysql_num_rows(resultado_->res.get()) : 0;
}

int Consulta::IndiceCampo(std::string_view nome) const {
  VerificaAberta();
  const auto& nomes = resultado_->nomes;
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    // Case is ignored, and the first of several columns with the same name wins.
    if (IguaisSemCaixa(nomes[i], nome)) return static_cast<int>(i);
  }
  throw Erro("Field '" + std::string(nome) + "' not found");
}

TipoCampo Consulta::Tipo(int campo) const {
  VerificaAberta();
  // A negative index becomes a huge one in the cast, so at() throws for it as well.
  return resultado_->tipos.at(static_cast<std::size_t>(campo));
}

bool Consulta::Nulo(int campo) const {
  VerificaAberta();
  return !linha_ || linha_[campo] == nullptr;
}

std::string_view Consulta::ComoTexto(int campo) const {
  VerificaAberta();
  if (!linha_ || !linha_[campo]) return {};
  // A view into the library's row, valid until the cursor moves or the query closes. NULL and an
  // empty text both come out empty; Nulo() tells them apart.
  return {linha_[campo], tamanhos_[campo]};
}

Decimal Consulta::ComoDecimal(int campo) const { return Decimal::Le(ComoTexto(campo)); }

double Consulta::ComoReal(int campo) const { return ComoDecimal(campo).ComoReal(); }

std::int64_t Consulta::ComoInteiro(int campo) const {
  const std::string_view texto = ComoTexto(campo);
  std::int64_t valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  // Only a text that is an integer from end to end returns here. For "12.70" the reading stops at
  // the point, so Decimal takes over and its integer part gives 12.
  if (erro == std::errc() && fim == texto.data() + texto.size()) return valor;
  const Decimal d = Decimal::Le(texto);
  const std::string_view inteiro = d.Inteiro();
  valor = 0;
  // An integer part that does not fit in 64 bits gives 0.
  if (std::from_chars(inteiro.data(), inteiro.data() + inteiro.size(), valor).ec != std::errc())
    return 0;
  return d.Negativo() ? -valor : valor;
}

// Compares byte for byte from the first row. On success the cursor stays on the row found;
// otherwise it goes back to where it was, which may be past the last row.
bool Consulta::Localiza(int campo, std::string_view texto) {
  VerificaAberta();
  if (leitura_ == Leitura::kSequencial) throw Erro(kLeituraUnica);
  const std::uint64_t antes = posicao_;
  for (VaiPara(0); !Fim(); Proximo()) {
    // The null test keeps NULL from matching an empty search text.
    if (!Nulo(campo) && ComoTexto(campo) == texto) return true;
  }
  VaiPara(antes);
  return false;
}

}  // namespace ximbra::db
