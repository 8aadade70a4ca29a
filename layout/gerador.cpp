/*
 * Turns the box texts of a pedido into a checked query, and its rows into lines of a file that
 * takes the target's place only at the end. Control runs from the checks, through the file's lock
 * and the opening of the dataset, to a writer that gathers lines in memory and hands them on in
 * blocks. The lock is moved from step to step into the writer, so that one owner at a time holds
 * it and an early exit drops it. Callers move the dataset's cursor; the writer only reads the
 * current row.
 */
#include "layout/gerador.h"

#include <exception>
#include <optional>
#include <utility>

#include "db/conexao.h"
#include "db/consulta.h"
#include "platform/interrupcao.h"
#include "util/erros.h"
#include "util/texto.h"
#include "writer/arquivo.h"

namespace ximbra::layout {

std::string RetiraAspas(std::string_view texto) {
  std::string resultado;
  resultado.reserve(texto.size());
  for (char c : texto) {
    if (c != '"') resultado += c;
  }
  return resultado;
}

bool VerificaTXT(std::string_view nome) { return nome.ends_with(".txt"); }

// Applied to its own result it changes nothing. The test of the ending is exact: "saida" gives
// "saida.txt", while "saida.TXT" gives "saida.TXT.txt".
std::string NomeFinal(std::string_view caixa) {
  std::string nome = RetiraAspas(caixa);
  if (!VerificaTXT(nome)) nome += ".txt";
  return nome;
}

bool NomeDePasta(std::string_view caixa) {
  if (Apara(caixa).empty()) return false;  // a blank box has its own message
  const std::string nome = RetiraAspas(caixa);
  // For "saida/" the last separator is at 5, which is size() - 1. Without a separator find_last_of
  // gives npos, which differs from size() - 1 for a name that is not empty. A box of two quotes
  // alone is not blank, but leaves an empty name.
  return nome.empty() || nome.find_last_of(escrita::kSeparadores) == nome.size() - 1 ||
         escrita::SoUnidade(nome);
}

std::string MensagemPasta(std::string_view caixa) {
  return std::string(caixa) + " é uma pasta, não um nome de arquivo.";
}

std::string MensagemInterrompida(std::string_view caixa) {
  return "A geração do arquivo " + NomeFinal(caixa) +
         " foi interrompida; o arquivo ficou como estava.\n";
}

std::vector<std::string> LinhasEmpresas() { return {"select empresa_id, nome", "from empresa"}; }

std::vector<std::string> LinhasConsulta(std::string_view empresaId, Data inicio, Data fim,
                                        std::string_view separadorData) {
  // Pads with zeros to 4, 2 and 2 digits: 2005, 7, 15 with the separator "-" becomes 2005-07-15.
  auto data = [&](Data d) {
    std::string texto = CompletaEsquerda(std::to_string(d.ano), "0", 4);
    texto += separadorData;
    texto += CompletaEsquerda(std::to_string(d.mes), "0", 2);
    texto += separadorData;
    texto += CompletaEsquerda(std::to_string(d.dia), "0", 2);
    return texto;
  };
  // The period includes both ends: with inicio equal to fim it covers that whole day. The test of
  // clientes.empresa_id also drops the receber rows for which the left join found no client, since
  // a null equals nothing. An empty empresaId would leave that comparison without its right side,
  // which is why PreparaConsulta refuses it first.
  return {
      " Select clientes.chapa, receber.datahora, receber.numlanc, Sum(receber.valortotal) as "
      "valortotalx ",
      " from receber ",
      " left join clientes on (clientes.clientes_id = receber.clientes_id) ",
      " where receber.amort < 100 ",
      " and receber.datahora between \"" + data(inicio) + " 00:00:00\" and \"" + data(fim) +
          " 23:59:59\" ",
      " and receber.apagado <> \"S\" and receber.quantidade > 0",
      " and clientes.empresa_id = " + std::string(empresaId),
      " group by receber.datahora, receber.numlanc, clientes.chapa",
  };
}

void VerificaCaixas(const Pedido& pedido, Dialogo& dialogo) {
  if (Apara(pedido.arquivo).empty()) {
    dialogo.Mensagem(kSelecioneDiretorio);
    dialogo.Foco(Caixa::kArquivo);
    throw AbortoSilencioso();
  }
  if (NomeDePasta(pedido.arquivo)) {
    dialogo.Mensagem(MensagemPasta(pedido.arquivo));
    dialogo.Foco(Caixa::kArquivo);
    throw AbortoSilencioso();
  }
  if (Apara(pedido.codEmpres).empty()) {
    dialogo.Mensagem(kSelecioneEmpresa);
    dialogo.Foco(Caixa::kCodEmpresa);
    throw AbortoSilencioso();
  }
}

void PreparaConsulta(const Pedido& pedido, db::Consulta& qPesquisa, Dialogo& dialogo,
                     const Separadores& separadores) {
  VerificaCaixas(pedido, dialogo);
  // A code that names no company would otherwise send the statement for
  // whichever company the list was on before, or for none at all.
  if (pedido.empresaId.empty()) {
    dialogo.Mensagem(kSelecioneEmpresa);
    dialogo.Foco(Caixa::kCodEmpresa);
    throw AbortoSilencioso();
  }
  // The lines are appended, so those of an earlier generation must go first. A refused pedido
  // never gets here and leaves the earlier text as it was.
  qPesquisa.LimpaTexto();
  for (const std::string& linha :
       LinhasConsulta(pedido.empresaId, pedido.inicio, pedido.fim, separadores.data)) {
    qPesquisa.AdicionaLinha(linha);
  }
}

void ListarFuncionarios(const Pedido& pedido, db::Consulta& qPesquisa, Dialogo& dialogo,
                        const Separadores& separadores, Acompanhamento* acompanhamento) {
  PreparaConsulta(pedido, qPesquisa, dialogo, separadores);
  if (acompanhamento) acompanhamento->Consultando();
  qPesquisa.Abre();
}

namespace {

// Closes a dataset whose rows are still arriving when the writing fails: the
// server is not left holding the rest of the result for a reader that is
// gone.
class FechaSeFalhar final {
 public:
  // Keeps the count of exceptions already in flight, so that only a new one counts as a failure:
  // built during another unwinding it holds 1, and a normal end compares 1 with 1 and closes
  // nothing.
  explicit FechaSeFalhar(db::Consulta& consulta)
      : consulta_(consulta), excecoes_(std::uncaught_exceptions()) {}
  ~FechaSeFalhar() {
    if (std::uncaught_exceptions() > excecoes_ && consulta_.Pendente()) consulta_.Fecha();
  }
  FechaSeFalhar(const FechaSeFalhar&) = delete;
  FechaSeFalhar& operator=(const FechaSeFalhar&) = delete;

