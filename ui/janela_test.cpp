// The window against the private MariaDB server: start and close with the
// settings files, the keyboard rules, the code box and the company combo,
// which company a generate uses, the boxes' rules and the messages.
#include <QAction>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "db/conexao.h"
#include "layout/gerador.h"
#include "platform/plataforma.h"
#include "settings/configuracao.h"
#include "testing/suporte.h"
#include "ui/UGeraLayOut.h"
#include "ui/aplicacao.h"
#include "ui/caixa_arquivo.h"
#include "ui/caixa_data.h"
#include "ui/combo_busca.h"
#include "ui/progresso_janela.h"
#include "ui/testes_ui.h"
#include "util/cifra.h"

using namespace ximbra;
using namespace ximbra::ui;

namespace {

constexpr const char* kBanco = "ui_janela";

// Four companies, one employee each and one receivable each on 15/07/2005.
// Company 5's name is single-byte text (Windows-1252 "Açúcar Ltda").
const std::string kDados =
    "INSERT INTO empresa VALUES (1, 'Alfa'), (3, 'Gama'), (5, 'A\xe7\xfa"
    "car Ltda'), (12, 'Beta Doze');"
    "INSERT INTO clientes VALUES (10, 'A0001', 1), (30, 'G0003', 3), (50, 'C0005', 5),"
    " (120, 'B0012', 12);"
    "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, apagado, quantidade)"
    " VALUES (120, '2005-07-15 10:00:00', '123456', 1234.567, 0, 'N', 1),"
    " (10, '2005-07-15 11:00:00', '000111', 10, 0, 'N', 1),"
    " (30, '2005-07-15 12:00:00', '000333', 3, 0, 'N', 1),"
    " (50, '2005-07-15 13:00:00', '000555', 5, 0, 'N', 1);";

const QDate kDia(2005, 7, 15);

// A change of the code box after a start-up that did not open the code table.
const QString kFechadaSemServidor = QStringLiteral(
    "Cannot perform this operation on a closed dataset.\nO servidor não está conectado: ao gerar "
    "o arquivo, o programa conecta de novo.");

// The system's code for a folder that does not exist.
#ifdef _WIN32
constexpr int kPastaInexistente = 3;
#else
constexpr int kPastaInexistente = 2;
#endif

template <typename T>
T* Controle(const TFZunde& janela, const char* nome) {
  return janela.findChild<T*>(QString::fromLatin1(nome));
}

QString NomeDoFoco() {
  const QWidget* foco = QApplication::focusWidget();
  return foco != nullptr ? foco->objectName() : QString();
}

// empresa_id of the company list's current row; empty when there is none.
std::string EmpresaAtual(const TFZunde& janela) {
  const db::Consulta& lista = janela.Empresas();
  if (!lista.Aberta() || lista.Fim()) return {};
  return std::string(lista.ComoTexto("empresa_id"));
}

// The report query the server got since log began; empty when none.
QString Pesquisa(const teste::LogGeral& log) {
  QString achada;
  for (const std::string& comando : log.Comandos()) {
    if (comando.find("from receber") != std::string::npos) achada = QString::fromStdString(comando);
  }
  return achada;
}

// The file of company 12 on kDia, generated today: its one line.
std::string ArquivoDoze() {
  const std::string hoje = QDate::currentDate().toString("ddMMyyyy").toStdString();
  return "000000012" + hoje + "123456" + "01" + "0000123457" + "00\r\n";
}

// How many times the server got the company list's query since log began.
int ListasLidas(const teste::LogGeral& log) {
  int lidas = 0;
  for (const std::string& comando : log.Comandos())
    lidas += comando == "select empresa_id, nome from empresa";
  return lidas;
}

// How many statements that begin with `inicio` the server is running now
// (its process list). Anchored at the start, so that these counting
// statements, which hold the text further on, are never counted: a moment
// after its answer another connection's may still be listed.
int Executando(const std::string& inicio) {
  const std::string sql =
      "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE '" + inicio + "%'";
  return std::stoi(teste::Consulta(sql).at(0).at(0).value_or("0"));
}

// The session of the statement beginning with `inicio` that the server is
// running now.
std::string SessaoDe(const std::string& inicio) {
  return teste::Consulta("SELECT id FROM information_schema.processlist WHERE info LIKE '" +
                         inicio + "%'")
      .at(0)
      .at(0)
      .value_or("");
}

// Holds a table (receber unless told) locked from another connection, so
// that the statements that read it wait, until Solta() or the end.
class Trava final {
 public:
  explicit Trava(std::string tabela = "receber")
      : segura_([tabela] {
          try {
            teste::Executa("LOCK TABLES " + tabela + " WRITE; SELECT SLEEP(120)", kBanco);
          } catch (const std::exception&) {
          }
        }) {
    teste::EsperaComando("SELECT SLEEP(120)");
  }
  ~Trava() { Solta(); }
  Trava(const Trava&) = delete;
  Trava& operator=(const Trava&) = delete;

  // The sleep is cut short; its connection ends, and the lock with it.
  void Solta() {
    if (!segura_.joinable()) return;
    for (const teste::Linha& linha : teste::Consulta(
             "SELECT id FROM information_schema.processlist WHERE info = 'SELECT SLEEP(120)'")) {
      teste::Executa("KILL QUERY " + linha.at(0).value_or("0"));
    }
    segura_.join();
  }

 private:
  std::thread segura_;
};

// Counts the paint events of a widget.
class ContaPinturas final : public QObject {
 public:
  explicit ContaPinturas(QWidget* alvo) { alvo->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* evento) override {
    if (evento->type() == QEvent::Paint) ++pinturas;
    return false;
  }
  int pinturas = 0;
};

}  // namespace

class TesteJanela final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void TheControls_data();
  void TheControls();
  void StartWithTheSettings();
  void StartWithoutTheLocalSettingsFile();
  void AStartThatFails_data();
  void AStartThatFails();
  void SettingsSavedAndReadAgain();
  void AWriteThatFailsAtClose();
  void ClosingEndsTheProgram();

  void EnterFollowsTheOrder_data();
  void EnterFollowsTheOrder();
  void EscClosesAndSaves_data();
  void EscClosesAndSaves();
  void TheRealBoxTakesEnterAndEsc_data();
  void TheRealBoxTakesEnterAndEsc();
  void CtrlCCopiesTheBox();

  void ATypedCodeMovesTheCombo();
  void AnUnknownCode_data();
  void AnUnknownCode();
  void ACodeTooLarge();

  void AChoiceWithTheMouse();
  void AChoiceWithAlt_data();
  void AChoiceWithAlt();
  void ClosingWithoutAChoice_data();
  void ClosingWithoutAChoice();
  void SearchByName();
  void ArrowsOnTheClosedCombo();

  void TheLocalesDateSeparator();
  void Validations_data();
  void Validations();
  void Success();
  void AltGGenerates_data();
  void AltGGenerates();
  void AltGWithAPopupOpen();
  void TheButtonsSayWhatTheyDo();
  void NoClientesInThePeriod();
  void AFileThatCannotBeWritten();

  void AnIncompleteDateGeneratesNothing_data();
  void AnIncompleteDateGeneratesNothing();
  void AnEmptyDateIsZero_data();
  void AnEmptyDateIsZero();
  void AnInvalidDateOnLeaving();
  void TheOpenCalendarKeepsEnterAndEsc_data();
  void TheOpenCalendarKeepsEnterAndEsc();

  void TheServerDownAtStart();
  void AConnectionFileThatCannotBeRead();
  void ACancelDuringTheRecovery();
  void AFirstStartWithoutTheConnectionFile();
  void TheServerStopsDuringAGenerate();
  void TheServerRestartedBetweenGenerates();
  void AConnectionFailureSaysWhatHappened_data();
  void AConnectionFailureSaysWhatHappened();
  void AFailedStartKeepsWhatWasTyped_data();
  void AFailedStartKeepsWhatWasTyped();
  void TheSuccessBoxSaysWhereANameWithoutAFolderWent();
  void TheCodeBoxTakesItsCommands();
  void ALongCompanyName();
  void TheProgressWindowLeavesTheTitleBarInSight();

  void TheWindowLivesWhileTheServerWorks();
  void ACloseDuringTheWaitStopsIt_data();
  void ACloseDuringTheWaitStopsIt();
  void TheProgressWindowStopsWithoutClosing_data();
  void TheProgressWindowStopsWithoutClosing();
  void AfterAStartWithoutTheServerTheBoxTakesEnter();
  void ASecondGenerationStopsAsTheFirst_data();
  void ASecondGenerationStopsAsTheFirst();
  void EnterInTheProgressWindowStopsNothing();
  void EscInTheWindowUnderTheProgressWindowOnlyCancels();
  void AStopThatLastsKeepsWhatItShows_data();
  void AStopThatLastsKeepsWhatItShows();

 private:
  // The window on the test database, shown and active.
  std::unique_ptr<TFZunde> Abre();
  void EscreveConexao(const std::string& conteudo);
  void EscreveLocais(const std::string& arquivo, const std::string& codigo);
  std::string Local(const char* nome) const { return pasta_->Caminho(nome); }
  void Gera(TFZunde& janela);
  // Presses the generate button and returns while the report statement
  // waits on the server (Trava).
  void GeraEsperando(TFZunde& janela);
  // Opens the combo's list with Alt+Down; fails the test when it does not.
  void AbreLista(TFZunde& janela);
  std::vector<std::string> NomesNaOrdem() const;
  // The names in the test's folder, sorted.
  QStringList NomesNaPasta() const;

  std::unique_ptr<teste::PastaTemporaria> pasta_;
  std::unique_ptr<GravadorAvisos> avisos_;
};

void TesteJanela::initTestCase() { teste::CriaBanco(kBanco, kDados); }

void TesteJanela::init() {
  pasta_ = std::make_unique<teste::PastaTemporaria>();
  avisos_ = std::make_unique<GravadorAvisos>();
  const teste::Servidor& servidor = teste::ServidorTeste();
  EscreveConexao("[ip]\nlocal=" + servidor.host + "\ndatabase=" + kBanco +
                 "\nsenha=" + CifraTexto("E", servidor.senha, config::ChaveImplantacao()) + "\n");
}

void TesteJanela::cleanup() {
  avisos_.reset();
  pasta_.reset();
}

void TesteJanela::EscreveConexao(const std::string& conteudo) {
  teste::EscreveArquivo(Local(config::kArquivoConexao), conteudo);
}

void TesteJanela::EscreveLocais(const std::string& arquivo, const std::string& codigo) {
  teste::EscreveArquivo(Local(config::kArquivoLocal),
                        "[varzelina]\narquivo=" + arquivo + "\ncod_empres=" + codigo + "\n");
}

std::unique_ptr<TFZunde> TesteJanela::Abre() {
  auto janela = std::make_unique<TFZunde>(nullptr, pasta_->Caminho() + "/");
  janela->show();
  if (!QTest::qWaitForWindowActive(janela.get())) qWarning("the window did not become active");
  return janela;
}

void TesteJanela::Gera(TFZunde& janela) {
  QTest::mouseClick(Controle<QToolButton>(janela, "sbListarFunc"), Qt::LeftButton);
  // The generation runs from the event loop.
  QTRY_VERIFY_WITH_TIMEOUT(!janela.Gerando(), 60000);
}

void TesteJanela::GeraEsperando(TFZunde& janela) {
  QTest::mouseClick(Controle<QToolButton>(janela, "sbListarFunc"), Qt::LeftButton);
  QVERIFY(janela.Gerando());
  QTRY_COMPARE_WITH_TIMEOUT(Executando("Select clientes.chapa"), 1, 30000);
}

void TesteJanela::AbreLista(TFZunde& janela) {
  auto* combo = Controle<ComboBusca>(janela, "lkEmpresa");
  combo->setFocus();
  Tecla(Qt::Key_Down, Qt::AltModifier);
  QVERIFY(combo->ListaAberta());
}

QStringList TesteJanela::NomesNaPasta() const {
  QStringList lista;
  for (const auto& entrada : std::filesystem::directory_iterator(pasta_->Caminho())) {
    lista << QString::fromStdString(entrada.path().filename().string());
  }
  lista.sort();
  return lista;
}

