// The generate command: its two validations, the report query, and the
// writer of the layout file. The window and the command line both call
// GerarArquivo() with plain inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/consulta.h"
#include "layout/linha.h"
#include "writer/sistema_arquivos.h"

namespace ximbra::layout {

inline constexpr const char* kSelecioneDiretorio =
    "Selecione o diretório antes de gerar um arquivo.";
inline constexpr const char* kSelecioneEmpresa = "Selecione uma empresa antes de gerar um arquivo.";
inline constexpr const char* kSemClientes =
    "O arquivo não pode ser gerado, pois não possuí clientes no período marcado.";

// The text without any double quote.
std::string RetiraAspas(std::string_view texto);
// True when the last four characters are exactly ".txt".
bool VerificaTXT(std::string_view nome);
// The file the box text names: quotes removed, ".txt" appended unless there.
std::string NomeFinal(std::string_view caixa);
// True when the box text, not blank, names a folder rather than a file: with
// quotes removed it ends in a folder separator, is empty or (Windows) is a
// drive alone ("C:"), so that its last part would be only the ".txt"
// NomeFinal adds, a hidden file in that folder.
bool NomeDePasta(std::string_view caixa);
// "<caixa> é uma pasta, não um nome de arquivo."
std::string MensagemPasta(std::string_view caixa);
// What an interruption of the generation of the file `caixa` names says on
// standard error (the message of its plataforma::Guarda).
std::string MensagemInterrompida(std::string_view caixa);

// The two lines of the company list's query.
std::vector<std::string> LinhasEmpresas();

struct Data {
  int ano = 1899, mes = 12, dia = 30;  // the date zero
};

// The eight lines of the report query, exactly as the server is to get them
// (before joining). empresaId is the company list's current empresa_id as
// text; empty when the list has no row.
std::vector<std::string> LinhasConsulta(std::string_view empresaId, Data inicio, Data fim,
                                        std::string_view separadorData);

// The boxes a validation sends the focus back to.
enum class Caixa { kArquivo, kCodEmpresa };

// Where the command shows its messages.
class Dialogo {
 public:
  virtual ~Dialogo() = default;
  virtual void Mensagem(const std::string& texto) = 0;
  virtual void Foco(Caixa caixa) = 0;
};

struct Pedido {
  std::string_view arquivo;    // the file-name box text
  std::string_view codEmpres;  // the code box text
  std::string_view empresaId;  // the chosen company's empresa_id; empty: none
  Data inicio, fim;
};

// Told how a generation goes, on the thread that runs it: for a display of
// its progress, and for tests that act at a given point of it.
class Acompanhamento {
 public:
  virtual ~Acompanhamento() = default;
  // The report query is about to be sent; the server works until its first
  // row arrives.
  virtual void Consultando() {}
  // Lines are reaching the temporary file: called once when the first row is
  // there and the file is ready (linhas 0), then after each block written.
  virtual void Gravando(std::uint64_t linhas) { (void)linhas; }
  // Every line is written: the file is about to be flushed to disk and put
  // in the target's place.
  virtual void Concluindo() {}
};

// The checks of the boxes: a blank file name, a folder's name
// (NomeDePasta), then a blank code, each with its message and the focus back
// in its box, then AbortoSilencioso.
void VerificaCaixas(const Pedido& pedido, Dialogo& dialogo);

// VerificaCaixas(), then refuses a pedido without a company (the code names
// none in the company list: empresaId is empty) as it refuses a blank code,
// and puts the report query into qPesquisa.
void PreparaConsulta(const Pedido& pedido, db::Consulta& qPesquisa, Dialogo& dialogo,
                     const Separadores& separadores);

// PreparaConsulta(), then opens qPesquisa.
void ListarFuncionarios(const Pedido& pedido, db::Consulta& qPesquisa, Dialogo& dialogo,
                        const Separadores& separadores, Acompanhamento* acompanhamento = nullptr);

struct Resultado {
  std::string arquivo;     // the final file name
  std::int64_t total = 0;  // ten-thousandths
  std::uint64_t linhas = 0;
};

class SubstituicaoArquivoLayout;

// The lock of the file a generation writes, taken before its statement.
struct TravaArquivoLayout;
struct ApagaTravaLayout {
  void operator()(TravaArquivoLayout* trava) const;
};
using TravaLayout = std::unique_ptr<TravaArquivoLayout, ApagaTravaLayout>;

// Takes the lock of the file the box text names, before the report's
// statement is sent: a second generation of the same file while one runs is
// refused here, with "O arquivo <nome> já está sendo gerado por outro
// processo". That is all it decides: any other failure (a missing folder, a
// file that may not be written) gives an empty TravaLayout, and EscritorLayout
// meets it again and reports it after the rows, where a period without rows
// still ends with the no-rows message. Dropped unused, it removes the lock's
// file it made.
TravaLayout TravaAntes(std::string_view caixaArquivo, escrita::SistemaArquivos& sistema);

// The layout file of one generation, fed one row at a time: GerarLayOut()
// and the window's generation in steps (layout/geracao.h) write through it.
class EscritorLayout final {
 public:
  // Finds the three fields of the open qPesquisa, then prepares the
  // temporary file of the file the box text names and tells acompanhamento
  // Gravando(0). Throws as GerarLayOut() does; a second generation of the
  // same file while one runs is refused. Under `trava` where TravaAntes took
  // it, else it takes the lock itself.
  EscritorLayout(std::string_view caixaArquivo, const db::Consulta& qPesquisa, Relogio& relogio,
                 escrita::SistemaArquivos& sistema, Acompanhamento* acompanhamento,
                 TravaLayout trava = {});
  // Removes the temporary file unless Conclui() put it in place.
  ~EscritorLayout();
  EscritorLayout(const EscritorLayout&) = delete;
  EscritorLayout& operator=(const EscritorLayout&) = delete;

