// The generation against the test server, on every platform.
#include <cerrno>
#include <cstdio>
#include <regex>
#include <thread>

#include "layout/geracao.h"
#include "layout/gerador_teste.h"
#include "platform/plataforma.h"

namespace ximbra::layout {
namespace {

TEST_F(GeradorTest, WritesOneLinePerReportRowAndShowsTheTotal) {
  const auto resultado = Gera(PedidoPara(pasta.Caminho("saida")));
  ASSERT_TRUE(resultado);
  const std::string nome = pasta.Caminho("saida.txt");
  EXPECT_EQ(resultado->arquivo, nome);
  const std::string conteudo = LeArquivo(nome);
  EXPECT_EQ(Ordenadas(Linhas(conteudo)), Ordenadas(kLinhas));
  // 12.34 + 0.125 + 0.25 + 0 + 1.005
  EXPECT_EQ(resultado->total, 137200);
  ASSERT_EQ(dialogo.mensagens.size(), 1u);
  EXPECT_EQ(dialogo.mensagens[0], "Arquivo " + nome + " gerado com sucesso.\rValor Total: 13,72");
  EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"});
}

TEST_F(GeradorTest, LinesFollowTheOrderTheRowsArriveIn) {
  // More rows than one block of the writer, in an order no sorting gives back.
  pesquisa.AdicionaLinha(
      "select concat('1', seq) as chapa, lpad(seq * 7919 % 5000, 6, '0') as numlanc, 1 as "
      "valortotalx from seq_1_to_5000");
  pesquisa.Abre();
  const std::string nome = pasta.Caminho("ordem.txt");
  EXPECT_EQ(GerarLayOut(nome, pesquisa, relogio).linhas, 5000u);
  const auto linhas = Linhas(LeArquivo(nome));
  ASSERT_EQ(linhas.size(), 5000u);
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    const std::size_t seq = i + 1;
    char numlanc[7];
    std::snprintf(numlanc, sizeof numlanc, "%06zu", seq * 7919 % 5000);
    EXPECT_EQ(linhas[i].substr(17, 6), numlanc) << i;
  }
}

TEST_F(GeradorTest, TheServerGetsTheReportStatement) {
  separadores.data = ".";
  conexao.Conecta();
  teste::LogGeral log;
  Gera(PedidoPara(pasta.Caminho("saida"), {2005, 7, 15}, {2005, 7, 31}));
  const auto comandos = log.Comandos();
  ASSERT_EQ(comandos.size(), 1u);
  EXPECT_EQ(comandos[0],
            "Select clientes.chapa, receber.datahora, receber.numlanc, Sum(receber.valortotal) as "
            "valortotalx from receber left join clientes on (clientes.clientes_id = "
            "receber.clientes_id) where receber.amort < 100 and receber.datahora between "
            "\"2005.07.15 00:00:00\" and \"2005.07.31 23:59:59\" and receber.apagado <> \"S\" and "
            "receber.quantidade > 0 and clientes.empresa_id = 1 group by receber.datahora, "
            "receber.numlanc, clientes.chapa");
}

// More lines than the writer's 64 KiB buffer holds, into an ordinary folder:
// every line once, in order, and nothing else.
TEST_F(GeradorTest, AFileOfSeveralBuffersIsWrittenWhole) {
  constexpr int kLinhasGrandes = 5000;  // 39 bytes each: three buffers
  pesquisa.AdicionaLinha(
      "select concat('1', seq) as chapa, '123456' as numlanc, seq / 100 as valortotalx from "
      "seq_1_to_" +
      std::to_string(kLinhasGrandes) + " order by seq");
  pesquisa.Abre();
  const Resultado resultado = GerarLayOut(pasta.Caminho("grande.txt"), pesquisa, relogio);
  std::string esperado;
  for (int i = 1; i <= kLinhasGrandes; ++i) {
    char linha[64];
    std::snprintf(linha, sizeof linha, "%09d2312202612345601%010d00\r\n", i, i);
    esperado += linha;
  }
  const std::string conteudo = LeArquivo(pasta.Caminho("grande.txt"));
  ASSERT_EQ(conteudo.size(), esperado.size());
  const auto diferenca = std::mismatch(conteudo.begin(), conteudo.end(), esperado.begin());
  EXPECT_TRUE(diferenca.first == conteudo.end())
      << "first difference at byte " << (diferenca.first - conteudo.begin());
  EXPECT_EQ(resultado.linhas, std::uint64_t{kLinhasGrandes});
  EXPECT_EQ(resultado.total, 1250250000);  // 0.01 + 0.02 + ... + 50.00
}

// The boxes are checked in order; a code that names no company (an empty
// company id: the code is not in the company list, or the list is empty) is
// refused as a blank code is, rather than sent without a company or for the
// company the list was on before.
TEST_F(GeradorTest, ValidationsStopBeforeAnyQuery) {
  struct Caso {
    const char* arquivo;
    const char* codigo;
    const char* empresa;
    const char* mensagem;
    Caixa foco;
  } casos[] = {
      {"", "", "1", kSelecioneDiretorio, Caixa::kArquivo},
      {" \t ", "1", "1", kSelecioneDiretorio, Caixa::kArquivo},
      {"", "99", "", kSelecioneDiretorio, Caixa::kArquivo},
      {"saida", "", "1", kSelecioneEmpresa, Caixa::kCodEmpresa},
      {"saida", "  ", "1", kSelecioneEmpresa, Caixa::kCodEmpresa},
      {"saida", "99", "", kSelecioneEmpresa, Caixa::kCodEmpresa},
      // A folder's name, which the name rule would make a hidden ".txt" in
      // it, quotes removed first; before a blank code.
      {"saida/", "1", "1", "saida/ é uma pasta, não um nome de arquivo.", Caixa::kArquivo},
      {"\"saida/\"", "", "1", "\"saida/\" é uma pasta, não um nome de arquivo.", Caixa::kArquivo},
      {"\"\"", "1", "1", "\"\" é uma pasta, não um nome de arquivo.", Caixa::kArquivo},
#ifdef _WIN32
      {"saida\\", "1", "1", "saida\\ é uma pasta, não um nome de arquivo.", Caixa::kArquivo},
      // A drive alone, its current folder.
      {"C:", "1", "1", "C: é uma pasta, não um nome de arquivo.", Caixa::kArquivo},
#endif
  };
  conexao.Conecta();
  teste::LogGeral log;
  for (const auto& c : casos) {
    DialogoGravado d;
    const Pedido pedido{c.arquivo, c.codigo, c.empresa, {2005, 7, 15}, {2005, 7, 15}};
    EXPECT_THROW(GerarArquivo(pedido, pesquisa, d, separadores, relogio), AbortoSilencioso);
    EXPECT_EQ(d.mensagens, std::vector<std::string>{c.mensagem}) << c.arquivo << "|" << c.codigo;
    EXPECT_EQ(d.focos, std::vector<Caixa>{c.foco});
  }
  EXPECT_TRUE(log.Comandos().empty());
  EXPECT_TRUE(Sobras(pasta.Caminho()).empty());
}

TEST_F(GeradorTest, NoRowsLeavesTheFileAsItWas) {
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  // A target that may not be written: the first row decides before the file
  // is looked at, so the message comes and no "File access denied". So for a
  // folder that is not there; and a new file's lock, taken before the
  // statement, goes with nothing written.
  namespace fs = std::filesystem;
  fs::permissions(nome, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const struct {
    Data inicio, fim;
  } periodos[] = {
      {{2005, 7, 16}, {2005, 7, 15}},  // start after end
      {{2006, 1, 1}, {2006, 1, 31}},
      {{}, {}},  // both boxes emptied: the date zero
  };
  for (const std::string& alvo :
       {nome, pasta.Caminho("nao/existe/saida.txt"), pasta.Caminho("nova.txt")}) {
    for (const auto& p : periodos) {
      dialogo.mensagens.clear();
      EXPECT_FALSE(Gera(PedidoPara(alvo, p.inicio, p.fim))) << alvo;
      EXPECT_EQ(dialogo.mensagens, std::vector<std::string>{kSemClientes}) << alvo;
    }
  }
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"});
  fs::permissions(nome, fs::perms::owner_write, fs::perm_options::add);  // so that it can go
}

// The system's code for a refused access.
#ifdef _WIN32
constexpr int kAcessoNegado = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int kAcessoNegado = EACCES;
#endif

// A power cut must find one of the two contents whole: the new one is on
// the disk before it takes the target's name (and the folder's names after
// that), or before the target is written over for a rewrite in place, under a
// name of its own that a later run does not take (*: its random part) and
// that is on the disk too.
TEST_F(GeradorTest, TheNewContentIsOnDiskBeforeItTakesTheTargetsPlace) {
  // Written once for each case: the rows are stored.
  db::Consulta pesquisa{conexao};
  ListarFuncionarios(PedidoPara(pasta.Caminho("x")), pesquisa, dialogo, separadores);
  const struct Caso {
    const char* nome;
    bool noLugar;
    bool renomeRecusado;  // the system refuses to rename over the target
    std::vector<std::string> ordem;
  } casos[] = {
      {"replacing",
       false,
       false,
       {"Descarrega .saida.txt.gerando", "Substitui saida.txt", "DescarregaPasta"}},
      {"rewriting in place",
       true,
       false,
       {"Descarrega .saida.txt.gerando", "Substitui .saida.txt.*.tmp", "DescarregaPasta",
        "AbreCopia .saida.txt.gerando", "Reserva saida.txt", "Escreve saida.txt", "Corta saida.txt",
        "Descarrega saida.txt", "Remove .saida.txt.*.tmp"}},
      // (A reader that keeps the file open, on Windows; a folder where the
      // user may make names but not remove them.) The target may be written:
      // it is, in place.
      {"the rename over the target refused",
       false,
       true,
       {"Descarrega .saida.txt.gerando", "Substitui saida.txt", "Descarrega .saida.txt.gerando",
        "Substitui .saida.txt.*.tmp", "DescarregaPasta", "AbreCopia .saida.txt.gerando",
        "Reserva saida.txt", "Escreve saida.txt", "Corta saida.txt", "Descarrega saida.txt",
        "Remove .saida.txt.*.tmp"}},
  };
  const std::string nome = pasta.Caminho("saida.txt");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::EscreveArquivo(nome, "anterior\r\n");
    escrita::SistemaAnotado sistema;
    sistema.semAtributos = c.noLugar;
    if (c.renomeRecusado) {
      sistema.antes = [&](const std::string& passo, const std::string& caminho) {
        if (passo == "Substitui" && caminho == nome) throw plataforma::ErroDoSistema(kAcessoNegado);
      };
    }
    GerarLayOut(nome, pesquisa, relogio, sistema);
    // What moves the content to the disk and into place, in its order.
    std::vector<std::string> ordem;
    for (const std::string& passo : sistema.passos) {
      if (passo.starts_with("Descarrega") || passo.starts_with("Substitui") ||
          passo.starts_with("Reserva") || passo.starts_with("Remove") ||
          // (AbreCopia names the copy by the name it was made with.)
          passo.starts_with("Corta") || passo.starts_with("AbreCopia") ||
          passo == "Escreve saida.txt") {
        ordem.push_back(std::regex_replace(passo, std::regex("\\.[a-z0-9]{8}\\.tmp$"), ".*.tmp"));
      }
    }
    EXPECT_EQ(ordem, c.ordem);
    EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
    EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"});
  }
}

// A rewrite in place whose copy over the target failed keeps the complete
// copy it names; a later run of the same file, rewriting in place again,
// leaves that copy alone, so that it is never lost before a target holds
// the new lines.
TEST_F(GeradorTest, ARetryLeavesTheCopyOfARewriteInPlaceThatFailed) {
  db::Consulta pesquisa{conexao};
  ListarFuncionarios(PedidoPara(pasta.Caminho("x")), pesquisa, dialogo, separadores);
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  escrita::SistemaAnotado falha;
  falha.semAtributos = true;
  falha.antes = [&](const std::string& passo, const std::string& caminho) {
    if (passo == "Escreve" && caminho == nome) throw plataforma::ErroDoSistema(28);
  };
  std::string copia;
  try {
    GerarLayOut(nome, pesquisa, relogio, falha);
  } catch (const escrita::ErroReescrita& erro) {
    copia = erro.Guardado();
  }
  ASSERT_FALSE(copia.empty());
  EXPECT_EQ(Ordenadas(Linhas(LeArquivo(copia))), Ordenadas(kLinhas));

  escrita::SistemaAnotado outra;
  outra.semAtributos = true;
  GerarLayOut(nome, pesquisa, relogio, outra);
  EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
  EXPECT_EQ(Ordenadas(Linhas(LeArquivo(copia))), Ordenadas(kLinhas));
  EXPECT_EQ(Sobras(pasta.Caminho()), (Ordenadas({NomeSo(copia), "saida.txt"})));
}

// A rewrite in place that cannot make room in the target (on Windows, where it
// is then first opened for writing: another program holds it) fails with
// the system's text: the target is as it was, so the copy goes too.
TEST_F(GeradorTest, ARewriteInPlaceThatCannotEmptyTheTargetLeavesItAndNoCopy) {
  db::Consulta pesquisa{conexao};
  ListarFuncionarios(PedidoPara(pasta.Caminho("x")), pesquisa, dialogo, separadores);
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  escrita::SistemaAnotado falha;
  falha.semAtributos = true;
  falha.antes = [&](const std::string& passo, const std::string& caminho) {
    if (passo == "Reserva" && caminho == nome) throw plataforma::ErroDoSistema(kAcessoNegado);
  };
  try {
    GerarLayOut(nome, pesquisa, relogio, falha);
    ADD_FAILURE() << "no error";
  } catch (const escrita::ErroReescrita& erro) {
    ADD_FAILURE() << erro.what();
  } catch (const ErroEntradaSaida& erro) {
    EXPECT_STREQ(erro.what(), plataforma::ErroDoSistema(kAcessoNegado).what());
  }
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"});
}

// Any name the folder takes can be generated, and a second generation of it
// while one runs is still refused.
TEST_F(GeradorTest, LongNamesThatFitAreWritten) {
  for (const std::size_t tamanho : {246u, 255u}) {
    SCOPED_TRACE(tamanho);
    const std::string nome = pasta.Caminho(std::string(tamanho - 4, 'a') + ".txt");
    ASSERT_TRUE(Gera(PedidoPara(nome)));
    EXPECT_EQ(Linhas(LeArquivo(nome)).size(), kLinhas.size());
    EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{NomeSo(nome)});

    {
      escrita::SubstituicaoArquivo emCurso(nome, escrita::SubstituicaoArquivo::Modo::kExclusivo);
      EXPECT_EQ(ErroAoGerar(PedidoPara(nome)),
                "O arquivo " + nome + " já está sendo gerado por outro processo");
    }
    std::filesystem::remove(nome);
  }
}