 private:
  db::Consulta& consulta_;
  int excecoes_;
};

// Stands in for an absent acompanhamento, so that the writer can hold a reference and call it
// without testing for null. It has no state, so all writers may share it.
Acompanhamento& Nenhum() {
  static Acompanhamento nenhum;
  return nenhum;
}

// 65536 bytes of lines are gathered before each write.
constexpr std::size_t kBloco = 1 << 16;

// Runs acao; a file error leaving it names the layout file, so that the
// messages can say which file could not be written and why.
template <typename Acao>
void GravandoEm(const std::string& arquivo, Acao&& acao) {
  try {
    acao();
  } catch (const ErroEntradaSaida& erro) {
    // An error that already names a file keeps that name, which may be another than the layout's.
    if (!erro.Arquivo().empty()) throw;
    throw erro.ComArquivo(arquivo);
  }
}

}  // namespace

// The writer's file and lock; types of their own so that gerador.h needs no
// writer/arquivo.h.
class SubstituicaoArquivoLayout final {
 public:
  SubstituicaoArquivoLayout(const std::string& destino, escrita::SistemaArquivos& sistema)
      : arquivo(destino, escrita::SubstituicaoArquivo::Modo::kExclusivo, sistema) {}
  explicit SubstituicaoArquivoLayout(escrita::TravaDoAlvo trava)
      : arquivo(std::move(trava), escrita::SubstituicaoArquivo::Modo::kExclusivo) {}
  escrita::SubstituicaoArquivo arquivo;
};

struct TravaArquivoLayout {
  escrita::TravaDoAlvo trava;
};

// Defined here, where the type is complete; users of the header see only its declaration and could
// not delete it properly.
void ApagaTravaLayout::operator()(TravaArquivoLayout* trava) const { delete trava; }

namespace {

std::string MensagemEmUso(const std::string& arquivo) {
  return "O arquivo " + arquivo + " já está sendo gerado por outro processo";
}

}  // namespace

TravaLayout TravaAntes(std::string_view caixaArquivo, escrita::SistemaArquivos& sistema) {
  const std::string arquivo = NomeFinal(caixaArquivo);
  try {
    // kRecusa makes a lock held elsewhere fail at once with ArquivoEmUso instead of waiting for
    // it.
    return TravaLayout(
        new TravaArquivoLayout{escrita::TravaDoAlvo(arquivo, escrita::Espera::kRecusa, sistema)});
  } catch (const escrita::ArquivoEmUso&) {
    throw Erro(MensagemEmUso(arquivo));
  } catch (const Erro&) {
    // Not decided here: the writer meets it again after the rows and says
    // so there, with the file's name.
    return {};
  }
}

EscritorLayout::EscritorLayout(std::string_view caixaArquivo, const db::Consulta& qPesquisa,
                               Relogio& relogio, escrita::SistemaArquivos& sistema,
                               Acompanhamento* acompanhamento, TravaLayout trava)
    : qPesquisa_(qPesquisa),
      acompanha_(acompanhamento ? *acompanhamento : Nenhum()),
      resultado_{NomeFinal(caixaArquivo)},
      chapa_(qPesquisa.IndiceCampo("chapa")),
      numlanc_(qPesquisa.IndiceCampo("numlanc")),
      valor_(qPesquisa.IndiceCampo("valortotalx")),
      data_(relogio) {
  // A second run on the same file while this one writes it is refused.
  try {
    GravandoEm(resultado_.arquivo, [&] {
      // Without trava the lock is taken here, so a failure that TravaAntes left undecided comes up
      // now, inside GravandoEm, which adds the file's name.
      arquivo_ = trava ? std::make_unique<SubstituicaoArquivoLayout>(std::move(trava->trava))
                       : std::make_unique<SubstituicaoArquivoLayout>(resultado_.arquivo, sistema);
    });
  } catch (const escrita::ArquivoEmUso&) {
    // Possible even with trava in hand, when another process holds only the temporary file's lock.
    throw Erro(MensagemEmUso(resultado_.arquivo));
  }
  // A block is written after it passes kBloco, so it needs room for one more line: 65500 bytes
  // plus a line of 80 make 65580, still within the 65792 reserved.
  bloco_.reserve(kBloco + 256);
  acompanha_.Gravando(0);
}

// Defaulted here because arquivo_ points to a type the header only declares.
EscritorLayout::~EscritorLayout() = default;

// Line and sum grow in the same call, so the total covers the rows written. The cursor stays where
// it is: the caller moves it between calls.
void EscritorLayout::Acrescenta() {
  AcrescentaLinhaESoma(bloco_, qPesquisa_.ComoTexto(chapa_), data_.Hoje(),
                       qPesquisa_.ComoTexto(numlanc_), qPesquisa_.ComoTexto(valor_), total_);
  ++resultado_.linhas;
  if (bloco_.size() >= kBloco) {
    GravandoEm(resultado_.arquivo, [&] { arquivo_->arquivo.Escreve(bloco_); });
    bloco_.clear();
    acompanha_.Gravando(resultado_.linhas);
  }
}

// The last block is usually below kBloco and has not been written yet, so it must go out before
// the file is put in place. The total is filled in only after that succeeded.
Resultado EscritorLayout::Conclui() {
  GravandoEm(resultado_.arquivo, [&] { arquivo_->arquivo.Escreve(bloco_); });
  bloco_.clear();
  acompanha_.Gravando(resultado_.linhas);
  acompanha_.Concluindo();
  GravandoEm(resultado_.arquivo, [&] { arquivo_->arquivo.Conclui(); });
  resultado_.total = total_.DezMilesimos();
  return resultado_;
}

Resultado GerarLayOut(std::string_view caixaArquivo, db::Consulta& qPesquisa, Relogio& relogio,
                      escrita::SistemaArquivos& sistema, Acompanhamento* acompanhamento,
                      TravaLayout trava) {
  // Declared before the writer, so that it also covers a failure in the writer's constructor and
  // is destroyed after it: the temporary file goes first, then the dataset is closed.
  FechaSeFalhar fechaSeFalhar(qPesquisa);
  EscritorLayout escritor(caixaArquivo, qPesquisa, relogio, sistema, acompanhamento,
                          std::move(trava));
  // With no rows this would put an empty file in place; GerarArquivo tests Vazia() beforehand.
  for (qPesquisa.Primeiro(); !qPesquisa.Fim(); qPesquisa.Proximo()) escritor.Acrescenta();
  return escritor.Conclui();
}

void RelancaNoRelatorio(const db::Consulta& qPesquisa, std::string_view caixaArquivo) {
  try {
    // Needs an exception being handled: outside a catch this ends the program through
    // std::terminate. Errors other than ErroBanco pass through unchanged.
    throw;
  } catch (const ErroBanco& erro) {
    const db::Conexao* conexao = qPesquisa.DaConexao();
    if (conexao == nullptr || !db::ConexaoCaiu(erro.Codigo())) throw;
    throw erro.ComFrase(
        conexao->FraseDoErro(erro.Codigo(), db::Momento::kRelatorio, NomeFinal(caixaArquivo)));
  }
}

std::string MensagemSucesso(const Resultado& resultado, const Separadores& separadores) {
  return "Arquivo " + resultado.arquivo +
         " gerado com sucesso.\rValor Total: " + FormataTotal(resultado.total, separadores);
}

std::optional<Resultado> GerarArquivo(const Pedido& pedido, db::Consulta& qPesquisa,
                                      Dialogo& dialogo, const Separadores& separadores,
                                      Relogio& relogio, Acompanhamento* acompanhamento,
                                      escrita::SistemaArquivos& sistema) {
  std::optional<Resultado> resultado;
  try {
    PreparaConsulta(pedido, qPesquisa, dialogo, separadores);
    // A second generation of the file is refused before its statement; the
    // lock's file goes when nothing is written.
    TravaLayout trava = TravaAntes(pedido.arquivo, sistema);
    if (acompanhamento) acompanhamento->Consultando();
    qPesquisa.Abre();
    // When there are no rows, trava is still held here and is released at the end of the try
    // block, before the message is shown.
    if (!qPesquisa.Vazia()) {
      resultado = GerarLayOut(pedido.arquivo, qPesquisa, relogio, sistema, acompanhamento,
                              std::move(trava));
    }
  } catch (...) {
    RelancaNoRelatorio(qPesquisa, pedido.arquivo);
  }
  dialogo.Mensagem(resultado ? MensagemSucesso(*resultado, separadores) : kSemClientes);
  return resultado;
}

}  // namespace ximbra::layout