std::vector<std::string> TesteJanela::NomesNaOrdem() const {
  // The company list's own query: the server's order.
  std::vector<std::string> nomes;
  for (const teste::Linha& linha :
       teste::Consulta("select empresa_id, nome from empresa", kBanco)) {
    nomes.push_back(linha.at(1).value_or(""));
  }
  return nomes;
}

void TesteJanela::TheControls_data() {
  QTest::addColumn<QString>("nome");
  QTest::addColumn<QString>("dentro");
  QTest::addColumn<QRect>("lugar");
  QTest::addColumn<QString>("texto");
  QTest::newRow("Panel1") << "Panel1"
                          << "FZunde" << QRect(0, 0, 461, 93) << "";
  QTest::newRow("Label15") << "Label15"
                           << "Panel1" << QRect(5, 5, 0, 0) << "Destino do Arquivo";
  QTest::newRow("DirFinal") << "DirFinal"
                            << "Panel1" << QRect(6, 20, 335, 21) << "";
  QTest::newRow("GBEmpresa") << "GBEmpresa"
                             << "Panel1" << QRect(5, 46, 336, 44) << "Empresa";
  QTest::newRow("edCodEmpres") << "edCodEmpres"
                               << "GBEmpresa" << QRect(8, 16, 60, 21) << "";
  QTest::newRow("lkEmpresa") << "lkEmpresa"
                             << "GBEmpresa" << QRect(70, 16, 236, 21) << "";
  QTest::newRow("sbListarFunc") << "sbListarFunc"
                                << "GBEmpresa" << QRect(308, 15, 23, 22) << "";
  QTest::newRow("GBPeriodo") << "GBPeriodo"
                             << "Panel1" << QRect(344, 2, 113, 88) << "Período";
  QTest::newRow("Label1") << "Label1"
                          << "GBPeriodo" << QRect(8, 13, 0, 0) << "Data Inicial";
  QTest::newRow("dtInicial") << "dtInicial"
                             << "GBPeriodo" << QRect(8, 26, 100, 21) << "";
  QTest::newRow("Label2") << "Label2"
                          << "GBPeriodo" << QRect(8, 48, 0, 0) << "Data Final";
  QTest::newRow("dtFinal") << "dtFinal"
                           << "GBPeriodo" << QRect(8, 61, 100, 21) << "";
}

// Every control by its name, in its place (labels size themselves), with its
// text; the window's caption, size and font.
void TesteJanela::TheControls() {
  QFETCH(QString, nome);
  QFETCH(QString, dentro);
  QFETCH(QRect, lugar);
  QFETCH(QString, texto);
  const auto janela = Abre();
  QCOMPARE(janela->objectName(), QStringLiteral("FZunde"));
  QCOMPARE(janela->windowTitle(), QStringLiteral("Layout Varzelina Acucar e Alcool  1.1"));
  QCOMPARE(janela->size(), QSize(461, 93));
  QCOMPARE(janela->font().pixelSize(), 11);
  const auto* controle = janela->findChild<QWidget*>(nome);
  QVERIFY(controle != nullptr);
  QCOMPARE(controle->parentWidget()->objectName(), dentro);
  if (lugar.size().isEmpty()) {
    QCOMPARE(controle->pos(), lugar.topLeft());
  } else {
    QCOMPARE(controle->geometry(), lugar);
  }
  if (const auto* rotulo = qobject_cast<const QLabel*>(controle)) QCOMPARE(rotulo->text(), texto);
  if (const auto* grupo = qobject_cast<const QGroupBox*>(controle)) QCOMPARE(grupo->title(), texto);
  if (const auto* botao = qobject_cast<const QToolButton*>(controle)) {
    QVERIFY(botao->text().isEmpty());
    QVERIFY(!botao->icon().isNull());
    QCOMPARE(botao->focusPolicy(), Qt::NoFocus);
  }
}

void TesteJanela::StartWithTheSettings() {
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  QCOMPARE(avisos_->Resumo(), QStringList{});
  QCOMPARE(Controle<CaixaArquivo>(*janela, "DirFinal")->text(),
           QString::fromStdString(Local("saida.txt")));
  QCOMPARE(Controle<QLineEdit>(*janela, "edCodEmpres")->text(), QStringLiteral("12"));
  QCOMPARE(Controle<ComboBusca>(*janela, "lkEmpresa")->Texto(), QStringLiteral("Beta Doze"));
  QCOMPARE(EmpresaAtual(*janela), "12");
  QCOMPARE(janela->Codigos().Registros(), std::size_t{1});
  QCOMPARE(Controle<CaixaData>(*janela, "dtInicial")->Data(), QDate::currentDate());
  QCOMPARE(Controle<CaixaData>(*janela, "dtFinal")->Data(), QDate::currentDate());
  QCOMPARE(NomeDoFoco(), QStringLiteral("DirFinal"));
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

// No local settings file: the defaults, and code 0 matches no company, so the
// combo is blank while the company list stays on its first row.
void TesteJanela::StartWithoutTheLocalSettingsFile() {
  const auto janela = Abre();
  QCOMPARE(avisos_->Resumo(), QStringList{});
  QCOMPARE(Controle<CaixaArquivo>(*janela, "DirFinal")->text(),
           QString::fromStdString(config::ArquivoPadrao()));
  QCOMPARE(Controle<QLineEdit>(*janela, "edCodEmpres")->text(), QStringLiteral("0"));
  QCOMPARE(Controle<ComboBusca>(*janela, "lkEmpresa")->Texto(), QString());
  QCOMPARE(janela->Empresas().Posicao(), std::uint64_t{0});
}

void TesteJanela::AStartThatFails_data() {
  QTest::addColumn<QString>("conexao");  // {host}, {senha}, {errada} (enciphered)
  QTest::addColumn<QString>("erro");
  QTest::newRow("wrong password")
      << "[ip]\nlocal={host}\ndatabase=ui_janela\nsenha={errada}\n"
      << "Access denied for user 'root'@'127.0.0.1' (using password: YES)\nO servidor em "
         "127.0.0.1, porta {porta}, recusou o login do usuário root com senha: veja se o usuário "
         "e a senha estão certos e se o servidor exige TLS.";
  QTest::newRow("unknown database") << "[ip]\nlocal={host}\ndatabase=nao_existe\nsenha={senha}\n"
                                    << "Unknown database 'nao_existe'";
  QTest::newRow("empty password key")
      << "[ip]\nlocal={host}\ndatabase=ui_janela\nsenha=\n"
      << "'$' is not a valid integer value.\nA chave senha de {arquivo} não pôde ser decifrada: "
         "grave nela o que ximbra-cli cifrar escreve.";
  // The file's account is the one that logs in; a port it cannot mean stops the start.
  QTest::newRow("the file's user")
      << "[ip]\nlocal={host}\ndatabase=ui_janela\nusuario=ninguem\nsenha={senha}\n"
      << "Access denied for user 'ninguem'@'127.0.0.1' (using password: YES)\nO servidor em "
         "127.0.0.1, porta {porta}, recusou o login do usuário ninguem com senha: veja se o "
         "usuário e a senha estão certos e se o servidor exige TLS.";
  QTest::newRow("the file's port")
      << "[ip]\nlocal={host}\ndatabase=ui_janela\nporta=65536\nsenha={senha}\n"
      << "A chave porta de {arquivo} vale '65536'; use um número de 1 a 65535.";
  QTest::newRow("an empty user") << "[ip]\nlocal={host}\ndatabase=ui_janela\nusuario=\n"
                                 << "A chave usuario de {arquivo} está vazia.";
  // The test server has no TLS.
  QTest::newRow("tls asked for") << "[ip]\nlocal={host}\ndatabase=ui_janela\nsenha={senha}\ntls=1\n"
                                 << QString::fromUtf8(db::kSemTls) + ".";
  // Any file that can be opened will do (beside the settings, the settings
  // file itself): against a server without TLS the library never reads it.
  QTest::newRow("authorities file")
      << "[ip]\nlocal={host}\ndatabase=ui_janela\nsenha={senha}\ntls_ca=sistema_tovik.ini\n"
      << "TLS/SSL error: SSL is required, but the server does not support it.";
  QTest::newRow("tls neither 0 nor 1")
      << "[ip]\nlocal={host}\ndatabase=ui_janela\nsenha={senha}\ntls=banana\n"
      << "A chave tls de {arquivo} vale 'banana'; use 0 ou 1.";
}

// The error box, then a window with empty boxes; a generate shows the same
// error again; closing leaves the local settings file as it was.
void TesteJanela::AStartThatFails() {
  QFETCH(QString, conexao);
  QFETCH(QString, erro);
  const teste::Servidor& servidor = teste::ServidorTeste();
  const auto cifra = [](const std::string& senha) {
    return QString::fromStdString(CifraTexto("E", senha, config::ChaveImplantacao()));
  };
  EscreveConexao(conexao.replace("{host}", QString::fromStdString(servidor.host))
                     .replace("{senha}", cifra(servidor.senha))
                     .replace("{errada}", cifra("errada"))
                     .toStdString());
  erro.replace("{arquivo}", QString::fromStdString(Local(config::kArquivoConexao)))
      .replace("{porta}", QString::number(servidor.porta));
  EscreveLocais("/tmp/antes.txt", "12");

  auto janela = Abre();
  QCOMPARE(avisos_->Resumo(), QStringList{TituloAplicacao() + "|stop|" + erro});
  QVERIFY(janela->isVisible());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(Controle<CaixaArquivo>(*janela, "DirFinal")->text(), QString());
  QCOMPARE(Controle<QLineEdit>(*janela, "edCodEmpres")->text(), QString());
  QCOMPARE(Controle<ComboBusca>(*janela, "lkEmpresa")->Texto(), QString());

  // The code table stayed closed.
  avisos_->avisos.clear();
  Controle<QLineEdit>(*janela, "edCodEmpres")->setFocus();
  Digita(QStringLiteral("1"));
  QCOMPARE(avisos_->Textos(), QStringList{kFechadaSemServidor});

  // A generate tries again, and meets the same error: nothing is sent for
  // another company, nor with values the file did not give.
  Controle<CaixaArquivo>(*janela, "DirFinal")->setText(QString::fromStdString(Local("saida")));
  avisos_->avisos.clear();
  teste::LogGeral log;
  Gera(*janela);
  QCOMPARE(avisos_->Resumo(), QStringList{TituloAplicacao() + "|stop|" + erro});
  QCOMPARE(Pesquisa(log), QString());
  QVERIFY(!std::filesystem::exists(Local("saida.txt")));

  // What was put in the boxes is what the close writes.
  janela->close();
  QVERIFY(!janela->isVisible());
  const config::ValoresLocais locais = config::LeLocais(Local(config::kArquivoLocal));
  QCOMPARE(locais.arquivo, Local("saida"));
  QCOMPARE(locais.codEmpres, std::string("1"));
}

// What is in the boxes at one close is shown at the next start.
void TesteJanela::SettingsSavedAndReadAgain() {
  const QString arquivo = QString::fromStdString(Local("minha saida/layout.txt"));
  {
    const auto janela = Abre();
    auto* caixa = Controle<CaixaArquivo>(*janela, "DirFinal");
    caixa->setFocus();
    caixa->selectAll();
    Digita(arquivo);
    Tecla(Qt::Key_Return);
    QCOMPARE(NomeDoFoco(), QStringLiteral("edCodEmpres"));
    Controle<QLineEdit>(*janela, "edCodEmpres")->selectAll();
    Digita(QStringLiteral("12"));
    Tecla(Qt::Key_Escape);
    QVERIFY(!janela->isVisible());
    QVERIFY(!janela->Conectado());
  }
  const std::string salvo = teste::LeArquivo(Local(config::kArquivoLocal));
  QVERIFY2(salvo.find("[varzelina]") != std::string::npos, salvo.c_str());
  QVERIFY2(salvo.find("arquivo=" + arquivo.toStdString()) != std::string::npos, salvo.c_str());
  QVERIFY2(salvo.find("cod_empres=12") != std::string::npos, salvo.c_str());

  const auto janela = Abre();
  QCOMPARE(Controle<CaixaArquivo>(*janela, "DirFinal")->text(), arquivo);
  QCOMPARE(Controle<QLineEdit>(*janela, "edCodEmpres")->text(), QStringLiteral("12"));
  QCOMPARE(Controle<ComboBusca>(*janela, "lkEmpresa")->Texto(), QStringLiteral("Beta Doze"));
  QCOMPARE(avisos_->Resumo(), QStringList{});
}

// The local settings file cannot be written (a folder holds its name): the
// error box says so, and the window still closes and disconnects.
void TesteJanela::AWriteThatFailsAtClose() {
  std::filesystem::create_directory(Local(config::kArquivoLocal));
  const auto janela = Abre();
  QCOMPARE(avisos_->Resumo(), QStringList{});
  janela->close();
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() + "|stop|Unable to write to " +
                       QString::fromStdString(Local(config::kArquivoLocal)) + "."});
  QVERIFY(!janela->isVisible());
  QVERIFY(!janela->Conectado());
}