TEST_F(GeradorTest, AServerStoppedDuringTheQueryLeavesTheFileAndTheNextRunWorks) {
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  pesquisa.AdicionaLinha("select '12345' as chapa, '123456' as numlanc, 1 as valortotalx");
  pesquisa.AdicionaLinha("from (select sleep(5)) as espera");
  conexao.Conecta();
  std::thread parada([] {
    teste::EsperaComando("select '12345' as chapa");
    teste::ParaServidor();
  });
  std::string erro;
  try {
    pesquisa.Abre();
  } catch (const Erro& e) {
    erro = e.what();
  }
  parada.join();
  teste::IniciaServidor();
  EXPECT_EQ(erro, "Lost connection to server during query");
  EXPECT_FALSE(pesquisa.Aberta());
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  // Once the server is back, the next generation connects again.
  ASSERT_TRUE(Gera(PedidoPara(nome)));
  EXPECT_EQ(Linhas(LeArquivo(nome)).size(), kLinhas.size());
}

// Runs acao once, when the first block of lines has reached the temporary
// file: the rows are still arriving then.
class NoPrimeiroBloco final : public Acompanhamento {
 public:
  explicit NoPrimeiroBloco(std::function<void()> acao) : acao_(std::move(acao)) {}
  void Gravando(std::uint64_t linhas) override {
    if (linhas > 0 && acao_) std::exchange(acao_, nullptr)();
  }