  // The line and the amount of qPesquisa's current row.
  void Acrescenta();
  // Writes what is left and puts the file in the target's place.
  Resultado Conclui();

 private:
  const db::Consulta& qPesquisa_;
  Acompanhamento& acompanha_;
  Resultado resultado_;
  int chapa_, numlanc_, valor_;
  std::unique_ptr<SubstituicaoArquivoLayout> arquivo_;
  DataDoDia data_;
  Total total_;
  std::string bloco_;
};

// Writes one line per row of the open qPesquisa into the file the box text
// names, whole or not at all (SubstituicaoArquivo, writer/arquivo.h), reading
// each row once, in order (a sequential dataset is read as the server sends
// it): the lines replace the target, or are copied over it in place, only
// once every line was written and flushed; on failure a sequential qPesquisa
// whose rows were still arriving is closed. Throws ErroEntradaSaida ("File
// access denied", "I/O error %d"), ErroReescrita when a copy in place failed
// part-way (its text names the file that holds the lines), the writer's
// errors that name a file (writer/arquivo.h: AlvoPlantado, SobraAlheia,
// TravaAlheia, ErroPastaDeCopias), or the database layer's errors. The file's system calls go
// through `sistema`.
Resultado GerarLayOut(std::string_view caixaArquivo, db::Consulta& qPesquisa, Relogio& relogio,
                      escrita::SistemaArquivos& sistema = escrita::SistemaArquivos::Padrao(),
                      Acompanhamento* acompanhamento = nullptr, TravaLayout trava = {});

// Inside a catch, in a generation: rethrows the error being handled, and a
// connection lost while qPesquisa ran or its rows arrived with the sentence
// that it fell during the report and that the file the box text names was
// left as it was.
[[noreturn]] void RelancaNoRelatorio(const db::Consulta& qPesquisa, std::string_view caixaArquivo);

// "Arquivo <nome> gerado com sucesso." CR "Valor Total: <total>".
std::string MensagemSucesso(const Resultado& resultado, const Separadores& separadores);

// The generate button: ListarFuncionarios (with TravaAntes just before the
// statement), then the no-rows message, or GerarLayOut and the success
// message. Returns the result when a file was
// written. The window and the command line give it a sequential qPesquisa:
// the first row decides between the message and the file, before anything
// is created or touched. The caller holds a plataforma::Guarda
// (platform/interrupcao.h) with MensagemInterrompida() from the start of its
// work (the connection and the company list come first): SIGINT, SIGTERM and
// SIGHUP then end the program with the temporary file removed, the target as
// it was and that message.
std::optional<Resultado> GerarArquivo(
    const Pedido& pedido, db::Consulta& qPesquisa, Dialogo& dialogo, const Separadores& separadores,
    Relogio& relogio, Acompanhamento* acompanhamento = nullptr,
    escrita::SistemaArquivos& sistema = escrita::SistemaArquivos::Padrao());

}  // namespace ximbra::layout