// The window is a tool window, yet closing it ends the event loop, as the
// main window's closing ends the program.
void TesteJanela::ClosingEndsTheProgram() {
  const auto janela = Abre();
  QApplication::setQuitOnLastWindowClosed(true);
  bool esgotado = false;
  QObject vigia;
  QTimer::singleShot(0, &vigia, [] { Tecla(Qt::Key_Escape); });
  QTimer::singleShot(5000, &vigia, [&esgotado] {
    esgotado = true;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  QApplication::setQuitOnLastWindowClosed(false);
  QVERIFY(!esgotado);
  QVERIFY(!janela->isVisible());
}

void TesteJanela::EnterFollowsTheOrder_data() {
  QTest::addColumn<int>("tecla");
  QTest::addColumn<int>("modificadores");
  QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
  QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
  QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier);
  QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void TesteJanela::EnterFollowsTheOrder() {
  QFETCH(int, tecla);
  QFETCH(int, modificadores);
  const auto janela = Abre();
  QCOMPARE(NomeDoFoco(), QStringLiteral("DirFinal"));
  QStringList ordem;
  for (int i = 0; i < 5; ++i) {
    Tecla(static_cast<Qt::Key>(tecla), Qt::KeyboardModifiers(modificadores));
    ordem << NomeDoFoco();
  }
  QCOMPARE(ordem, (QStringList{"edCodEmpres", "lkEmpresa", "dtInicial", "dtFinal", "DirFinal"}));
  QCOMPARE(avisos_->Resumo(), QStringList{});
  QVERIFY(janela->isVisible());
}

void TesteJanela::EscClosesAndSaves_data() {
  QTest::addColumn<QString>("controle");
  QTest::addColumn<bool>("listaAberta");
  for (const char* nome : {"DirFinal", "edCodEmpres", "lkEmpresa", "dtInicial", "dtFinal"}) {
    QTest::newRow(nome) << nome << false;
  }
  QTest::newRow("lkEmpresa, list open") << "lkEmpresa" << true;
}

void TesteJanela::EscClosesAndSaves() {
  QFETCH(QString, controle);
  QFETCH(bool, listaAberta);
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  janela->findChild<QWidget*>(controle)->setFocus();
  if (listaAberta) AbreLista(*janela);
  Controle<QLineEdit>(*janela, "edCodEmpres")->setText(QStringLiteral("3"));
  Tecla(Qt::Key_Escape);
  QVERIFY(!janela->isVisible());
  QVERIFY(!janela->Conectado());
  QVERIFY(QApplication::activePopupWidget() == nullptr);
  const std::string salvo = teste::LeArquivo(Local(config::kArquivoLocal));
  QVERIFY2(salvo.find("cod_empres=3") != std::string::npos, salvo.c_str());
  QCOMPARE(avisos_->Resumo(), QStringList{});
}

void TesteJanela::TheRealBoxTakesEnterAndEsc_data() {
  QTest::addColumn<int>("tecla");
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("Esc") << int(Qt::Key_Escape);
}

// The real message box of a validation takes Enter and Esc for itself: the
// window neither moves the focus on nor closes.
void TesteJanela::TheRealBoxTakesEnterAndEsc() {
  QFETCH(int, tecla);
  EscreveLocais("", "12");
  const auto janela = Abre();
  avisos_.reset();  // the real boxes
  QString texto;
  AoAbrir<QMessageBox>([&](QMessageBox* caixa) {
    texto = caixa->text();
    Tecla(static_cast<Qt::Key>(tecla));
  });
  QObject vigia;
  bool forcado = false;
  QTimer::singleShot(5000, &vigia, [&forcado] {
    if (QWidget* aberta = QApplication::activeModalWidget()) {
      forcado = true;
      aberta->close();
    }
  });
  Gera(*janela);
  QVERIFY(!forcado);
  QCOMPARE(texto, QString::fromUtf8(layout::kSelecioneDiretorio));
  QVERIFY(janela->isVisible());
  // The window's own focus: offscreen, no window is active after the box.
  QCOMPARE(janela->focusWidget()->objectName(), QStringLiteral("DirFinal"));
}

// Ctrl+C in a box puts its caption, text and button on the clipboard, in the
// block Windows programs give, for a support request.
void TesteJanela::CtrlCCopiesTheBox() {
  EscreveLocais(Local("nao/existe/saida"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  avisos_.reset();  // the real boxes
  QGuiApplication::clipboard()->clear();
  QString copiado;
  AoAbrir<QMessageBox>([&](QMessageBox* caixa) {
    Tecla(Qt::Key_C, Qt::ControlModifier);
    copiado = QGuiApplication::clipboard()->text();
    caixa->accept();
  });
  Gera(*janela);
  QTRY_VERIFY(!copiado.isEmpty());
  const QString linha = QStringLiteral("---------------------------\n");
  QCOMPARE(copiado, linha + TituloAplicacao() + "\n" + linha + "I/O error " +
                        QString::number(kPastaInexistente) + ".\nNão foi possível gravar " +
                        QString::fromStdString(Local("nao/existe/saida.txt")) +
                        ": a pasta não existe.\n" + linha + "OK   \n" + linha);
}

// Typed 1 then 2: two records (1 and 12), the combo on company 12; letters do
// not get in; clearing the box adds nothing and the combo keeps its company.
void TesteJanela::ATypedCodeMovesTheCombo() {
  EscreveLocais(Local("saida.txt"), "");
  const auto janela = Abre();
  auto* codigo = Controle<QLineEdit>(*janela, "edCodEmpres");
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  codigo->setFocus();
  QCOMPARE(janela->Codigos().Registros(), std::size_t{0});
  Digita(QStringLiteral("1"));
  QCOMPARE(janela->Codigos().Registros(), std::size_t{1});
  QCOMPARE(combo->Texto(), QStringLiteral("Alfa"));
  Digita(QStringLiteral("a.-2 x"));
  QCOMPARE(codigo->text(), QStringLiteral("12"));
  QCOMPARE(janela->Codigos().Registros(), std::size_t{2});
  QCOMPARE(janela->Codigos().CodEmpres(), std::optional<std::int32_t>(12));
  QCOMPARE(combo->Texto(), QStringLiteral("Beta Doze"));
  QCOMPARE(EmpresaAtual(*janela), "12");

  Tecla(Qt::Key_Backspace);
  Tecla(Qt::Key_Backspace);
  QCOMPARE(codigo->text(), QString());
  QCOMPARE(janela->Codigos().Registros(), std::size_t{3});  // only "1" was added
  QCOMPARE(combo->Texto(), QStringLiteral("Alfa"));
  codigo->setText(QStringLiteral("12"));
  codigo->setText(QStringLiteral("   "));
  QCOMPARE(janela->Codigos().Registros(), std::size_t{4});
  QCOMPARE(combo->Texto(), QStringLiteral("Beta Doze"));
  QCOMPARE(avisos_->Resumo(), QStringList{});
}

void TesteJanela::AnUnknownCode_data() {
  QTest::addColumn<QString>("lembrado");   // cod_empres in varzelina.ini
  QTest::addColumn<QString>("digitado");   // typed at the end of the code box
  QTest::addColumn<QString>("colado");     // pasted over the whole text; empty: nothing
  QTest::addColumn<QString>("codigo");     // the code box's text then
  QTest::addColumn<QStringList>("antes");  // the boxes before the generate
  QTest::newRow("99") << ""
                      << "99"
                      << ""
                      << "99" << QStringList{};
  QTest::newRow("121 after 12") << "12"
                                << "1"
                                << ""
                                << "121" << QStringList{};
  QTest::newRow("pasted with a letter")
      << "12"
      << ""
      << "1a"
      << "1a" << QStringList{QStringLiteral("'1a' is not a valid integer value.")};
}

// A code the company list lacks blanks the combo, and a generate is refused
// as for a blank code: the focus in the code box, no statement, no file. The
// company list stayed on the company it was on before, which must not be
// generated for under a success message. A company then chosen in the
// company box is generated for, the code box unchanged, and that code is
// what closing saves.
void TesteJanela::AnUnknownCode() {
  QFETCH(QString, lembrado);
  QFETCH(QString, digitado);
  QFETCH(QString, colado);
  QFETCH(QString, codigo);
  QFETCH(QStringList, antes);
  EscreveLocais(Local("saida.txt"), lembrado.toStdString());
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  auto* caixa = Controle<QLineEdit>(*janela, "edCodEmpres");
  caixa->setFocus();
  caixa->end(false);
  Digita(digitado);
  if (!colado.isEmpty()) {
    caixa->selectAll();
    QGuiApplication::clipboard()->setText(colado);
    caixa->paste();  // as the box's menu does: the key filter never sees it
  }
  QCOMPARE(caixa->text(), codigo);
  QCOMPARE(avisos_->Textos(), antes);
  QCOMPARE(Controle<ComboBusca>(*janela, "lkEmpresa")->Texto(), QString());
  const QStringList nomes = NomesNaPasta();

  avisos_->avisos.clear();
  Controle<CaixaArquivo>(*janela, "DirFinal")->setFocus();
  teste::LogGeral log;
  Gera(*janela);
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() + "|-|" + QString::fromUtf8(layout::kSelecioneEmpresa)});
  QCOMPARE(janela->focusWidget()->objectName(), QStringLiteral("edCodEmpres"));
  QCOMPARE(Pesquisa(log), QString());
  QCOMPARE(NomesNaPasta(), nomes);
  QVERIFY(QApplication::overrideCursor() == nullptr);

  // Down on the blank combo chooses the first company, which is generated.
  avisos_->avisos.clear();
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  combo->setFocus();
  Tecla(Qt::Key_Down);
  QCOMPARE(combo->Texto(), QString::fromStdString(NomesNaOrdem().front()));
  const std::string primeira = EmpresaAtual(*janela);
  Gera(*janela);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
  QVERIFY2(Pesquisa(log).contains(
               QString::fromStdString("clientes.empresa_id = " + primeira + " group by")),
           qPrintable(Pesquisa(log)));
  QCOMPARE(caixa->text(), codigo);
  janela->close();
  QVERIFY(
      teste::LeArquivo(Local(config::kArquivoLocal)).find("cod_empres=" + codigo.toStdString()) !=
      std::string::npos);
}

// Eleven digits do not fit 32 bits: the conversion error, once, and the code
// table holds a new record that was not posted.
void TesteJanela::ACodeTooLarge() {
  EscreveLocais(Local("saida.txt"), "");
  const auto janela = Abre();
  Controle<QLineEdit>(*janela, "edCodEmpres")->setFocus();
  Digita(QStringLiteral("12345678901"));
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() + "|stop|'12345678901' is not a valid integer value."});
  QVERIFY(janela->Codigos().EmEdicao());
  QCOMPARE(janela->Codigos().CodEmpres(), std::optional<std::int32_t>());
  QCOMPARE(janela->Codigos().Registros(), std::size_t{11});
}