 private:
  std::function<void()> acao_;
};

TEST_F(GeradorTest, TheConnectionLostWhileRowsArriveLeavesNothingBehind) {
  // Far more rows than the sockets between the server and us can hold.
  constexpr const char* kMuitas =
      "select concat('1', seq) as chapa, '123456' as numlanc, 1.5 as valortotalx from "
      "seq_1_to_20000000";
  const auto idDaLeitura = [] {
    return teste::Consulta(
               "select id from information_schema.processlist where info like "
               "'%seq\\_1\\_to\\_20000000' and id <> connection_id()")
        .at(0)
        .at(0)
        .value();
  };
  const struct {
    const char* nome;
    std::function<void()> falha;
    std::string erro;
  } casos[] = {
      {"connection killed", [&] { teste::Executa("KILL " + idDaLeitura()); },
       "Lost connection to server during query"},
      {"query killed", [&] { teste::Executa("KILL QUERY " + idDaLeitura()); },
       "Query execution was interrupted"},
      {"server stopped", [] { teste::ParaServidor(); }, "Lost connection to server during query"},
  };
  const std::string nome = pasta.Caminho("saida.txt");
  for (const auto& c : casos) {
    teste::EscreveArquivo(nome, "anterior\r\n");
    std::string erro = "(no error)";
    std::vector<std::string> comandos;
    {
      conexao.Conecta();
      teste::LogGeral log;
      pesquisa.LimpaTexto();
      pesquisa.AdicionaLinha(kMuitas);
      pesquisa.Abre();
      NoPrimeiroBloco falha(c.falha);
      try {
        GerarLayOut(nome, pesquisa, relogio, escrita::SistemaArquivos::Padrao(), &falha);
      } catch (const Erro& e) {
        erro = e.what();
      }
      teste::IniciaServidor();  // nothing when it runs
      comandos = log.Comandos();
    }
    EXPECT_EQ(erro, c.erro) << c.nome;
    EXPECT_FALSE(pesquisa.Aberta()) << c.nome;
    EXPECT_EQ(LeArquivo(nome), "anterior\r\n") << c.nome;
    EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"}) << c.nome;
    EXPECT_EQ(std::count(comandos.begin(), comandos.end(), kMuitas), 1) << c.nome;
    // The next generation works on the same connection, or on a new one.
    ASSERT_TRUE(Gera(PedidoPara(nome))) << c.nome;
    EXPECT_EQ(Linhas(LeArquivo(nome)).size(), kLinhas.size()) << c.nome;
  }
}

