#include "ui/UGeraLayOut.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <cstdint>
#include <optional>

#include "layout/conexao.h"
#include "layout/regional.h"
#include "platform/plataforma.h"
#include "ui/avisos.h"
#include "ui/caixa_arquivo.h"
#include "ui/caixa_data.h"
#include "ui/combo_busca.h"
#include "ui/desenhos.h"
#include "ui/moldura.h"
#include "ui/progresso_janela.h"
#include "util/erros.h"
#include "util/texto.h"

namespace ximbra::ui {
namespace {

constexpr const char* kCampoChave = "empresa_id";
constexpr const char* kCampoNome = "nome";

// Below the closed-dataset error of the code box after a start-up without the
// server.
constexpr const char* kSemServidor =
    "O servidor não está conectado: ao gerar o arquivo, o programa conecta de novo.";

layout::Data DataDe(const CaixaData& caixa) {
  const QDate data = caixa.Data();
  if (data.isNull()) return {};  // the date zero
  return {data.year(), data.month(), data.day()};
}

QFont FonteDaJanela() {
  // The nearest sans faces first; DejaVu Sans is what a bare Debian has.
  QFont fonte;
  fonte.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                     QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                     QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                     QStringLiteral("DejaVu Sans")});
  fonte.setStyleHint(QFont::SansSerif);
  fonte.setPixelSize(11);
  return fonte;
}

// A group box whose caption sits on its frame line, so that the controls
// placed below the caption clear the frame.
QGroupBox* GrupoComTitulo(const QString& titulo, QWidget* pai) {
  auto* grupo = new QGroupBox(titulo, pai);
  grupo->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 1px; }"));
  return grupo;
}

}  // namespace

TFZunde::TFZunde(QWidget* parent, std::string pastaConfiguracao)
    : QWidget(parent, FlagsDaMoldura()), pasta_(std::move(pastaConfiguracao)) {
  setObjectName(QStringLiteral("FZunde"));
  // A tool window does not end the application by itself; this one is the
  // main window.
  setAttribute(Qt::WA_QuitOnClose);
  setWindowTitle(QStringLiteral("Layout Varzelina Acucar e Alcool  1.1"));
  setFont(FonteDaJanela());
  setFixedSize(461, 93);
  if (const QScreen* tela = QGuiApplication::primaryScreen()) {
    move(tela->availableGeometry().center() - rect().center());
  }
  // The tool-window frame, on a window the taskbar and Alt+Tab know. Once
  // the size is set: the native window is made here with it.
  AjustaMoldura(*this);

  for (const std::string& linha : layout::LinhasEmpresas()) QEmpresas.AdicionaLinha(linha);
  Conexao.DefineGanchoEspera(&cursor_);
  GeracaoEmCurso::Janela& chamadas = *this;
  emCurso_ = std::make_unique<GeracaoEmCurso>(
      *this, chamadas, GeracaoEmCurso::Banco{Conexao, QEmpresas, QPesquisa, QEmpresaID},
      separadores_);

  CriaControles();
  LeSeparadores();
  dtInicial->DefineData(QDate::currentDate());
  dtFinal->DefineData(QDate::currentDate());

  try {
    FormCreate();
  } catch (...) {
    TrataErroDeConexao(std::current_exception());
  }
  ConfereArea(*this);
}

TFZunde::~TFZunde() {
  // A generation still under way is given up first.
  emCurso_.reset();
  // The controls use the datasets: they go first.
  delete Panel1;
  Conexao.DefineGanchoEspera(nullptr);
}