// A company chosen with the mouse is the one a generate uses; the code box
// keeps its old code, which is what closing saves.
void TesteJanela::AChoiceWithTheMouse() {
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  QTest::mouseClick(combo, Qt::LeftButton);
  QVERIFY(combo->ListaAberta());
  QListWidget* lista = combo->Lista();
  QCOMPARE(lista->currentItem()->text(), QStringLiteral("Beta Doze"));
  const QList<QListWidgetItem*> gama = lista->findItems(QStringLiteral("Gama"), Qt::MatchExactly);
  QCOMPARE(gama.size(), 1);
  QTest::mouseClick(lista->viewport(), Qt::LeftButton, Qt::NoModifier,
                    lista->visualItemRect(gama.first()).center());
  QVERIFY(!combo->ListaAberta());
  QCOMPARE(combo->Texto(), QStringLiteral("Gama"));
  QCOMPARE(EmpresaAtual(*janela), "3");
  QCOMPARE(janela->Codigos().CodEmpres(), std::optional<std::int32_t>(3));
  QVERIFY(janela->Codigos().EmEdicao());  // not posted
  QCOMPARE(Controle<QLineEdit>(*janela, "edCodEmpres")->text(), QStringLiteral("12"));

  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  {
    teste::LogGeral log;
    Gera(*janela);
    QVERIFY2(Pesquisa(log).contains("clientes.empresa_id = 3 group by"), qPrintable(Pesquisa(log)));
  }
  janela->close();
  const std::string salvo = teste::LeArquivo(Local(config::kArquivoLocal));
  QVERIFY2(salvo.find("cod_empres=12") != std::string::npos, salvo.c_str());
}

void TesteJanela::AChoiceWithAlt_data() {
  QTest::addColumn<int>("tecla");
  QTest::newRow("Alt+Down") << int(Qt::Key_Down);
  QTest::newRow("Alt+Up") << int(Qt::Key_Up);
}

// The highlight moves the company list while the list is open; Alt+Up or
// Alt+Down accepts the highlighted company.
void TesteJanela::AChoiceWithAlt() {
  QFETCH(int, tecla);
  EscreveLocais(Local("saida.txt"), "1");
  const auto janela = Abre();
  const std::vector<std::string> nomes = NomesNaOrdem();
  AbreLista(*janela);
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  const int inicio = combo->Lista()->currentRow();
  QCOMPARE(combo->Lista()->currentItem()->text(), QStringLiteral("Alfa"));
  Tecla(Qt::Key_Down);
  Tecla(Qt::Key_Down);
  const std::string escolhido = nomes.at(static_cast<std::size_t>(inicio + 2));
  QCOMPARE(combo->Lista()->currentItem()->text(), TextoDoBanco(escolhido));
  QCOMPARE(TextoDoBanco(std::string(janela->Empresas().ComoTexto("nome"))),
           TextoDoBanco(escolhido));
  Tecla(static_cast<Qt::Key>(tecla), Qt::AltModifier);
  QVERIFY(!combo->ListaAberta());
  QCOMPARE(combo->Texto(), TextoDoBanco(escolhido));
  QCOMPARE(TextoDoBanco(std::string(janela->Empresas().ComoTexto("nome"))),
           TextoDoBanco(escolhido));
  QCOMPARE(NomeDoFoco(), QStringLiteral("lkEmpresa"));
}

void TesteJanela::ClosingWithoutAChoice_data() {
  QTest::addColumn<QString>("como");
  QTest::newRow("click elsewhere") << "click elsewhere";
  QTest::newRow("click on the combo") << "click on the combo";
  QTest::newRow("Enter") << "Enter";
  QTest::newRow("Tab") << "Tab";
}

// Leaving the open list without a choice puts the company list back on the
// company the combo shows, and a generate uses that one.
void TesteJanela::ClosingWithoutAChoice() {
  QFETCH(QString, como);
  EscreveLocais(Local("saida.txt"), "1");
  const auto janela = Abre();
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  AbreLista(*janela);
  Tecla(Qt::Key_Down);
  QVERIFY(EmpresaAtual(*janela) != "1");  // the highlight moved it
  if (como == "click elsewhere") {
    QTest::mouseClick(Controle<QLineEdit>(*janela, "edCodEmpres"), Qt::LeftButton);
  } else if (como == "click on the combo") {
    QTest::mouseClick(combo, Qt::LeftButton);
  } else {
    Tecla(como == "Enter" ? Qt::Key_Return : Qt::Key_Tab);
    QCOMPARE(NomeDoFoco(), QStringLiteral("dtInicial"));
  }
  QVERIFY(!combo->ListaAberta());
  QCOMPARE(combo->Texto(), QStringLiteral("Alfa"));
  QCOMPARE(EmpresaAtual(*janela), "1");

  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  teste::LogGeral log;
  Gera(*janela);
  QVERIFY2(Pesquisa(log).contains("clientes.empresa_id = 1 group by"), qPrintable(Pesquisa(log)));
}

// Typing searches the names from their start, ignoring case, and refuses a
// character that matches no name; Backspace takes the last one back.
void TesteJanela::SearchByName() {
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  combo->setFocus();
  Digita(QStringLiteral("g"));  // opens the list
  QVERIFY(combo->ListaAberta());
  QCOMPARE(combo->Lista()->currentItem()->text(), QStringLiteral("Gama"));
  QCOMPARE(EmpresaAtual(*janela), "3");
  Digita(QStringLiteral("x"));  // no name starts with "gx"
  QCOMPARE(combo->Lista()->currentItem()->text(), QStringLiteral("Gama"));
  Tecla(Qt::Key_Backspace);
  Digita(QStringLiteral("AÇ"));
  QCOMPARE(combo->Lista()->currentItem()->text(), QStringLiteral("Açúcar Ltda"));
  Tecla(Qt::Key_Backspace);
  QCOMPARE(combo->Lista()->currentItem()->text(), QStringLiteral("Alfa"));
  Digita(QStringLiteral("ç"));
  Tecla(Qt::Key_Down, Qt::AltModifier);
  QCOMPARE(combo->Texto(), QStringLiteral("Açúcar Ltda"));
  QCOMPARE(EmpresaAtual(*janela), "5");
}

// Up and Down on the closed combo choose the neighbour in the list (the
// first company when the combo is blank) as an accepted choice does.
void TesteJanela::ArrowsOnTheClosedCombo() {
  EscreveLocais(Local("saida.txt"), "0");
  const auto janela = Abre();
  const std::vector<std::string> nomes = NomesNaOrdem();
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  combo->setFocus();
  QCOMPARE(combo->Texto(), QString());
  QStringList vistos;
  for (const Qt::Key tecla : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}) {
    Tecla(tecla);
    vistos << combo->Texto();
  }
  QCOMPARE(vistos, (QStringList{TextoDoBanco(nomes[0]), TextoDoBanco(nomes[1]),
                                TextoDoBanco(nomes[0]), TextoDoBanco(nomes[0])}));
  QVERIFY(!combo->ListaAberta());
  QCOMPARE(TextoDoBanco(std::string(janela->Empresas().ComoTexto("nome"))), TextoDoBanco(nomes[0]));
  QVERIFY(janela->Codigos().EmEdicao());
}

// The date boxes and the query take the locale's date separator. The suite
// runs this case a second time under ar_SA (ui/CMakeLists.txt), whose date
// pattern carries a right-to-left mark before each "/": the mark is no
// separator, so the separator is "/" there too.
void TesteJanela::TheLocalesDateSeparator() {
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  QCOMPARE(QString::fromStdString(janela->Separadores().data), QStringLiteral("/"));
  for (const char* nome : {"dtInicial", "dtFinal"}) {
    auto* caixa = Controle<CaixaData>(*janela, nome);
    caixa->setFocus();
    caixa->selectAll();
    Digita(QStringLiteral("15072005"));
    QCOMPARE(caixa->text(), QStringLiteral("15/07/2005"));
    QCOMPARE(caixa->Data(), kDia);
  }
  teste::LogGeral log;
  Gera(*janela);
  QVERIFY2(Pesquisa(log).contains("between \"2005/07/15 00:00:00\" and \"2005/07/15 23:59:59\""),
           qPrintable(Pesquisa(log)));
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
}

void TesteJanela::Validations_data() {
  QTest::addColumn<QString>("arquivo");
  QTest::addColumn<QString>("codigo");
  QTest::addColumn<QString>("mensagem");
  QTest::addColumn<QString>("foco");
  const QString dir = QString::fromUtf8(layout::kSelecioneDiretorio);
  const QString empresa = QString::fromUtf8(layout::kSelecioneEmpresa);
  QTest::newRow("both blank: only the first message") << ""
                                                      << "" << dir << "DirFinal";
  QTest::newRow("file name of blanks") << "   "
                                       << "12" << dir << "DirFinal";
  QTest::newRow("code blank") << "x.txt"
                              << "" << empresa << "edCodEmpres";
  QTest::newRow("code of blanks") << "x.txt"
                                  << "  " << empresa << "edCodEmpres";
  const QString pasta = QString::fromUtf8(" é uma pasta, não um nome de arquivo.");
  QTest::newRow("a folder's name") << "/srv/folha-mensal/"
                                   << "12"
                                   << "/srv/folha-mensal/" + pasta << "DirFinal";
  QTest::newRow("a folder's name, code blank") << "saida/"
                                               << ""
                                               << "saida/" + pasta << "DirFinal";
}

// The message, the focus where it belongs, and no query.
void TesteJanela::Validations() {
  QFETCH(QString, arquivo);
  QFETCH(QString, codigo);
  QFETCH(QString, mensagem);
  QFETCH(QString, foco);
  const auto janela = Abre();
  Controle<CaixaArquivo>(*janela, "DirFinal")->setText(arquivo);
  Controle<QLineEdit>(*janela, "edCodEmpres")->setText(codigo);
  Controle<CaixaData>(*janela, "dtFinal")->setFocus();
  teste::LogGeral log;
  Gera(*janela);
  QCOMPARE(avisos_->Resumo(), QStringList{TituloAplicacao() + "|-|" + mensagem});
  QCOMPARE(NomeDoFoco(), foco);
  QCOMPARE(Pesquisa(log), QString());
}