// Runs the generation in steps as the window's event loop would, at most
// `passos` of them; counts the ends of slices and the waits for the socket.
struct Passos {
  int fatias = 0, esperas = 0;
  bool feito = false;
};
Passos Conduz(Geracao& geracao, int passos = -1) {
  Passos contagem;
  db::Passo passo = geracao.Inicia();
  for (; !passo.Feito() && passos != 0; --passos) {
    int eventos = db::kPrazo;
    if (passo.eventos == db::kPrazo && passo.prazoMs == 0) {
      ++contagem.fatias;
    } else {
      ++contagem.esperas;
      const int prazo = passo.eventos & db::kPrazo ? static_cast<int>(passo.prazoMs) : -1;
      eventos = teste::EsperaSoquete(passo.soquete, passo.eventos, prazo);
    }
    passo = geracao.Continua(eventos);
  }
  contagem.feito = passo.Feito();
  return contagem;
}

// Rows of company 1 on 15/07/2005, enough that they wait for the socket and
// that their lines take many slices.
void MuitasLinhas() {
  teste::Executa(
      "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, apagado, "
      "quantidade) SELECT 1 + seq % 4, TIMESTAMP('2005-07-15') + INTERVAL seq SECOND, "
      "LPAD(seq, 6, '0'), seq / 100, 0, 'N', 1 FROM seq_1_to_30000",
      kBanco);
}

