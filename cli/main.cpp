// ximbra-cli: the layout file from the command line, for scripts and
// schedules, and the enciphering of the password kept in sistema_tovik.ini.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/progresso.h"
#include "db/cancelamento.h"
#include "db/conexao.h"
#include "db/consulta.h"
#include "layout/conexao.h"
#include "layout/gerador.h"
#include "layout/regional.h"
#include "platform/interrupcao.h"
#include "platform/plataforma.h"
#include "settings/configuracao.h"
#include "util/cifra.h"
#include "util/erros.h"

namespace {

using namespace ximbra;
using plataforma::Escreve;
using plataforma::Saida;

constexpr const char* kUso =
    "Uso:\n"
    "  ximbra-cli gerar --empresa ID --inicio AAAA-MM-DD --fim AAAA-MM-DD --arquivo NOME\n"
    "                   [--config ARQUIVO] [--host H] [--porta N] [--banco NOME] [--usuario U]\n"
    "                   [--tls] [--tls-ca ARQUIVO] [--limite SEGUNDOS]\n"
    "  ximbra-cli gerar --empresa ID --mes AAAA-MM|anterior --arquivo NOME [...]\n"
    "  ximbra-cli cifrar        (lê a senha da entrada padrão e escreve sua forma cifrada)\n"
    "  ximbra-cli --help | --version   (--help também -h ou /?)\n"
    "\n"
    "gerar grava o arquivo de layout da empresa ID com os recebimentos do período.\n"
    "--mes AAAA-MM é o mês inteiro; --mes anterior, o mês antes do de hoje (data local).\n"
    "--limite SEGUNDOS interrompe a geração que ainda trabalha esse tempo depois do início\n"
    "(saída 2, o arquivo como estava).\n"
    "A conexão vem de sistema_tovik.ini ao lado do executável, ou do arquivo de --config;\n"
    "--host, --porta, --banco e --usuario substituem os valores lidos. A senha nunca vem da\n"
    "linha de comando: fica cifrada na chave \"senha\" do arquivo (veja cifrar).\n"
    "--tls exige uma conexão cifrada (como tls=1); --tls-ca ARQUIVO também confere o\n"
    "certificado do servidor e seu nome com as autoridades do arquivo PEM (como tls_ca).\n"
    "Saída: 0 arquivo gerado, 1 nenhum cliente no período, 2 erro.\n";

// Who speaks on standard error: a cron mail or a log shows it.
constexpr const char* kPrefixo = "ximbra-cli: ";

// Scripts read these as the exit status. kErro covers usage mistakes and failures at run time
// alike; kGerado also serves as the success status of cifrar.
constexpr int kGerado = 0, kSemLinhas = 1, kErro = 2;

// Not derived from std::exception, so in main it reaches its own handler, which adds the program's
// name before the text and the usage after it.
struct ErroUso {
  std::string texto;
};

// --help (or -h) given to a command: the usage, exit 0.
struct PedidoDeAjuda {};

// An error whose text is complete, sentences below it included.
struct ErroCompleto {
  std::string texto;
};

constexpr int kDiasDoMes[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool Bissexto(int ano) { return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0; }

layout::Data UltimoDia(int ano, int mes) {
  return {ano, mes, mes == 2 && !Bissexto(ano) ? 28 : kDiasDoMes[mes - 1]};
}

std::optional<layout::Data> LeData(std::string_view texto) {
  // AAAA-MM-DD, a real calendar date.
  if (texto.size() != 10 || texto[4] != '-' || texto[7] != '-') return std::nullopt;
  auto numero = [&](std::size_t de, std::size_t n) {
    int v = -1;
    const auto r = std::from_chars(texto.data() + de, texto.data() + de + n, v);
    return r.ec == std::errc() && r.ptr == texto.data() + de + n ? v : -1;
  };
  layout::Data d{numero(0, 4), numero(5, 2), numero(8, 2)};
  if (d.ano < 1 || d.mes < 1 || d.mes > 12 || d.dia < 1) return std::nullopt;
  if (d.dia > UltimoDia(d.ano, d.mes).dia) return std::nullopt;
  return d;
}

// --mes: "AAAA-MM", or "anterior" for the month before today's local date.
// The first and last day of that month.
std::optional<std::pair<layout::Data, layout::Data>> LeMes(std::string_view texto) {
  int ano = 0, mes = 0;
  if (texto == "anterior") {
    const std::tm hoje = plataforma::HoraLocal(std::time(nullptr));
    ano = hoje.tm_year + 1900;
    mes = hoje.tm_mon;  // 0 to 11: the month before, January's being 0
    if (mes == 0) {
      mes = 12;
      --ano;
    }
  } else {
    const auto data = LeData(std::string(texto) + "-01");
    if (!data) return std::nullopt;
    ano = data->ano;
    mes = data->mes;
  }
  return std::pair{layout::Data{ano, mes, 1}, UltimoDia(ano, mes)};
}

// The whole text must be one number between minimo and maximo, both included. Leading blanks, a
// "+", trailing characters ("1x") and values too large for long long all give nullopt.
std::optional<long long> LeInteiro(std::string_view texto, long long minimo, long long maximo) {
  long long v = 0;
  const auto r = std::from_chars(texto.data(), texto.data() + texto.size(), v);
  if (texto.empty() || r.ec != std::errc() || r.ptr != texto.data() + texto.size() || v < minimo ||
      v > maximo) {
    return std::nullopt;
  }
  return v;
}

// "--nome valor" and "--nome=valor"; only the names given are accepted. The
// names in chaves take no value ("--nome" alone) and map to "". --help or -h
// where an option may stand (never as an option's value) asks for the usage.
std::map<std::string, std::string> LeOpcoes(const std::vector<std::string>& argv, std::size_t de,
                                            std::initializer_list<std::string_view> nomes,
                                            std::initializer_list<std::string_view> chaves = {}) {
  std::map<std::string, std::string> opcoes;
  for (std::size_t i = de; i < argv.size(); ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") throw PedidoDeAjuda{};
    if (!arg.starts_with("--")) throw ErroUso{"argumento inesperado: " + std::string(arg)};
    std::string nome(arg.substr(2)), valor;
    const std::size_t igual = nome.find('=');
    const std::string sem = nome.substr(0, igual);
    const bool chave = std::find(chaves.begin(), chaves.end(), sem) != chaves.end();
    if (sem == "help") throw ErroUso{"--help não recebe valor"};
    if (!chave && std::find(nomes.begin(), nomes.end(), sem) == nomes.end()) {
      throw ErroUso{"opção desconhecida: --" + sem};
    }
    if (chave) {
      if (igual != std::string::npos) throw ErroUso{"--" + sem + " não recebe valor"};
    } else if (igual != std::string::npos) {
      valor = nome.substr(igual + 1);
      nome.resize(igual);
    } else {
      if (i + 1 >= argv.size()) throw ErroUso{"falta o valor de --" + nome};
      valor = argv[++i];
    }
    if (opcoes.count(nome)) throw ErroUso{"opção repetida: --" + nome};
    opcoes[nome] = valor;
  }
  return opcoes;
}

// Keeps the last message; the outcome decides where it goes.
class DialogoTerminal final : public layout::Dialogo {
 public:
  void Mensagem(const std::string& texto) override { ultima = texto; }
  void Foco(layout::Caixa) override {}
  std::string ultima;
};

// Turns each carriage return into a line feed, since on a terminal a bare one would send the next
// text over the same line: "a\rb" prints as two lines.
std::string ComoLinhas(std::string texto) {
  for (char& c : texto) {
    if (c == '\r') c = '\n';
  }
  return texto;
}

int Gerar(const std::vector<std::string>& argv) {
  const auto opcoes = LeOpcoes(argv, 2,
                               {"empresa", "inicio", "fim", "mes", "arquivo", "config", "host",
                                "porta", "banco", "usuario", "tls-ca", "limite"},
                               {"tls"});
  auto obrigatoria = [&](const char* nome) {
    const auto i = opcoes.find(nome);
    if (i == opcoes.end()) throw ErroUso{std::string("falta --") + nome};
    return i->second;
  };
  const auto id = LeInteiro(obrigatoria("empresa"), INT32_MIN, INT32_MAX);
  if (!id) throw ErroUso{"--empresa precisa de um número inteiro"};
  std::optional<layout::Data> inicio, fim;
  if (opcoes.count("mes")) {
    // One period, given one way: which would count is no guess to make.
    if (opcoes.count("inicio") || opcoes.count("fim")) {
      throw ErroUso{"--mes não se usa com --inicio ou --fim"};
    }
    const auto mes = LeMes(opcoes.at("mes"));
    if (!mes) throw ErroUso{"--mes precisa de um mês AAAA-MM ou de anterior"};
    std::tie(inicio, fim) = *mes;
  } else {
    inicio = LeData(obrigatoria("inicio"));
    if (!inicio) throw ErroUso{"--inicio precisa de uma data AAAA-MM-DD"};
    fim = LeData(obrigatoria("fim"));
    if (!fim) throw ErroUso{"--fim precisa de uma data AAAA-MM-DD"};
  }
  // Swapped dates in a schedule would read as a quiet month (no rows, exit
  // 1): refused before anything is read or connected.
  if (std::tie(inicio->ano, inicio->mes, inicio->dia) > std::tie(fim->ano, fim->mes, fim->dia)) {
    throw ErroUso{"o período está invertido: --inicio " + opcoes.at("inicio") +
                  " é depois de --fim " + opcoes.at("fim")};
  }
  const std::string arquivo = obrigatoria("arquivo");
  // A folder's name (an empty variable in "$PASTA/$NOME") would write a
  // hidden ".txt" there: refused before anything is read or connected.
  if (layout::NomeDePasta(arquivo)) throw ErroUso{layout::MensagemPasta(arquivo)};
  std::optional<long long> limite;
  if (opcoes.count("limite")) {
    limite = LeInteiro(opcoes.at("limite"), 1, INT32_MAX);
    if (!limite) throw ErroUso{"--limite precisa de um número de segundos de 1 a 2147483647"};
  }
  if (opcoes.count("tls-ca") && opcoes.at("tls-ca").empty()) {
    throw ErroUso{"--tls-ca precisa do nome de um arquivo"};
  }
  std::optional<long long> porta;
  if (opcoes.count("porta")) {
    porta = LeInteiro(opcoes.at("porta"), 0, 65535);
    if (!porta) throw ErroUso{"--porta precisa de um número de 0 a 65535"};
  }

  const layout::Separadores separadores = layout::SeparadoresDoSistema();
  // From here on the server may keep us waiting. The line is cleared before
  // anything else is printed, also when the generation fails, and by a
  // signal that ends the program (so that is set up first). From the
  // connection on, Ctrl-C, a scheduler's stop or a closed terminal end the
  // program with the generation's message, the target as it was.
  const plataforma::LinhaLimpa linhaLimpa;
  const plataforma::Guarda guarda(layout::MensagemInterrompida(arquivo));
  cli::LinhaDeProgresso progresso(separadores.milhar);
  // Counted from here: connecting may wait too. Made after the progress line,
  // so that its end, which waits for a run it stopped, comes first.
  std::optional<plataforma::Limite> prazo;
  if (limite) {
    prazo.emplace(static_cast<int>(*limite),
                  "A geração do arquivo " + layout::NomeFinal(arquivo) + " passou do limite de " +
                      std::to_string(*limite) +
                      " s e foi interrompida; o arquivo ficou como estava.\n",
                  kErro);
  }
  const std::string config = opcoes.count("config")
                                 ? opcoes.at("config")
                                 : plataforma::PastaExecutavel() + config::kArquivoConexao;
  // A missing file beside the executable reads as no keys, as in the window;
  // one named on the command line must be there.
  if (opcoes.count("config")) {
    const int codigo = plataforma::ErroAoAbrir(config);
    if (codigo != 0 && plataforma::Inexistente(codigo)) {
      throw Erro("O arquivo de configuração " + config + " não existe");
    }
  }
  config::ValoresConexao valores = config::LeConexao(config);
  if (opcoes.count("banco")) valores.banco = opcoes.at("banco");
  if (opcoes.count("host")) valores.host = opcoes.at("host");
  if (opcoes.count("usuario")) valores.usuario = opcoes.at("usuario");
  if (porta) valores.porta = static_cast<unsigned>(*porta);
  if (opcoes.count("tls")) valores.tls = true;
  if (opcoes.count("tls-ca")) {
    valores.tlsCa = opcoes.at("tls-ca");
    valores.tls = true;
  }

  db::Conexao conexao;
  layout::DefineConexao(valores, conexao);
  try {
    conexao.Conecta();
  } catch (const ErroBanco& erro) {
    // Beside no settings file the defaults were tried: as the window does,
    // the sentence that names the missing file follows what was said.
    if (opcoes.count("config")) throw;
    const std::string falta = config::ComplementoSemConexao(plataforma::PastaExecutavel());
    if (falta.empty()) throw;
    throw ErroCompleto{plataforma::TextoParaUsuario(erro) + '\n' + falta};
  }
  // An interruption stops the report's statement on the server too.
  const db::CancelaAoInterromper cancela(conexao);

  db::Consulta empresas(conexao);
  for (const std::string& linha : layout::LinhasEmpresas()) empresas.AdicionaLinha(linha);
  empresas.Abre();
  const std::string codigo = std::to_string(*id);
  if (!empresas.Localiza(empresas.IndiceCampo("empresa_id"), codigo)) {
    throw Erro("A empresa " + codigo + " não está na lista de empresas");
  }

  db::Consulta pesquisa(conexao, db::Leitura::kSequencial);
  DialogoTerminal dialogo;
  layout::RelogioSistema relogio;
  const layout::Pedido pedido{arquivo, codigo, empresas.ComoTexto("empresa_id"), *inicio, *fim};
  std::optional<layout::Resultado> resultado;
  try {
    resultado = layout::GerarArquivo(pedido, pesquisa, dialogo, separadores, relogio, &progresso);
    prazo.reset();
  } catch (const AbortoSilencioso&) {
    prazo.reset();
    progresso.Encerra();
    Escreve(Saida::kErro, kPrefixo + dialogo.ultima + '\n');
    return kErro;
  }
  progresso.Encerra();
  Escreve(Saida::kPadrao, ComoLinhas(dialogo.ultima) + '\n');
  return resultado ? kGerado : kSemLinhas;
}

int Cifrar(const std::vector<std::string>& argv) {
  if (argv.size() == 3 && (argv[2] == "--help" || argv[2] == "-h")) throw PedidoDeAjuda{};
  if (argv.size() > 2) throw ErroUso{"cifrar não recebe argumentos"};
  std::string senha;
  {
    plataforma::SemEco semEco;
    if (semEco.Terminal()) Escreve(Saida::kErro, "Senha: ");
    // The bytes the window and the server use; never a byte-order mark.
    senha = plataforma::LeLinha();
  }
  if (senha.empty()) {
    throw Erro("Senha vazia: para uma senha vazia, deixe a chave \"senha\" fora do arquivo");
  }
  Escreve(Saida::kPadrao, CifraTexto("E", senha, config::ChaveImplantacao()) + '\n');
  return kGerado;
}

// The error's text on standard error, and the exit status of an error. When
// standard error cannot be written either, the status is all that is left.
int SaiComErro(const std::string& texto) {
  try {
    Escreve(Saida::kErro, texto);
  } catch (const ErroEntradaSaida&) {
  }
  return kErro;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the connection's socket could take a closed standard output.
  plataforma::ProtegeDescritoresPadrao();
  plataforma::ProtegeCargaDeBibliotecas();
  const std::vector<std::string> argumentos = plataforma::Argumentos(argc, argv);
  const std::string comando = argumentos.size() > 1 ? argumentos[1] : "";
  plataforma::DefineAutor(kPrefixo);
  try {
    try {
      // "/?" as Windows console programs take it.
      if (comando == "--help" || comando == "-h" || comando == "ajuda" || comando == "/?") {
        throw PedidoDeAjuda{};
      }
      if (comando == "--version") {
        if (argumentos.size() > 2) throw ErroUso{"--version não recebe argumentos"};
        Escreve(Saida::kPadrao, std::string("ximbra-cli (Ximbra) ") + XIMBRA_VERSAO + '\n');
        return 0;
      }
      if (comando == "gerar") return Gerar(argumentos);
      if (comando == "cifrar") return Cifrar(argumentos);
      throw ErroUso{comando.empty() ? "falta o comando"
                                    : "comando desconhecido: " + std::string(comando)};
    } catch (const PedidoDeAjuda&) {
      Escreve(Saida::kPadrao, kUso);
      return 0;
    }
  } catch (const ErroCompleto& erro) {
    return SaiComErro(kPrefixo + erro.texto + '\n');
  } catch (const ErroUso& erro) {
    // The error and where to look, as the usual command-line tools do.
    return SaiComErro(kPrefixo + erro.texto + "\nuse ximbra-cli --help\n");
  } catch (const std::exception& erro) {
    // A failed write of a message comes here too: exit 2 rather than 0.
    return SaiComErro(kPrefixo + plataforma::TextoParaUsuario(erro) + '\n');
  }
}