void TesteJanela::Success() {
  EscreveLocais(Local("saida"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Gera(*janela);
  const QString nome = QString::fromStdString(Local("saida.txt"));
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() + "|-|Arquivo " + nome +
                       " gerado com sucesso.\rValor Total: 1.234,57\rEmpresa 12 - Beta Doze, de "
                       "15/07/2005 a 15/07/2005."});
  QCOMPARE(teste::LeArquivo(nome.toStdString()), ArquivoDoze());
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TesteJanela::AltGGenerates_data() {
  QTest::addColumn<QString>("caixa");
  for (const char* caixa : {"DirFinal", "edCodEmpres", "lkEmpresa", "dtInicial", "dtFinal"}) {
    QTest::newRow(caixa) << caixa;
  }
}

// Alt+G generates from whichever box has the focus, the same file as the
// button; the focus stays where it was.
void TesteJanela::AltGGenerates() {
  QFETCH(QString, caixa);
  EscreveLocais(Local("saida"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Gera(*janela);
  const std::string pelaTecla = Local("saida.txt");
  const std::string peloBotao = teste::LeArquivo(pelaTecla);
  std::filesystem::remove(pelaTecla);
  avisos_->avisos.clear();
  janela->findChild<QWidget*>(caixa)->setFocus();
  Tecla(Qt::Key_G, Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 60000);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
  QCOMPARE(teste::LeArquivo(pelaTecla), peloBotao);
  QCOMPARE(NomeDoFoco(), caixa);
}

// With the company list or the calendar open, Alt+G does nothing.
void TesteJanela::AltGWithAPopupOpen() {
  EscreveLocais(Local("saida"), "12");
  const auto janela = Abre();
  teste::LogGeral log;
  AbreLista(*janela);
  Tecla(Qt::Key_G, Qt::AltModifier);
  QVERIFY(!janela->Gerando());
  QVERIFY(Controle<ComboBusca>(*janela, "lkEmpresa")->ListaAberta());
  Tecla(Qt::Key_Escape);  // the list's own Esc closes the window
  QTRY_VERIFY(!janela->isVisible());

  const auto outra = Abre();
  auto* final = Controle<CaixaData>(*outra, "dtFinal");
  final->setFocus();
  Tecla(Qt::Key_Down, Qt::AltModifier);
  QVERIFY(final->Calendario() != nullptr);
  Tecla(Qt::Key_G, Qt::AltModifier);
  QVERIFY(!outra->Gerando());
  Tecla(Qt::Key_Escape);  // the calendar's own Esc closes only it
  QTRY_VERIFY(final->Calendario() == nullptr);
  QVERIFY(outra->isVisible());
  QCOMPARE(Pesquisa(log), QString());
  QCOMPARE(avisos_->Resumo(), QStringList{});
}

// The two buttons take no focus and say what they do, to the mouse and to a
// screen reader.
void TesteJanela::TheButtonsSayWhatTheyDo() {
  const auto janela = Abre();
  const auto* gerar = Controle<QToolButton>(*janela, "sbListarFunc");
  QCOMPARE(gerar->toolTip(), QStringLiteral("Gerar o arquivo (Alt+G)"));
  QCOMPARE(gerar->accessibleName(), QStringLiteral("Gerar o arquivo"));
  QCOMPARE(gerar->focusPolicy(), Qt::NoFocus);
  const QAction* procura = Controle<CaixaArquivo>(*janela, "DirFinal")->BotaoProcura();
  QCOMPARE(procura->text(), QStringLiteral("Escolher o arquivo"));
  QCOMPARE(procura->toolTip(), QStringLiteral("Escolher o arquivo (Alt+Seta para baixo)"));
}

// A file that cannot be written: the error box's text names it and says why,
// below the run-time library's text; the target and the folder as they were.
void TesteJanela::AFileThatCannotBeWritten() {
  teste::EscreveArquivo(Local("protegido.txt"), "antes\r\n");
  std::filesystem::permissions(Local("protegido.txt"), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
  EscreveLocais(Local("nao/existe/saida"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Gera(*janela);
  Controle<CaixaArquivo>(*janela, "DirFinal")
      ->setText(QString::fromStdString(Local("protegido.txt")));
  Gera(*janela);
  QCOMPARE(avisos_->Resumo(),
           (QStringList{TituloAplicacao() + "|stop|I/O error " +
                            QString::number(kPastaInexistente) + ".\nNão foi possível gravar " +
                            QString::fromStdString(Local("nao/existe/saida.txt")) +
                            ": a pasta não existe.",
                        TituloAplicacao() + "|stop|File access denied.\nNão foi possível gravar " +
                            QString::fromStdString(Local("protegido.txt")) + ": acesso negado."}));
  QCOMPARE(teste::LeArquivo(Local("protegido.txt")), "antes\r\n");
  std::filesystem::permissions(Local("protegido.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
#ifdef _WIN32
  // Held open by another program that lets nobody else at it.
  avisos_->avisos.clear();
  teste::EscreveArquivo(Local("preso.txt"), "antes\r\n");
  {
    const teste::ArquivoPreso preso(Local("preso.txt"));
    Controle<CaixaArquivo>(*janela, "DirFinal")
        ->setText(QString::fromStdString(Local("preso.txt")));
    Gera(*janela);
  }
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() + "|stop|I/O error 32.\nNão foi possível gravar " +
                       QString::fromStdString(Local("preso.txt")) +
                       ": o arquivo está sendo usado por outro programa."});
  QCOMPARE(teste::LeArquivo(Local("preso.txt")), "antes\r\n");
#endif
}

// A period with no receivables (start after end): the message, and the file
// stays as it was.
void TesteJanela::NoClientesInThePeriod() {
  EscreveLocais(Local("saida.txt"), "12");
  teste::EscreveArquivo(Local("saida.txt"), "antes\r\n");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia.addDays(1));
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Gera(*janela);
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() + "|-|" + QString::fromUtf8(layout::kSemClientes)});
  QCOMPARE(teste::LeArquivo(Local("saida.txt")), "antes\r\n");
}

void TesteJanela::AnIncompleteDateGeneratesNothing_data() {
  QTest::addColumn<QString>("caixa");
  QTest::addColumn<bool>("apagaAntes");
  QTest::newRow("dtInicial, typed over the selection") << "dtInicial" << false;
  QTest::newRow("dtInicial, typed after BackSpace") << "dtInicial" << true;
  QTest::newRow("dtFinal, typed over the selection") << "dtFinal" << false;
  QTest::newRow("dtFinal, typed after BackSpace") << "dtFinal" << true;
}

// A box holding text that is not yet a date when the generate button is
// pressed (the button takes no focus, so the box is never left): the date
// conversion error that leaving it shows, the focus in that box, and nothing
// sent to the server or written, whichever date was last in force.
void TesteJanela::AnIncompleteDateGeneratesNothing() {
  QFETCH(QString, caixa);
  QFETCH(bool, apagaAntes);
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(QDate(2005, 7, 1));
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(QDate(2005, 7, 31));
  auto* digitada = janela->findChild<CaixaData*>(caixa);
  digitada->setFocus();
  Tecla(Qt::Key_A, Qt::ControlModifier);
  if (apagaAntes) Tecla(Qt::Key_Backspace);  // the empty box: the date zero
  Digita(QStringLiteral("01/07/20"));
  teste::LogGeral log;
  Gera(*janela);
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() + "|stop|'01/07/20  ' is not a valid date."});
  QCOMPARE(NomeDoFoco(), caixa);
  const std::vector<std::string> comandos = log.Comandos();
  QVERIFY2(comandos.empty(), comandos.empty() ? "" : comandos.front().c_str());
  QVERIFY(!std::filesystem::exists(Local("saida.txt")));
}

void TesteJanela::AnEmptyDateIsZero_data() {
  QTest::addColumn<QString>("caixa");
  QTest::addColumn<bool>("altDel");  // otherwise Ctrl+A and BackSpace
  QTest::addColumn<QString>("periodo");
  QTest::newRow("dtInicial, Alt+Del, then left")
      << "dtInicial" << true << "between \"1899/12/30 00:00:00\"";
  QTest::newRow("dtInicial, text deleted")
      << "dtInicial" << false << "between \"1899/12/30 00:00:00\"";
  QTest::newRow("dtFinal, text deleted") << "dtFinal" << false << "and \"1899/12/30 23:59:59\"";
}

// An emptied box counts as the date zero, whether it is left or not.
void TesteJanela::AnEmptyDateIsZero() {
  QFETCH(QString, caixa);
  QFETCH(bool, altDel);
  QFETCH(QString, periodo);
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  janela->findChild<CaixaData*>(caixa)->setFocus();
  if (altDel) {
    Tecla(Qt::Key_Delete, Qt::AltModifier);
    Tecla(Qt::Key_Return);  // an empty box may be left
    QCOMPARE(NomeDoFoco(), QStringLiteral("dtFinal"));
  } else {
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Tecla(Qt::Key_Backspace);
  }
  teste::LogGeral log;
  Gera(*janela);
  QVERIFY2(Pesquisa(log).contains(periodo), qPrintable(Pesquisa(log)));
  QCOMPARE(avisos_->Resumo().filter(QStringLiteral("|stop|")), QStringList{});
}

// Leaving with a text that is no date: the date conversion error, and the
// focus goes back.
void TesteJanela::AnInvalidDateOnLeaving() {
  const auto janela = Abre();
  auto* inicial = Controle<CaixaData>(*janela, "dtInicial");
  inicial->setFocus();
  inicial->selectAll();
  Digita(QStringLiteral("31022005"));
  Tecla(Qt::Key_Return);
  QTRY_COMPARE(avisos_->Resumo(),
               QStringList{TituloAplicacao() + "|stop|'31/02/2005' is not a valid date."});
  QCOMPARE(NomeDoFoco(), QStringLiteral("dtInicial"));
  QVERIFY(janela->isVisible());
}

void TesteJanela::TheOpenCalendarKeepsEnterAndEsc_data() {
  QTest::addColumn<int>("tecla");
  QTest::addColumn<QDate>("data");
  QTest::newRow("Enter picks the day") << int(Qt::Key_Return) << kDia.addDays(3);
  QTest::newRow("Esc closes the calendar only") << int(Qt::Key_Escape) << kDia;
}

// In the open calendar Enter and Esc are the calendar's: the focus stays and
// the window stays open.
void TesteJanela::TheOpenCalendarKeepsEnterAndEsc() {
  QFETCH(int, tecla);
  QFETCH(QDate, data);
  const auto janela = Abre();
  auto* final = Controle<CaixaData>(*janela, "dtFinal");
  final->DefineData(kDia);
  final->setFocus();
  Tecla(Qt::Key_Down, Qt::AltModifier);
  QVERIFY(final->Calendario() != nullptr);
  final->Calendario()->setSelectedDate(kDia.addDays(3));
  Tecla(static_cast<Qt::Key>(tecla));
  QTRY_VERIFY(final->Calendario() == nullptr);
  QCOMPARE(final->Data(), data);
  QVERIFY(janela->isVisible());
  QCOMPARE(NomeDoFoco(), QStringLiteral("dtFinal"));
}

// The server is down when the window starts: the error box with the client
// library's text, then a window with empty boxes, whose code box cannot look
// a code up. Once the server is back, a generate connects by itself, opens
// the company list (once), looks up the code typed meanwhile and writes that
// company's file; a code the list lacks is refused as ever.
void TesteJanela::TheServerDownAtStart() {
  EscreveLocais(Local("saida.txt"), "12");
  teste::ParaServidor();
  auto janela = Abre();
  teste::IniciaServidor();
  const QStringList resumo = avisos_->Resumo();
  QCOMPARE(resumo.size(), 1);
  QVERIFY2(
      resumo[0].startsWith(TituloAplicacao() + "|stop|Can't connect to server on '127.0.0.1' ("),
      qPrintable(resumo[0]));
  QCOMPARE(Controle<CaixaArquivo>(*janela, "DirFinal")->text(), QString());
  QCOMPARE(Controle<QLineEdit>(*janela, "edCodEmpres")->text(), QString());

  avisos_->avisos.clear();
  Controle<CaixaArquivo>(*janela, "DirFinal")->setText(QString::fromStdString(Local("escolhido")));
  auto* codigo = Controle<QLineEdit>(*janela, "edCodEmpres");
  codigo->setFocus();
  // Once for both digits, with what to do.
  Digita(QStringLiteral("12"));
  QCOMPARE(avisos_->Textos(), QStringList{kFechadaSemServidor});
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);

  avisos_->avisos.clear();
  teste::LogGeral log;
  Gera(*janela);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
  QCOMPARE(teste::LeArquivo(Local("escolhido.txt")), ArquivoDoze());
  QCOMPARE(Controle<ComboBusca>(*janela, "lkEmpresa")->Texto(), QStringLiteral("Beta Doze"));
  QCOMPARE(codigo->text(), QStringLiteral("12"));

  avisos_->avisos.clear();
  codigo->setText(QStringLiteral("99"));
  Gera(*janela);
  QCOMPARE(avisos_->Textos(), QStringList{QString::fromUtf8(layout::kSelecioneEmpresa)});
  QCOMPARE(ListasLidas(log), 1);

  // What the clerk typed is remembered.
  janela->close();
  const config::ValoresLocais locais = config::LeLocais(Local(config::kArquivoLocal));
  QCOMPARE(locais.arquivo, Local("escolhido"));
  QCOMPARE(locais.codEmpres, std::string("99"));
}