// In steps, with a slice every 256 lines: the bytes, the total and the
// message of the blocking generation, nothing else left in the folder, and
// no message shown by the generation itself (the window shows it).
TEST_F(GeradorTest, InStepsTheSameFileAsInOneGo) {
  MuitasLinhas();
  const auto deUmaVez = Gera(PedidoPara(pasta.Caminho("de_uma_vez")));
  ASSERT_TRUE(deUmaVez);
  DialogoGravado passoAPasso;
  Geracao geracao(PedidoPara(pasta.Caminho("em_passos")), pesquisa, passoAPasso, separadores,
                  relogio);
  geracao.DefineFatia(std::chrono::nanoseconds(0));
  const Passos contagem = Conduz(geracao);
  // A wait for the socket starts a new slice, so how many depends on how the
  // rows arrive.
  EXPECT_GT(contagem.fatias, 0);
  EXPECT_GT(contagem.esperas, 0);
  EXPECT_EQ(LeArquivo(pasta.Caminho("em_passos.txt")), LeArquivo(pasta.Caminho("de_uma_vez.txt")));
  ASSERT_TRUE(geracao.Escrito());
  EXPECT_EQ(geracao.Escrito()->linhas, deUmaVez->linhas);
  EXPECT_EQ(geracao.Escrito()->total, deUmaVez->total);
  EXPECT_EQ(geracao.Mensagem(), MensagemSucesso(*geracao.Escrito(), separadores));
  EXPECT_TRUE(passoAPasso.mensagens.empty());
  EXPECT_EQ(Sobras(pasta.Caminho()), (std::vector<std::string>{"de_uma_vez.txt", "em_passos.txt"}));

  Geracao vazia(PedidoPara(pasta.Caminho("em_passos"), {2005, 7, 16}, {2005, 7, 15}), pesquisa,
                passoAPasso, separadores, relogio);
  EXPECT_TRUE(Conduz(vazia).feito);
  EXPECT_EQ(vazia.Mensagem(), kSemClientes);
  EXPECT_FALSE(vazia.Escrito());
}

