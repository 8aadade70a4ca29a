/*
 * Runs a query and writes its rows to a layout file in steps, so the caller can serve other events
 * in between. Inicia prepares the query, takes the lock and starts opening; while a returned step
 * is not Feito, the caller goes on with Continua. Continua dispatches on etapa_, and Escreve
 * writes rows until the query ends, a fetch has to wait or the time slice runs out.
 */
#include "layout/geracao.h"

#include <chrono>
#include <utility>

#include "db/consulta.h"

namespace ximbra::layout {
namespace {

// How long the lines of one slice may take before the caller's events get
// their turn: well below what a person notices.
constexpr std::chrono::milliseconds kFatia{8};

db::Passo FimDaFatia() {
  db::Passo passo;
  passo.eventos = db::kPrazo;
  return passo;
}

}  // namespace

// pedido_ is built from this object's own arquivo_, codEmpres_ and empresaId_, so these must be
// declared before it.
Geracao::Geracao(const Pedido& pedido, db::Consulta& qPesquisa, Dialogo& dialogo,
                 const Separadores& separadores, Relogio& relogio,
                 escrita::SistemaArquivos& sistema, Acompanhamento* acompanhamento)
    : arquivo_(pedido.arquivo),
      codEmpres_(pedido.codEmpres),
      empresaId_(pedido.empresaId),
      pedido_{arquivo_, codEmpres_, empresaId_, pedido.inicio, pedido.fim},
      qPesquisa_(qPesquisa),
      dialogo_(dialogo),
      separadores_(separadores),
      relogio_(relogio),
      sistema_(sistema),
      acompanhamento_(acompanhamento),
      fatia_(kFatia) {}

Geracao::~Geracao() {
  escritor_.reset();
  trava_.reset();
  if (qPesquisa_.EmAndamento() || qPesquisa_.Pendente()) qPesquisa_.Fecha();
}

db::Passo Geracao::Inicia() {
  guarda_.emplace(MensagemInterrompida(pedido_.arquivo));
  PreparaConsulta(pedido_, qPesquisa_, dialogo_, separadores_);
  trava_ = TravaAntes(pedido_.arquivo, sistema_);
  if (acompanhamento_) acompanhamento_->Consultando();
  const db::Passo passo = qPesquisa_.IniciaAbre();
  return passo.Feito() ? Continua(0) : passo;
}

db::Passo Geracao::Continua(int eventos) {
  try {
    switch (etapa_) {
      case Etapa::kConsultando: {
        if (qPesquisa_.EmAndamento()) {
          const db::Passo passo = qPesquisa_.Continua(eventos);
          if (!passo.Feito()) return passo;
        }
        // The first row decides, before anything is created or touched.
        if (qPesquisa_.Vazia()) return Termina(kSemClientes);
        // The lock moves into the writer here; with no rows it stays in trava_ and Termina
        // releases it.
        escritor_ = std::make_unique<EscritorLayout>(pedido_.arquivo, qPesquisa_, relogio_,
                                                     sistema_, acompanhamento_, std::move(trava_));
        etapa_ = Etapa::kEscrevendo;
        return Escreve(0);
      }
      case Etapa::kEscrevendo:
        return Escreve(eventos);
      case Etapa::kTerminada:
        break;
    }
  } catch (...) {
    // Set first, so that a later Continua finds the work ended and does not touch the writer
    // again.
    etapa_ = Etapa::kTerminada;
    escritor_.reset();
    trava_.reset();
    if (qPesquisa_.EmAndamento() || qPesquisa_.Pendente()) qPesquisa_.Fecha();
    guarda_.reset();
    RelancaNoRelatorio(qPesquisa_, pedido_.arquivo);
  }
  return db::Passo::Pronto();
}

db::Passo Geracao::Escreve(int eventos) {
  // A fetch left waiting by the last call must finish before its row can be used.
  if (qPesquisa_.EmAndamento()) {
    const db::Passo passo = qPesquisa_.Continua(eventos);
    if (!passo.Feito()) return passo;
  }
  const auto fim = std::chrono::steady_clock::now() + fatia_;
  for (unsigned n = 1;; ++n) {
    if (qPesquisa_.Fim()) {
      const Resultado resultado = escritor_->Conclui();
      escritor_.reset();
      escrito_ = resultado;
      return Termina(MensagemSucesso(resultado, separadores_));
    }
    escritor_->Acrescenta();
    const db::Passo passo = qPesquisa_.IniciaProximo();
    if (!passo.Feito()) return passo;
    // The clock is read only once in 256 rows: with n starting at 1, first after row 256, then
    // after 512. The row just fetched is written on the next call.
    if (n % 256 == 0 && std::chrono::steady_clock::now() >= fim) return FimDaFatia();
  }
}

db::Passo Geracao::Termina(std::string mensagem) {
  etapa_ = Etapa::kTerminada;
  trava_.reset();
  guarda_.reset();
  mensagem_ = std::move(mensagem);
  return db::Passo::Pronto();
}

}  // namespace ximbra::layout