// Cancelar while the generate after a start without the server waits for the
// company list (its table locked): the company list's statement is stopped
// on the server too, the window stays open; the next generate recovers.
void TesteJanela::ACancelDuringTheRecovery() {
  EscreveLocais(Local("saida.txt"), "12");
  teste::ParaServidor();
  auto janela = Abre();
  teste::IniciaServidor();
  Controle<CaixaArquivo>(*janela, "DirFinal")->setText(QString::fromStdString(Local("saida")));
  Controle<QLineEdit>(*janela, "edCodEmpres")->setText(QStringLiteral("12"));
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  avisos_->avisos.clear();
  auto trava = std::make_unique<Trava>("empresa");
  teste::LogGeral log;
  QTest::mouseClick(Controle<QToolButton>(*janela, "sbListarFunc"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(Executando("select empresa_id, nome from empresa"), 1, 30000);
  const std::string sessao = SessaoDe("select empresa_id, nome from empresa");
  QTRY_VERIFY(janela->Progresso() != nullptr && janela->Progresso()->isVisible());
  QTest::mouseClick(janela->Progresso()->Cancelar(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 5000);
  QVERIFY(janela->isVisible());
  QCOMPARE(Executando("SELECT SLEEP(120)"), 1);  // the lock was held all along
  QTRY_COMPARE(Executando("select empresa_id, nome from empresa"), 0);
  const std::vector<std::string> comandos = log.Comandos();
  QVERIFY(std::find(comandos.begin(), comandos.end(), "KILL QUERY " + sessao) != comandos.end());
  QCOMPARE(avisos_->Resumo(), QStringList{});
  QVERIFY(QApplication::overrideCursor() == nullptr);

  trava.reset();
  Gera(*janela);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
  QCOMPARE(teste::LeArquivo(Local("saida.txt")), ArquivoDoze());
}

// No sistema_tovik.ini: the defaults are tried, and when that connection
// fails the error box says, below the client library's text, where the file
// is expected and where to read how to make it. The same at the generate
// that tries again.
void TesteJanela::AFirstStartWithoutTheConnectionFile() {
  std::filesystem::remove(Local(config::kArquivoConexao));
  const QString sentenca = QString::fromStdString(
      "\nFalta o arquivo " + Local(config::kArquivoConexao) + ", com os dados da conexão: veja " +
      std::string(plataforma::AjudaDaConfiguracao()) + " como criá-lo.");
  auto janela = Abre();
  QStringList resumo = avisos_->Resumo();
  QCOMPARE(resumo.size(), 1);
  // The defaults' refusal: no server on the local socket, or on Windows the
  // test server's refusal of root without a password.
  QVERIFY2(resumo[0].startsWith(TituloAplicacao() + "|stop|"), qPrintable(resumo[0]));
  QVERIFY2(resumo[0].endsWith(sentenca), qPrintable(resumo[0]));

  avisos_->avisos.clear();
  Controle<CaixaArquivo>(*janela, "DirFinal")->setText(QString::fromStdString(Local("saida")));
  Controle<QLineEdit>(*janela, "edCodEmpres")->setText(QStringLiteral("12"));
  avisos_->avisos.clear();
  Gera(*janela);
  resumo = avisos_->Resumo();
  QCOMPARE(resumo.size(), 1);
  QVERIFY2(resumo[0].endsWith(sentenca), qPrintable(resumo[0]));
}

// A connection settings file that is there but cannot be read (here a folder
// by its name): the error box names it at start-up, no connection is tried
// with the defaults, and each generate shows the same error until the file
// can be read; then it connects and generates.
void TesteJanela::AConnectionFileThatCannotBeRead() {
  const std::string conexao = teste::LeArquivo(Local(config::kArquivoConexao));
  std::filesystem::remove(Local(config::kArquivoConexao));
  std::filesystem::create_directory(Local(config::kArquivoConexao));
  EscreveLocais(Local("saida.txt"), "12");
#ifdef _WIN32
  const QString motivo = QStringLiteral("acesso negado");
#else
  // The system's own text, in the locale's language.
  const QString motivo = QString::fromStdString(std::generic_category().message(EISDIR));
#endif
  const QString erro = TituloAplicacao() + "|stop|O arquivo de configuração " +
                       QString::fromStdString(Local(config::kArquivoConexao)) +
                       " não pôde ser lido: " + motivo + ".";
  teste::LogGeral log;
  auto janela = Abre();
  QCOMPARE(avisos_->Resumo(), QStringList{erro});
  QVERIFY(!janela->Conectado());
  QCOMPARE(Controle<CaixaArquivo>(*janela, "DirFinal")->text(), QString());

  avisos_->avisos.clear();
  Controle<CaixaArquivo>(*janela, "DirFinal")->setText(QString::fromStdString(Local("saida")));
  Controle<QLineEdit>(*janela, "edCodEmpres")->setText(QStringLiteral("12"));
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  avisos_->avisos.clear();
  Gera(*janela);
  QCOMPARE(avisos_->Resumo(), QStringList{erro});
  QVERIFY(!janela->Conectado());
  QCOMPARE(ListasLidas(log), 0);

  std::filesystem::remove(Local(config::kArquivoConexao));
  teste::EscreveArquivo(Local(config::kArquivoConexao), conexao);
  avisos_->avisos.clear();
  Gera(*janela);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
}

// The server stops while the report query waits for it (another client holds
// the table): the error box with the client library's text, the file as it
// was; once the server is back, the next generate works.
void TesteJanela::TheServerStopsDuringAGenerate() {
  EscreveLocais(Local("saida.txt"), "12");
  teste::EscreveArquivo(Local("saida.txt"), "antes\r\n");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);

  std::thread trava([] {
    try {
      teste::Executa("LOCK TABLES receber WRITE; SELECT SLEEP(30)", kBanco);
    } catch (const std::exception&) {
      // The server went away under this connection too, as intended.
    }
  });
  teste::EsperaComando("SELECT SLEEP(30)");  // the table is locked
  std::thread parada([] {
    teste::EsperaComando("Select clientes.chapa");  // the report waits for the table
    // Killed, not stopped: a stopping server may end the lock's session
    // first, and the report would then finish before its own ends.
    teste::MataServidor();
  });
  Gera(*janela);
  parada.join();
  trava.join();
  teste::IniciaServidor();
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() +
                       "|stop|Lost connection to server during query.\nA conexão com o servidor em "
                       "127.0.0.1, porta " +
                       QString::number(teste::ServidorTeste().porta) +
                       ", caiu durante o relatório; o arquivo " +
                       QString::fromStdString(Local("saida.txt")) + " ficou como estava."});
  QCOMPARE(teste::LeArquivo(Local("saida.txt")), "antes\r\n");
  QVERIFY(QApplication::overrideCursor() == nullptr);

  avisos_->avisos.clear();
  Gera(*janela);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
}

// A restart between two generates goes unnoticed.
void TesteJanela::TheServerRestartedBetweenGenerates() {
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Gera(*janela);
  teste::ParaServidor();
  teste::IniciaServidor();
  Gera(*janela);
  const QStringList textos = avisos_->Textos();
  QCOMPARE(textos.size(), 2);
  QVERIFY(textos[0].contains("gerado com sucesso"));
  QVERIFY2(textos[1].contains("gerado com sucesso"), qPrintable(textos[1]));
}

// While the statement waits for the server the event loop runs: timers fire,
// the window paints; the wait cursor shows; keys and clicks change nothing,
// and a second press of the button sends no second statement. Then the
// generation ends as ever.
void TesteJanela::TheWindowLivesWhileTheServerWorks() {
  EscreveLocais(Local("saida.txt"), "12");
  const auto janela = Abre();
  // The window alone, without the progress window over it.
  janela->DefineAtrasoProgresso(std::chrono::hours(1));
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  auto* arquivo = Controle<CaixaArquivo>(*janela, "DirFinal");
  const QString nome = arquivo->text();
  arquivo->setFocus();
  Trava trava;
  teste::LogGeral log;
  GeraEsperando(*janela);

  int disparos = 0;
  QTimer relogio;
  relogio.setInterval(10);
  connect(&relogio, &QTimer::timeout, [&disparos] { ++disparos; });
  relogio.start();
  ContaPinturas pinturas(Controle<QWidget>(*janela, "Panel1"));
  janela->update();
  QTRY_VERIFY(disparos >= 20);
  QTRY_VERIFY(pinturas.pinturas > 0);
  QVERIFY(QApplication::overrideCursor() != nullptr);
  QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  Digita(QStringLiteral("xyz"));
  Tecla(Qt::Key_Return);
  Tecla(Qt::Key_G, Qt::AltModifier);
  QTest::mouseClick(Controle<QLineEdit>(*janela, "edCodEmpres"), Qt::LeftButton);
  QTest::mouseClick(Controle<QToolButton>(*janela, "sbListarFunc"), Qt::LeftButton);
  QTest::qWait(50);
  QCOMPARE(arquivo->text(), nome);
  QCOMPARE(NomeDoFoco(), QStringLiteral("DirFinal"));
  QVERIFY(janela->Gerando());
  QCOMPARE(Executando("Select clientes.chapa"), 1);  // still waiting all along
  QCOMPARE(avisos_->Resumo(), QStringList{});

  trava.Solta();
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 30000);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
  QVERIFY(QApplication::overrideCursor() == nullptr);
  int pesquisas = 0;
  for (const std::string& comando : log.Comandos()) {
    pesquisas += comando.find("from receber") != std::string::npos;
  }
  QCOMPARE(pesquisas, 1);
  // Input reaches the window again.
  Digita(QStringLiteral("x"));
  QCOMPARE(arquivo->text(), nome + "x");
}

void TesteJanela::ACloseDuringTheWaitStopsIt_data() {
  QTest::addColumn<QString>("como");
  QTest::newRow("Esc before the progress window") << "esc";
  QTest::newRow("the close box") << "fecha";
  QTest::newRow("the close box with the progress window showing") << "fecha com progresso";
}

// Esc before the progress window shows, or the close box, while the
// statement waits: the window closes while the table is still locked, the
// server no longer runs the statement, the target and its folder are as they
// were, and the boxes are saved.
void TesteJanela::ACloseDuringTheWaitStopsIt() {
  QFETCH(QString, como);
  EscreveLocais(Local("saida.txt"), "12");
  teste::EscreveArquivo(Local("saida.txt"), "antes\r\n");
  const auto janela = Abre();
  if (como == "esc") janela->DefineAtrasoProgresso(std::chrono::hours(1));
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  // The same target; a box text the settings file did not hold.
  Controle<CaixaArquivo>(*janela, "DirFinal")->setText(QString::fromStdString(Local("saida")));
  const QStringList antes = NomesNaPasta();
  Trava trava;
  teste::LogGeral log;
  GeraEsperando(*janela);
  const std::string sessao = SessaoDe("Select clientes.chapa");

  if (como == "esc") {
    Tecla(Qt::Key_Escape);
  } else {
    if (como == "fecha com progresso") {
      QTRY_VERIFY(janela->Progresso() != nullptr && janela->Progresso()->isVisible());
    }
    janela->close();
  }
  QTRY_VERIFY_WITH_TIMEOUT(!janela->isVisible(), 2000);
  QCOMPARE(Executando("SELECT SLEEP(120)"), 1);  // the lock was held all along
  QTRY_COMPARE(Executando("Select clientes.chapa"), 0);
  const std::vector<std::string> comandos = log.Comandos();
  QVERIFY(std::find(comandos.begin(), comandos.end(), "KILL QUERY " + sessao) != comandos.end());
  QVERIFY(!janela->Conectado());
  QVERIFY(!janela->Gerando());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(avisos_->Resumo(), QStringList{});
  QCOMPARE(teste::LeArquivo(Local("saida.txt")), "antes\r\n");
  QCOMPARE(NomesNaPasta(), antes);
  const std::string salvo = teste::LeArquivo(Local(config::kArquivoLocal));
  QVERIFY2(salvo.find("arquivo=" + Local("saida") + "\r\n") != std::string::npos ||
               salvo.find("arquivo=" + Local("saida") + "\n") != std::string::npos,
           salvo.c_str());
}

void TesteJanela::TheProgressWindowStopsWithoutClosing_data() {
  QTest::addColumn<bool>("esc");
  QTest::newRow("Cancelar") << false;
  QTest::newRow("Esc") << true;
}