// Given up among its lines (the window closed): the target as it was, no
// temporary file, the rest of the rows left unread, and the connection
// serves the next generation.
TEST_F(GeradorTest, AGenerationGivenUpMidwayLeavesTheFileAsItWas) {
  MuitasLinhas();
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  {
    Geracao geracao(PedidoPara(nome), pesquisa, dialogo, separadores, relogio);
    geracao.DefineFatia(std::chrono::nanoseconds(0));
    const Passos contagem = Conduz(geracao, 20);
    ASSERT_FALSE(contagem.feito);
    ASSERT_GT(contagem.fatias, 0);
    // The lock's file, where the lock has one (POSIX), aside.
    std::vector<std::string> durante = Sobras(pasta.Caminho());
    std::erase(durante, ".saida.txt.trava");
    EXPECT_EQ(durante, (std::vector<std::string>{".saida.txt.gerando", "saida.txt"}));
  }
  EXPECT_FALSE(pesquisa.Pendente());
  EXPECT_FALSE(pesquisa.EmAndamento());
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"});
  EXPECT_TRUE(Gera(PedidoPara(nome)));
}

// A second generation of a file while one runs is refused with its message
// before it sends its statement, by the command line's path and by the
// window's steps alike: the running one holds the file's lock from before its
// own. The running one's files are left alone, and once it is done nothing
// but the file is left beside it.
TEST_F(GeradorTest, ASecondGenerationOfTheSameFileWhileOneRunsFails) {
  const std::string nome = pasta.Caminho("saida.txt");
  const std::string mensagem = "O arquivo " + nome + " já está sendo gerado por outro processo";
  for (const bool existe : {false, true}) {
    SCOPED_TRACE(existe ? "an existing file" : "a new file");
    std::remove(nome.c_str());
    if (existe) teste::EscreveArquivo(nome, "anterior\r\n");
    std::optional<escrita::TravaDoAlvo> trava;
    trava.emplace(nome, escrita::Espera::kRecusa);
    const std::vector<std::string> antes = Sobras(pasta.Caminho());
    Consultas linha;
    std::string erro = "(no error)";
    try {
      GerarArquivo(PedidoPara(nome), pesquisa, dialogo, separadores, relogio, &linha);
    } catch (const Erro& e) {
      erro = e.what();
    }
    EXPECT_EQ(erro, mensagem);
    EXPECT_EQ(linha.vezes, 0) << "statements sent";
    {
      Consultas janela;
      Geracao geracao(PedidoPara(nome), pesquisa, dialogo, separadores, relogio,
                      escrita::SistemaArquivos::Padrao(), &janela);
      erro = "(no error)";
      try {
        geracao.Inicia();
      } catch (const Erro& e) {
        erro = e.what();
      }
      EXPECT_EQ(erro, mensagem) << "the window's steps";
      EXPECT_EQ(janela.vezes, 0) << "statements sent by the window's steps";
    }
    EXPECT_EQ(Sobras(pasta.Caminho()), antes);
    if (existe) {
      EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
    }
    trava.reset();
    EXPECT_TRUE(Gera(PedidoPara(nome)));
    EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"});
  }
}

}  // namespace
}  // namespace ximbra::layout
