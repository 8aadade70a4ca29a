// A generation under way in the window, driven from the event loop.
#include "ui/geracao_em_curso.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

#include "layout/conexao.h"
#include "settings/configuracao.h"
#include "ui/aplicacao.h"
#include "ui/avisos.h"
#include "ui/moldura.h"
#include "ui/progresso_janela.h"
#include "writer/sistema_arquivos.h"

namespace ximbra::ui {

GeracaoEmCurso::GeracaoEmCurso(QWidget& janela, Janela& chamadas, Banco banco,
                               const layout::Separadores& separadores)
    : janela_(janela), chamadas_(chamadas), banco_(banco), separadores_(separadores) {
  connect(&relogioProgresso_, &QTimer::timeout, this,
          [this] { Protege([this] { MostraProgresso(); }); });
}

GeracaoEmCurso::~GeracaoEmCurso() {
  condutor_.Para();
  TerminaEspera();
  relogioProgresso_.stop();
}

void GeracaoEmCurso::Comeca(const std::string& arquivoConexao) {
  progresso_ = std::make_unique<ProgressoGeracao>();
  if (releConexao_) {
    // The same error as at start-up while the file stays as it was.
    layout::DefineConexao(config::LeConexao(arquivoConexao), banco_.conexao);
    releConexao_ = false;
    recuperar_ = true;
  }
  if (recuperar_) {
    Recupera();
    return;
  }
  Gera();
}

void GeracaoEmCurso::Recupera() {
  // The company list's opening connects in steps; the window stays alive.
  db::Passo passo;
  try {
    passo = banco_.empresas.IniciaAbre();
  } catch (...) {
    chamadas_.TrataErroDeConexao(std::current_exception());
    return;
  }
  recuperando_ = true;
  ComecaEspera();
  condutor_.Segue(
      passo, [this](int eventos) { return banco_.empresas.Continua(eventos); },
      [this](std::exception_ptr erro) { RecuperacaoTerminou(erro); });
}

void GeracaoEmCurso::RecuperacaoTerminou(std::exception_ptr erro) {
  recuperando_ = false;
  if (erro) {
    TerminaEspera();
    chamadas_.TrataErroDeConexao(erro);
    return;
  }
  Protege([this] {
    banco_.codigos.Abre();
    recuperar_ = false;
    try {
      chamadas_.Reconectada();
    } catch (...) {
      TerminaEspera();
      throw;
    }
    Gera();
  });
}

void GeracaoEmCurso::Gera() {
  const layout::Pedido pedido = chamadas_.PedidoDasCaixas();
  layout::Dialogo& dialogo = *this;
  auto geracao =
      std::make_unique<layout::Geracao>(pedido, banco_.pesquisa, dialogo, separadores_, relogio_,
                                        escrita::SistemaArquivos::Padrao(), progresso_.get());
  // The validations' boxes come from here, before the wait begins (or after
  // it ended, when a recovery came first).
  db::Passo passo;
  try {
    passo = geracao->Inicia();
  } catch (...) {
    TerminaEspera();
    throw;
  }
  geracao_ = std::move(geracao);
  ComecaEspera();
  condutor_.Segue(
      passo, [this](int eventos) { return geracao_->Continua(eventos); },
      [this](std::exception_ptr erro) { GeracaoTerminou(erro); });
}

void GeracaoEmCurso::GeracaoTerminou(std::exception_ptr erro) {
  const std::string mensagem = erro ? std::string() : geracao_->Mensagem();
  const bool escrito = !erro && geracao_->Escrito().has_value();
  geracao_.reset();
  TerminaEspera();
  if (erro) {
    TrataErro(erro);
  } else if (escrito) {
    Protege([&] { MostraMensagem(chamadas_.TextoDoSucesso(mensagem)); });
  } else {
    Protege([&] { Mensagem(mensagem); });
  }
}

void GeracaoEmCurso::Cancela(bool fechar) {
  if (cancelamento_) {  // already stopping: a close still closes at the end
    fecharAoCancelar_ = fecharAoCancelar_ || fechar;
    return;
  }
  if (!geracao_ && !recuperando_) return;
  fecharAoCancelar_ = fechar;
  if (janelaProgresso_ != nullptr && janelaProgresso_->isVisible()) {
    janelaProgresso_->Cancelando();
  } else {
    relogioProgresso_.stop();  // no progress window for a stop
  }
  condutor_.Para();
  // The report's statement, or in a recovery the company list's.
  const db::Consulta& consulta = recuperando_ ? banco_.empresas : banco_.pesquisa;
  const bool noServidor = consulta.NoServidor();
  const unsigned long sessao = noServidor ? banco_.conexao.IdSessao() : 0;
  if (recuperando_) {
    recuperando_ = false;
    banco_.empresas.Fecha();
  } else {
    // The temporary file goes, the target stays as it was; the statement's
    // connection is given up.
    geracao_.reset();
  }
  if (!noServidor) {
    CancelamentoTerminou(nullptr);
    return;
  }
  // The server would go on with the statement (waiting for a lock, say) for
  // a client that is gone: a second connection stops it.
  cancelamento_ = std::make_unique<db::Cancelamento>(banco_.conexao, sessao);
  db::Passo passo;
  try {
    passo = cancelamento_->Inicia();
  } catch (...) {
    CancelamentoTerminou(std::current_exception());
    return;
  }
  condutor_.Segue(
      passo, [this](int eventos) { return cancelamento_->Continua(eventos); },
      [this](std::exception_ptr erro) { CancelamentoTerminou(erro); });
}

void GeracaoEmCurso::CancelamentoTerminou(std::exception_ptr erro) {
  cancelamento_.reset();
  if (!fecharAoCancelar_) {
    // Cancelar: the window stays, ready for the next generate.
    TerminaEspera();
    if (erro) TrataErro(erro);
    return;
  }
  if (erro) {
    TerminaEspera();
    TrataErro(erro);
  }
  // Now the close goes on as any other; from the event loop, because this
  // may run inside the close that started the cancel, where Qt takes no
  // second close. Input stays dropped until then.
  QMetaObject::invokeMethod(
      this,
      [this] {
        TerminaEspera();
        chamadas_.Fecha();
      },
      Qt::QueuedConnection);
}

void GeracaoEmCurso::ComecaEspera() {
  if (esperando_) return;
  esperando_ = true;
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  qApp->installEventFilter(this);
  relogioProgresso_.setSingleShot(true);
  relogioProgresso_.start(atrasoProgresso_);
}

void GeracaoEmCurso::TerminaEspera() {
  if (!esperando_) return;
  esperando_ = false;
  relogioProgresso_.stop();
  if (janelaProgresso_) janelaProgresso_->hide();
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

void GeracaoEmCurso::MostraProgresso() {
  if (!esperando_ || !progresso_) return;
  if (!janelaProgresso_) {
    janelaProgresso_ =
        new JanelaProgresso(&janela_, [this] { Protege([this] { Cancela(false); }); });
  }
  const bool primeira = !janelaProgresso_->isVisible();
  if (primeira) janelaProgresso_->Reinicia();
  janelaProgresso_->DefineTexto(QString::fromStdString(progresso_->Texto(separadores_.milhar)));
  if (primeira) {
    PosicionaProgresso(*janelaProgresso_, janela_);
    janelaProgresso_->show();
    janelaProgresso_->activateWindow();
    // The window still works, and its Cancelar may be pressed.
    QApplication::changeOverrideCursor(QCursor(Qt::BusyCursor));
    relogioProgresso_.setSingleShot(false);
    relogioProgresso_.start(250);
  }
}

bool GeracaoEmCurso::eventFilter(QObject* objeto, QEvent* evento) {
  if (!esperando_) return QObject::eventFilter(objeto, evento);
  // The progress window takes its own input; the window takes none.
  if (DoProgresso(objeto)) return false;
  return FiltraDuranteGeracao(evento);
}

bool GeracaoEmCurso::DoProgresso(QObject* objeto) const {
  if (janelaProgresso_ == nullptr || !janelaProgresso_->isVisible()) return false;
  if (objeto == static_cast<QObject*>(janelaProgresso_->windowHandle())) return true;
  const auto* widget = qobject_cast<const QWidget*>(objeto);
  return widget != nullptr && widget->window() == janelaProgresso_;
}

bool GeracaoEmCurso::FiltraDuranteGeracao(QEvent* evento) {
  switch (evento->type()) {
    case QEvent::KeyPress:
      // Esc stops the generation: with the progress window showing, as its
      // Cancelar does; before, by closing the window.
      if (static_cast<QKeyEvent*>(evento)->key() == Qt::Key_Escape) {
        if (janelaProgresso_ != nullptr && janelaProgresso_->isVisible()) {
          Protege([this] { Cancela(false); });
        } else {
          Protege([this] { chamadas_.Fecha(); });
        }
      }
      return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

void GeracaoEmCurso::Mensagem(const std::string& texto) {
  TerminaEspera();
  chamadas_.Mensagem(texto);
}

void GeracaoEmCurso::Foco(layout::Caixa caixa) { chamadas_.Foco(caixa); }

}  // namespace ximbra::ui