// About a second into a long generation the progress window shows over the
// window, with the application title and the progress text. Its Cancelar,
// or Esc there, stops the generation as a close does (the statement gone
// from the server, the target and its folder as they were, no box), but the
// window stays open, and its next generate writes the whole file.
void TesteJanela::TheProgressWindowStopsWithoutClosing() {
  QFETCH(bool, esc);
  EscreveLocais(Local("saida"), "12");
  teste::EscreveArquivo(Local("saida.txt"), "antes\r\n");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  const QStringList antes = NomesNaPasta();
  auto trava = std::make_unique<Trava>();
  teste::LogGeral log;
  GeraEsperando(*janela);
  QTRY_VERIFY(janela->Progresso() != nullptr && janela->Progresso()->isVisible());
  JanelaProgresso* progresso = janela->Progresso();
  QCOMPARE(progresso->windowTitle(), TituloAplicacao());
  QCOMPARE(progresso->parentWidget(), janela.get());
  QVERIFY2(progresso->Rotulo()->text().startsWith("Aguardando o servidor: "),
           qPrintable(progresso->Rotulo()->text()));
  QCOMPARE(progresso->Cancelar()->text(), QStringLiteral("Cancelar"));
  // The window itself still takes no input.
  Controle<CaixaArquivo>(*janela, "DirFinal")->setFocus();
  Digita(QStringLiteral("x"));
  QCOMPARE(Controle<CaixaArquivo>(*janela, "DirFinal")->text(),
           QString::fromStdString(Local("saida")));
  const std::string sessao = SessaoDe("Select clientes.chapa");

  if (esc) {
    QTest::keyClick(progresso->Cancelar(), Qt::Key_Escape);
  } else {
    QTest::mouseClick(progresso->Cancelar(), Qt::LeftButton);
  }
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 5000);
  QVERIFY(janela->isVisible());
  QVERIFY(!progresso->isVisible());
  QCOMPARE(Executando("SELECT SLEEP(120)"), 1);  // the lock was held all along
  QTRY_COMPARE(Executando("Select clientes.chapa"), 0);
  const std::vector<std::string> comandos = log.Comandos();
  QVERIFY(std::find(comandos.begin(), comandos.end(), "KILL QUERY " + sessao) != comandos.end());
  QCOMPARE(avisos_->Resumo(), QStringList{});
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(teste::LeArquivo(Local("saida.txt")), "antes\r\n");
  QCOMPARE(NomesNaPasta(), antes);

  trava.reset();
  Gera(*janela);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
  QCOMPARE(teste::LeArquivo(Local("saida.txt")), ArquivoDoze());
}

void TesteJanela::AConnectionFailureSaysWhatHappened_data() {
  QTest::addColumn<QString>("local");
  QTest::addColumn<bool>("parar");  // the server stopped first
  const QString recusa = QStringLiteral("Can't connect to server on '%1' (") +
                         QString::fromLatin1(teste::kConexaoRecusada) + u')';
  const QString frase = QStringLiteral(
      "O servidor em %1, porta %2, recusou a conexão: veja se ele está no ar e se atende nesse "
      "endereço e nessa porta.");
  QTest::addColumn<QString>("texto");
  QTest::addColumn<QString>("sentenca");
  QTest::newRow("the server stopped")
      << "127.0.0.1" << true << recusa.arg("127.0.0.1") << frase.arg("127.0.0.1");
  // The test server listens on 127.0.0.1 alone.
  QTest::newRow("nothing at the address")
      << "127.0.0.2" << false << recusa.arg("127.0.0.2") << frase.arg("127.0.0.2");
}

// A connection that fails: the client library's text as it is, then one
// sentence that names the server and says what happened, at start-up (the
// refusal's own code, not the one of the library's wait) and at the generate
// that connects again.
void TesteJanela::AConnectionFailureSaysWhatHappened() {
  QFETCH(QString, local);
  QFETCH(bool, parar);
  QFETCH(QString, texto);
  QFETCH(QString, sentenca);
  const teste::Servidor& servidor = teste::ServidorTeste();
  EscreveConexao("[ip]\nlocal=" + local.toStdString() + "\ndatabase=" + kBanco +
                 "\nsenha=" + CifraTexto("E", servidor.senha, config::ChaveImplantacao()) + "\n");
  sentenca = sentenca.arg(servidor.porta);
  const QString esperado = TituloAplicacao() + "|stop|" + texto + "\n" + sentenca;
  if (parar) teste::ParaServidor();
  struct Religa {
    bool parado;
    ~Religa() {
      if (parado) teste::IniciaServidor();
    }
  } religa{parar};
  auto janela = Abre();
  QCOMPARE(avisos_->Resumo(), QStringList{esperado});

  avisos_->avisos.clear();
  Controle<CaixaArquivo>(*janela, "DirFinal")->setText(QString::fromStdString(Local("saida")));
  Controle<QLineEdit>(*janela, "edCodEmpres")->setText(QStringLiteral("12"));
  avisos_->avisos.clear();
  Gera(*janela);
  QCOMPARE(avisos_->Resumo(), QStringList{esperado});
  QVERIFY(!std::filesystem::exists(Local("saida.txt")));
}

void TesteJanela::AFailedStartKeepsWhatWasTyped_data() {
  QTest::addColumn<QString>("arquivo");  // put in the file-name box; {pasta}: the test's folder
  QTest::addColumn<QString>("codigo");   // typed in the code box
  QTest::addColumn<bool>("apaga");       // and erased again
  QTest::addColumn<QString>("arquivoDepois");  // empty: the file untouched
  QTest::addColumn<QString>("codigoDepois");
  QTest::newRow("nothing typed") << ""
                                 << "" << false << ""
                                 << "";
  QTest::newRow("typed and erased") << ""
                                    << "5" << true << ""
                                    << "";
  QTest::newRow("the file only") << "{pasta}/novo"
                                 << "" << false << "{pasta}/novo"
                                 << "12";
  QTest::newRow("the code only") << ""
                                 << "3" << false << "/tmp/antes.txt"
                                 << "3";
  QTest::newRow("both") << "{pasta}/novo"
                        << "3" << false << "{pasta}/novo"
                        << "3";
}

// After a start-up that stopped before the boxes were filled in (here a
// senha that does not decipher), the close writes what the clerk put in the
// boxes and keeps every other key of varzelina.ini; with nothing typed the
// file stays as it was.
void TesteJanela::AFailedStartKeepsWhatWasTyped() {
  QFETCH(QString, arquivo);
  QFETCH(QString, codigo);
  QFETCH(bool, apaga);
  QFETCH(QString, arquivoDepois);
  QFETCH(QString, codigoDepois);
  const QString pasta = QString::fromStdString(pasta_->Caminho());
  arquivo.replace("{pasta}", pasta);
  arquivoDepois.replace("{pasta}", pasta);
  EscreveConexao("[ip]\nsenha=\n");
  teste::EscreveArquivo(Local(config::kArquivoLocal),
                        "[varzelina]\narquivo=/tmp/antes.txt\ncod_empres=12\nfonte=grande\n"
                        "[outra]\nchave=valor\n");
  const std::string antes = teste::LeArquivo(Local(config::kArquivoLocal));
  auto janela = Abre();
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].startsWith("'$' is not a valid integer value."),
           qPrintable(avisos_->Textos()[0]));
  if (!arquivo.isEmpty()) Controle<CaixaArquivo>(*janela, "DirFinal")->setText(arquivo);
  auto* caixa = Controle<QLineEdit>(*janela, "edCodEmpres");
  caixa->setFocus();
  Digita(codigo);
  if (apaga) caixa->clear();
  janela->close();

  const std::string depois = teste::LeArquivo(Local(config::kArquivoLocal));
  if (arquivoDepois.isEmpty()) {
    QCOMPARE(depois, antes);
    return;
  }
  const config::ValoresLocais locais = config::LeLocais(Local(config::kArquivoLocal));
  QCOMPARE(QString::fromStdString(locais.arquivo), arquivoDepois);
  QCOMPARE(QString::fromStdString(locais.codEmpres), codigoDepois);
  for (const char* resto : {"fonte=grande", "[outra]", "chave=valor"}) {
    QVERIFY2(depois.find(resto) != std::string::npos, depois.c_str());
  }
}