void TFZunde::CriaControles() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setGeometry(rect());

  Label15 = new QLabel(QStringLiteral("Destino do Arquivo"), Panel1);
  Label15->setObjectName(QStringLiteral("Label15"));
  Label15->move(5, 5);
  Label15->adjustSize();

  DirFinal = new CaixaArquivo(Panel1);
  DirFinal->setObjectName(QStringLiteral("DirFinal"));
  DirFinal->setGeometry(6, 20, 335, 21);

  GBEmpresa = GrupoComTitulo(QStringLiteral("Empresa"), Panel1);
  GBEmpresa->setObjectName(QStringLiteral("GBEmpresa"));
  GBEmpresa->setGeometry(5, 46, 336, 44);

  edCodEmpres = new QLineEdit(GBEmpresa);
  edCodEmpres->setObjectName(QStringLiteral("edCodEmpres"));
  edCodEmpres->setGeometry(8, 16, 60, 21);
  // Composed characters (dead keys) arrive through the input method, which
  // the key filter never sees: digits only means no input method.
  edCodEmpres->setAttribute(Qt::WA_InputMethodEnabled, false);

  lkEmpresa = new ComboBusca(QEmpresas, QEmpresaID, kCampoChave, kCampoNome, GBEmpresa);
  lkEmpresa->setObjectName(QStringLiteral("lkEmpresa"));
  lkEmpresa->setGeometry(70, 16, 236, 21);

  sbListarFunc = new QToolButton(GBEmpresa);
  sbListarFunc->setObjectName(QStringLiteral("sbListarFunc"));
  sbListarFunc->setGeometry(308, 15, 23, 22);
  sbListarFunc->setIcon(IconeGerar());
  sbListarFunc->setIconSize(QSize(16, 16));
  sbListarFunc->setToolButtonStyle(Qt::ToolButtonIconOnly);
  sbListarFunc->setFocusPolicy(Qt::NoFocus);
  sbListarFunc->setToolTip(QStringLiteral("Gerar o arquivo (Alt+G)"));
  sbListarFunc->setAccessibleName(QStringLiteral("Gerar o arquivo"));
  DirFinal->BotaoProcura()->setText(QStringLiteral("Escolher o arquivo"));
  DirFinal->BotaoProcura()->setToolTip(QStringLiteral("Escolher o arquivo (Alt+Seta para baixo)"));

  GBPeriodo = GrupoComTitulo(QStringLiteral("Período"), Panel1);
  GBPeriodo->setObjectName(QStringLiteral("GBPeriodo"));
  GBPeriodo->setGeometry(344, 2, 113, 88);

  Label1 = new QLabel(QStringLiteral("Data Inicial"), GBPeriodo);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(8, 13);
  Label1->adjustSize();

  dtInicial = new CaixaData(GBPeriodo);
  dtInicial->setObjectName(QStringLiteral("dtInicial"));
  dtInicial->setGeometry(8, 26, 100, 21);

  Label2 = new QLabel(QStringLiteral("Data Final"), GBPeriodo);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->move(8, 48);
  Label2->adjustSize();

  dtFinal = new CaixaData(GBPeriodo);
  dtFinal->setObjectName(QStringLiteral("dtFinal"));
  dtFinal->setGeometry(8, 61, 100, 21);

  // Below a widget with a style sheet the window's font no longer reaches
  // the children by itself.
  for (QGroupBox* grupo : {GBEmpresa, GBPeriodo}) {
    grupo->setFont(font());
    for (QWidget* filho : grupo->findChildren<QWidget*>()) filho->setFont(font());
  }

  setTabOrder(DirFinal, edCodEmpres);
  setTabOrder(edCodEmpres, lkEmpresa);
  setTabOrder(lkEmpresa, dtInicial);
  setTabOrder(dtInicial, dtFinal);
  DirFinal->setFocus();

  // Key preview: the window sees every key of its controls first.
  for (QWidget* controle : {static_cast<QWidget*>(DirFinal), static_cast<QWidget*>(edCodEmpres),
                            static_cast<QWidget*>(lkEmpresa), static_cast<QWidget*>(dtInicial),
                            static_cast<QWidget*>(dtFinal)}) {
    controle->installEventFilter(this);
  }

  connect(edCodEmpres, &QLineEdit::textChanged, this,
          [this] { Protege([this] { edCodEmpresChange(); }); });
  connect(sbListarFunc, &QToolButton::clicked, this, [this] {
    // Input is dropped while a generation runs; this holds all the same.
    if (!Gerando()) Protege([this] { sbListarFuncClick(); });
  });
}

void TFZunde::FormCreate() {
  if (pasta_.empty()) pasta_ = plataforma::PastaExecutavel();
  config::ValoresConexao valores;
  try {
    valores = config::LeConexao(pasta_ + config::kArquivoConexao);
  } catch (...) {
    emCurso_->FaltaReler();
    throw;
  }
  layout::DefineConexao(valores, Conexao);
  emCurso_->FaltaRecuperar(true);
  Conexao.Conecta();
  QEmpresas.Abre();
  QEmpresaID.Abre();
  emCurso_->FaltaRecuperar(false);

  const config::ValoresLocais locais = config::LeLocais(pasta_ + config::kArquivoLocal);
  DirFinal->setText(QString::fromStdString(locais.arquivo));
  // From here on the boxes hold the remembered values, even when the code
  // turns out not to be a number.
  locaisLidos_ = true;
  edCodEmpres->setText(QString::fromStdString(locais.codEmpres));
}

bool TFZunde::eventFilter(QObject* objeto, QEvent* evento) {
  if (evento->type() != QEvent::KeyPress) return QWidget::eventFilter(objeto, evento);
  const auto& tecla = *static_cast<QKeyEvent*>(evento);
  // Alt+G generates wherever the focus is; with the company list or the
  // calendar open it does nothing.
  if (tecla.key() == Qt::Key_G && (tecla.modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
    if (QApplication::activePopupWidget() == nullptr && !Gerando()) {
      Protege([this] { sbListarFuncClick(); });
    }
    return true;
  }
  Protege([&] { FormKeyDown(tecla); });
  // A character the code box does not take is dropped here.
  return objeto == edCodEmpres && !edCodEmpresKeyPress(tecla);
}

void TFZunde::FormKeyDown(const QKeyEvent& tecla) {
  switch (tecla.key()) {
    case Qt::Key_Escape:
      close();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      focusNextChild();
      break;
    default:
      break;
  }
}

bool TFZunde::edCodEmpresKeyPress(const QKeyEvent& tecla) {
  // The box's own commands, as its context menu has them (Ctrl+A, Ctrl+C,
  // Ctrl+V, Ctrl+X, Ctrl+Z, Ctrl+Y): keys, not characters. A pasted text goes
  // in as it is.
  for (const QKeySequence::StandardKey comando :
       {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut,
        QKeySequence::Undo, QKeySequence::Redo}) {
    if (tecla.matches(comando)) return true;
  }
  const QString texto = tecla.text();
  // Keys that type no character (arrows, Delete, Tab) are not looked at.
  if (texto.isEmpty()) return true;
  const char16_t c = texto.at(0).unicode();
  if (c == u'\t' || c == 0x7F) return true;
  return (c >= u'0' && c <= u'9') || c == u'\b' || c == u'\r';
}

void TFZunde::edCodEmpresChange() {
  const std::string texto = edCodEmpres->text().toStdString();
  if (Apara(texto).empty()) return;
  if (!QEmpresaID.Aberta()) {
    // The start-up stopped before the code table opened: the data layer's
    // error once, with what to do, rather than once per digit.
    if (fechadaAvisada_) return;
    fechadaAvisada_ = true;
    TrataErro(std::make_exception_ptr(Erro(kDataSetFechado)), kSemServidor);
    return;
  }
  QEmpresaID.Adiciona();
  QEmpresaID.DefineCodEmpres(TextoParaInteiro(texto));
  QEmpresaID.Grava();
}

void TFZunde::sbListarFuncClick() {
  // The button takes no focus, so a date box being typed in is never left:
  // its text is checked here as leaving it would check it, rather than
  // generating for a date the box does not show.
  dtInicial->ConfereTexto();
  dtFinal->ConfereTexto();
  const std::string arquivo = DirFinal->text().toStdString();
  const std::string codigo = edCodEmpres->text().toStdString();
  // The blank boxes first, as ever: they need no server.
  layout::VerificaCaixas({arquivo, codigo, {}, {}, {}}, *this);
  emCurso_->Comeca(pasta_ + config::kArquivoConexao);
}

void TFZunde::TrataErroDeConexao(std::exception_ptr erro) noexcept {
  std::string complemento;
  try {
    try {
      std::rethrow_exception(erro);
    } catch (const ErroBanco&) {
      if (!pasta_.empty()) complemento = config::ComplementoSemConexao(pasta_);
    } catch (...) {
    }
  } catch (...) {
  }
  TrataErro(erro, complemento);
}

layout::Pedido TFZunde::PedidoDasCaixas() {
  const std::string arquivo = DirFinal->text().toStdString();
  const std::string codigo = edCodEmpres->text().toStdString();
  // The company the combo shows: a code the list does not have leaves it
  // blank, and then there is none to generate for.
  const std::string empresa = !lkEmpresa->EmBranco() && QEmpresas.Aberta() && !QEmpresas.Fim()
                                  ? std::string(QEmpresas.ComoTexto(kCampoChave))
                                  : std::string();
  pedida_ = {empresa,
             empresa.empty() ? std::string() : std::string(QEmpresas.ComoTexto(kCampoNome)),
             dtInicial->text(),
             dtFinal->text(),
             arquivo,
             codigo};
  return {pedida_.caixaArquivo, pedida_.codEmpres, pedida_.empresaId, DataDe(*dtInicial),
          DataDe(*dtFinal)};
}

void TFZunde::Reconectada() {
  fechadaAvisada_ = false;
  // As a change of the code box would have done at start-up: the code is
  // looked up, and the combo shows its company or goes blank.
  edCodEmpresChange();
}

QString TFZunde::TextoDoSucesso(const std::string& mensagem) const {
  // The message's two lines stay first and as they are; the boxes may have
  // changed since, or the combo shown another company than the one sent.
  QString texto = QString::fromStdString(mensagem) + QStringLiteral("\rEmpresa ") +
                  QString::fromStdString(pedida_.empresaId) + QStringLiteral(" - ") +
                  TextoDoBanco(pedida_.nome) + QStringLiteral(", de ") + pedida_.inicio +
                  QStringLiteral(" a ") + pedida_.fim + u'.';
  // A name without a folder is written in the program's working folder,
  // which the clerk does not know.
  const QString nome = QString::fromStdString(layout::NomeFinal(pedida_.caixaArquivo));
  if (!QFileInfo(nome).fileName().isEmpty() && QFileInfo(nome).fileName() == nome) {
    texto += QStringLiteral("\rGravado em ") +
             QDir::toNativeSeparators(QFileInfo(nome).absoluteFilePath()) + u'.';
  }
  return texto;
}

void TFZunde::closeEvent(QCloseEvent* evento) {
  if (Gerando()) {
    // The window closes once the generation has stopped.
    evento->ignore();
    Protege([this] { emCurso_->Cancela(true); });
    return;
  }
  Protege([this] { FormClose(); });
  evento->accept();
}

void TFZunde::FormClose() {
  // A settings file that cannot be written is reported, and the window still
  // closes and lets go of the database.
  Protege([this] { SalvarDCINI(); });
  Conexao.Desconecta();
  QEmpresas.Fecha();
  QEmpresaID.Fecha();
  QPesquisa.Fecha();
}

void TFZunde::SalvarDCINI() {
  const std::string arquivo = DirFinal->text().toStdString();
  const std::string codigo = edCodEmpres->text().toStdString();
  if (locaisLidos_) {
    config::GravaLocais(pasta_ + config::kArquivoLocal, {arquivo, codigo});
    return;
  }
  // After a start-up that stopped before reading them, the boxes started
  // empty: what the clerk put in a box since is written, and the key of a
  // box left empty keeps its remembered value. Nothing typed: the file stays
  // as it is.
  const auto alterado = [](const std::string& texto) {
    return texto.empty() ? std::nullopt : std::optional<std::string>(texto);
  };
  if (arquivo.empty() && codigo.empty()) return;
  config::GravaLocaisAlterados(pasta_ + config::kArquivoLocal, alterado(arquivo), alterado(codigo));
}

void TFZunde::changeEvent(QEvent* evento) {
  QWidget::changeEvent(evento);
  if (evento->type() == QEvent::LocaleChange) Protege([this] { LeSeparadores(); });
}

void TFZunde::LeSeparadores() {
  separadores_ = layout::SeparadoresDoSistema();
  const QString separador = QString::fromStdString(separadores_.data);
  dtInicial->DefineSeparador(separador);
  dtFinal->DefineSeparador(separador);
}

void TFZunde::Fecha() { close(); }

void TFZunde::Mensagem(const std::string& texto) { MostraMensagem(QString::fromStdString(texto)); }

void TFZunde::Foco(layout::Caixa caixa) {
  (caixa == layout::Caixa::kArquivo ? static_cast<QWidget*>(DirFinal)
                                    : static_cast<QWidget*>(edCodEmpres))
      ->setFocus(Qt::OtherFocusReason);
}

}  // namespace ximbra::ui