// A name without a folder is written in the program's working folder: the
// success box says where, on a line of its own.
void TesteJanela::TheSuccessBoxSaysWhereANameWithoutAFolderWent() {
  const QString antes = QDir::currentPath();
  struct Volta {
    QString pasta;
    ~Volta() { QDir::setCurrent(pasta); }
  } volta{antes};
  QVERIFY(QDir::setCurrent(QString::fromStdString(pasta_->Caminho())));
  EscreveLocais("\"minha saida\"", "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Gera(*janela);
  const QString completo = QDir::toNativeSeparators(
      QDir(QDir::currentPath()).absoluteFilePath(QStringLiteral("minha saida.txt")));
  QCOMPARE(avisos_->Resumo(),
           QStringList{TituloAplicacao() +
                       "|-|Arquivo minha saida.txt gerado com sucesso.\rValor Total: "
                       "1.234,57\rEmpresa 12 - Beta Doze, de 15/07/2005 a 15/07/2005.\rGravado "
                       "em " +
                       completo + "."});
  QCOMPARE(teste::LeArquivo(Local("minha saida.txt")), ArquivoDoze());
}

// The code box's own commands, as its context menu has them, reach it
// although the characters they type would not: Ctrl+A selects all, Ctrl+C,
// Ctrl+X and Ctrl+V copy, cut and paste; a pasted text goes in as it is.
void TesteJanela::TheCodeBoxTakesItsCommands() {
  EscreveLocais(Local("saida"), "131");
  const auto janela = Abre();
  auto* caixa = Controle<QLineEdit>(*janela, "edCodEmpres");
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  caixa->setFocus();
  caixa->end(false);
  Tecla(Qt::Key_A, Qt::ControlModifier);
  Digita(QStringLiteral("12"));
  QCOMPARE(caixa->text(), QStringLiteral("12"));
  QCOMPARE(combo->Texto(), QStringLiteral("Beta Doze"));

  Tecla(Qt::Key_A, Qt::ControlModifier);
  Tecla(Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12"));
  QGuiApplication::clipboard()->clear();
  Tecla(Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(caixa->text(), QString());
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12"));
  Digita(QStringLiteral("3"));
  QCOMPARE(combo->Texto(), QStringLiteral("Gama"));
  Tecla(Qt::Key_A, Qt::ControlModifier);
  Tecla(Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(caixa->text(), QStringLiteral("12"));
  QCOMPARE(combo->Texto(), QStringLiteral("Beta Doze"));

  QGuiApplication::clipboard()->setText(QStringLiteral("1a"));
  avisos_->avisos.clear();
  Tecla(Qt::Key_A, Qt::ControlModifier);
  Tecla(Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(caixa->text(), QStringLiteral("1a"));
  QCOMPARE(avisos_->Textos(), QStringList{"'1a' is not a valid integer value."});
  // A typed letter is still dropped.
  Digita(QStringLiteral("b"));
  QCOMPARE(caixa->text(), QStringLiteral("1a"));
}

// A name wider than the combo ends in an ellipsis there and shows whole in
// the tooltip and in the open list; a name that fits has no tooltip.
void TesteJanela::ALongCompanyName() {
  // Windows-1252 "Usina de Açúcar e Álcool Varzelina da Cana do Cerrado Ltda":
  // 58 characters.
  teste::Executa(
      "INSERT INTO empresa VALUES (77, 'Usina de A\xe7\xfa"
      "car e \xc1lcool Varzelina da Cana do Cerrado Ltda')",
      kBanco);
  struct Remove {
    ~Remove() { teste::Executa("DELETE FROM empresa WHERE empresa_id = 77", kBanco); }
  } remove;
  const QString nome = QStringLiteral("Usina de Açúcar e Álcool Varzelina da Cana do Cerrado Ltda");
  QCOMPARE(nome.size(), 58);
  EscreveLocais(Local("saida"), "77");
  const auto janela = Abre();
  auto* combo = Controle<ComboBusca>(*janela, "lkEmpresa");
  QCOMPARE(combo->Texto(), nome);
  const QString visivel = combo->TextoVisivel();
  QVERIFY2(visivel.endsWith(QChar(0x2026)) && visivel.size() < nome.size(), qPrintable(visivel));
  QVERIFY(nome.startsWith(visivel.chopped(1)));
  QCOMPARE(combo->toolTip(), nome);

  AbreLista(*janela);
  QListWidget* lista = combo->Lista();
  QVERIFY(lista != nullptr);
  const QList<QListWidgetItem*> achados = lista->findItems(nome, Qt::MatchExactly);
  QCOMPARE(achados.size(), 1);
  QVERIFY2(
      lista->visualItemRect(achados[0]).width() >= lista->fontMetrics().horizontalAdvance(nome),
      qPrintable(QString::number(lista->visualItemRect(achados[0]).width())));
  QVERIFY(lista->viewport()->width() >= lista->fontMetrics().horizontalAdvance(nome));
  Tecla(Qt::Key_Tab);
  QVERIFY(!combo->ListaAberta());

  Controle<QLineEdit>(*janela, "edCodEmpres")->setText(QStringLiteral("12"));
  QCOMPARE(combo->TextoVisivel(), QStringLiteral("Beta Doze"));
  QCOMPARE(combo->toolTip(), QString());
}

// On Linux the progress window opens over the main window's client area,
// centred across it and never above it, so that a window manager's title bar
// and close box of the main window stay in sight; it has no minimise button.
void TesteJanela::TheProgressWindowLeavesTheTitleBarInSight() {
#ifdef _WIN32
  QSKIP("Windows places the progress window itself");
#endif
  EscreveLocais(Local("saida"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  auto trava = std::make_unique<Trava>();
  GeraEsperando(*janela);
  QTRY_VERIFY(janela->Progresso() != nullptr && janela->Progresso()->isVisible());
  JanelaProgresso* progresso = janela->Progresso();
  const QRect lugar = progresso->frameGeometry();
  const QRect cliente = janela->geometry();
  // At the top of the client area: a window manager's frame then starts
  // below the main window's title bar (centred over the main window, as Qt
  // puts a dialog, the taller frame covered it).
  QCOMPARE(lugar.top(), cliente.top());
  // Across it, give or take the rounding of an odd width.
  QVERIFY2(
      std::abs(lugar.center().x() - cliente.center().x()) <= 3,
      qPrintable(QStringLiteral("%1 for %2").arg(lugar.center().x()).arg(cliente.center().x())));
  QVERIFY(!(progresso->windowFlags() & Qt::WindowMinimizeButtonHint));
  // Minimised by a window manager that offers it all the same, with the main
  // window: both come back.
  janela->showMinimized();
  progresso->showMinimized();
  QTRY_VERIFY(!progresso->isMinimized() && !janela->isMinimized());
  QVERIFY(progresso->isVisible());
  QTest::mouseClick(progresso->Cancelar(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 5000);
}

// After a start without the server, the generate that recovers opens the
// company list, finds no company for the code typed and shows its
// validation's box: the real box takes Enter, and then the window is visible
// and takes input again.
void TesteJanela::AfterAStartWithoutTheServerTheBoxTakesEnter() {
  EscreveLocais(Local("saida.txt"), "12");
  teste::ParaServidor();
  auto janela = Abre();
  teste::IniciaServidor();
  QCOMPARE(avisos_->Resumo().size(), 1);  // the start's error box
  auto* arquivo = Controle<CaixaArquivo>(*janela, "DirFinal");
  arquivo->setText(QString::fromStdString(Local("saida")));
  Controle<QLineEdit>(*janela, "edCodEmpres")->setText(QStringLiteral("99"));
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  avisos_.reset();  // the real boxes
  QString texto;
  AoAbrir<QMessageBox>([&](QMessageBox* caixa) {
    texto = caixa->text();
    Tecla(Qt::Key_Return);
  });
  QObject vigia;
  bool forcado = false;
  QTimer::singleShot(5000, &vigia, [&forcado] {
    if (QWidget* aberta = QApplication::activeModalWidget()) {
      forcado = true;
      aberta->close();
    }
  });
  Gera(*janela);
  QVERIFY2(!forcado, "the box took no Enter");
  QCOMPARE(texto, QString::fromUtf8(layout::kSelecioneEmpresa));
  QVERIFY(janela->isVisible());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  // Offscreen no window is active after the box: the key goes to the box.
  arquivo->setFocus();
  QTest::keyClick(arquivo, Qt::Key_X);
  QCOMPARE(arquivo->text(), QString::fromStdString(Local("saida")) + "x");
}

void TesteJanela::ASecondGenerationStopsAsTheFirst_data() {
  QTest::addColumn<QString>("como");
  QTest::newRow("Cancelar") << "cancelar";
  QTest::newRow("Esc") << "esc";
  QTest::newRow("the close box") << "fecha";
}

// A long generation stopped with Cancelar, then a second one: its progress
// window's Cancelar, Esc there or its close box stop that one too, and the
// window stays open.
void TesteJanela::ASecondGenerationStopsAsTheFirst() {
  QFETCH(QString, como);
  EscreveLocais(Local("saida"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Trava trava;
  GeraEsperando(*janela);
  QTRY_VERIFY(janela->Progresso() != nullptr && janela->Progresso()->isVisible());
  QTest::mouseClick(janela->Progresso()->Cancelar(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 5000);
  QTRY_COMPARE(Executando("Select clientes.chapa"), 0);

  teste::LogGeral log;
  GeraEsperando(*janela);
  QTRY_VERIFY(janela->Progresso()->isVisible());
  JanelaProgresso* progresso = janela->Progresso();
  const std::string sessao = SessaoDe("Select clientes.chapa");
  if (como == "cancelar") {
    QTest::mouseClick(progresso->Cancelar(), Qt::LeftButton);
  } else if (como == "esc") {
    QTest::keyClick(progresso->Cancelar(), Qt::Key_Escape);
  } else {
    progresso->close();
  }
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 5000);
  QVERIFY(janela->isVisible());
  QVERIFY(!progresso->isVisible());
  QCOMPARE(Executando("SELECT SLEEP(120)"), 1);  // the lock was held all along
  QTRY_COMPARE(Executando("Select clientes.chapa"), 0);
  const std::vector<std::string> comandos = log.Comandos();
  QVERIFY(std::find(comandos.begin(), comandos.end(), "KILL QUERY " + sessao) != comandos.end());
  QCOMPARE(avisos_->Resumo(), QStringList{});
}

// Enter in the progress window (its Cancelar has the focus) stops nothing,
// and its text goes on counting the wait; once the server answers, the
// generation ends as ever.
void TesteJanela::EnterInTheProgressWindowStopsNothing() {
  EscreveLocais(Local("saida"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  auto trava = std::make_unique<Trava>();
  GeraEsperando(*janela);
  QTRY_VERIFY(janela->Progresso() != nullptr && janela->Progresso()->isVisible());
  JanelaProgresso* progresso = janela->Progresso();
  QTRY_COMPARE_WITH_TIMEOUT(progresso->Rotulo()->text(),
                            QStringLiteral("Aguardando o servidor: 1 s"), 10000);
  for (const Qt::Key tecla : {Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(progresso->Cancelar(), tecla);
    QTest::keyClick(progresso, tecla);
  }
  QTRY_COMPARE_WITH_TIMEOUT(progresso->Rotulo()->text(),
                            QStringLiteral("Aguardando o servidor: 2 s"), 10000);
  QVERIFY(janela->Gerando());
  QVERIFY(progresso->isVisible());
  QCOMPARE(Executando("Select clientes.chapa"), 1);

  trava.reset();
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 30000);
  QCOMPARE(avisos_->Textos().size(), 1);
  QVERIFY2(avisos_->Textos()[0].contains("gerado com sucesso"), qPrintable(avisos_->Textos()[0]));
  QCOMPARE(teste::LeArquivo(Local("saida.txt")), ArquivoDoze());
}

// Esc that reaches the window itself (its focus still there) while the
// progress window shows stops the generation as Cancelar does: the window
// stays open.
void TesteJanela::EscInTheWindowUnderTheProgressWindowOnlyCancels() {
  EscreveLocais(Local("saida"), "12");
  const auto janela = Abre();
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Trava trava;
  teste::LogGeral log;
  GeraEsperando(*janela);
  QTRY_VERIFY(janela->Progresso() != nullptr && janela->Progresso()->isVisible());
  const std::string sessao = SessaoDe("Select clientes.chapa");
  QTest::keyClick(Controle<CaixaArquivo>(*janela, "DirFinal"), Qt::Key_Escape);
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 5000);
  // Whatever the stop left queued has run.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QVERIFY(janela->isVisible());
  QVERIFY(!janela->Progresso()->isVisible());
  QTRY_COMPARE(Executando("Select clientes.chapa"), 0);
  const std::vector<std::string> comandos = log.Comandos();
  QVERIFY(std::find(comandos.begin(), comandos.end(), "KILL QUERY " + sessao) != comandos.end());
  QCOMPARE(avisos_->Resumo(), QStringList{});
}

void TesteJanela::AStopThatLastsKeepsWhatItShows_data() {
  QTest::addColumn<QString>("como");
  QTest::newRow("a close before the progress window") << "fecha antes";
  QTest::newRow("Cancelar") << "cancelar";
  QTest::newRow("a close with the progress window showing") << "fecha";
}

// A stop that lasts (the server takes the second connection and answers
// nothing for a while): after a close before the progress window showed, it
// does not show meanwhile; after Cancelar, or a close with it showing, it
// says "Cancelando a geração..." all along. Then the stop ends as ever: the
// window closed after a close, open after Cancelar.
void TesteJanela::AStopThatLastsKeepsWhatItShows() {
  QFETCH(QString, como);
  EscreveLocais(Local("saida"), "12");
  const auto janela = Abre();
  const bool antes = como == "fecha antes";
  // Long enough that the close surely comes first.
  if (antes) janela->DefineAtrasoProgresso(std::chrono::seconds(2));
  Controle<CaixaData>(*janela, "dtInicial")->DefineData(kDia);
  Controle<CaixaData>(*janela, "dtFinal")->DefineData(kDia);
  Trava trava;
  teste::LogGeral log;
  GeraEsperando(*janela);
  const std::string sessao = SessaoDe("Select clientes.chapa");
  if (antes) {
    QVERIFY(janela->Progresso() == nullptr);
  } else {
    QTRY_VERIFY(janela->Progresso() != nullptr && janela->Progresso()->isVisible());
  }
  {
    teste::ServidorPausado pausado;
    if (como == "cancelar") {
      QTest::mouseClick(janela->Progresso()->Cancelar(), Qt::LeftButton);
    } else {
      janela->close();
    }
    // Past the progress window's delay, and through several of its updates.
    for (int i = 0; i < 50; ++i) {
      QTest::qWait(50);
      if (antes) {
        QVERIFY(janela->Progresso() == nullptr || !janela->Progresso()->isVisible());
      } else {
        QCOMPARE(janela->Progresso()->Rotulo()->text(), QStringLiteral("Cancelando a geração..."));
      }
    }
    QVERIFY(janela->Gerando());  // still stopping
  }
  QTRY_VERIFY_WITH_TIMEOUT(!janela->Gerando(), 30000);
  QTRY_COMPARE(janela->isVisible(), como == "cancelar");
  QTRY_COMPARE(Executando("Select clientes.chapa"), 0);
  const std::vector<std::string> comandos = log.Comandos();
  QVERIFY(std::find(comandos.begin(), comandos.end(), "KILL QUERY " + sessao) != comandos.end());
  QCOMPARE(avisos_->Resumo(), QStringList{});
}

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The locale the window reads: pt_BR, unless the run names another.
  const QByteArray locale = qgetenv("XIMBRA_TESTE_LC_ALL");
  qputenv("LC_ALL", locale.isEmpty() ? QByteArray("pt_BR.UTF-8") : locale);
  Aplicacao aplicacao(argc, argv);
  // The windows the tests close must not stop the event loops of later ones.
  QApplication::setQuitOnLastWindowClosed(false);
  TesteJanela casos;
  return QTest::qExec(&casos, argc, argv);
}

#include "janela_test.moc"
