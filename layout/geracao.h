// The generate command in steps that never wait, for the window, whose one
// thread must keep answering: what GerarArquivo() does, in the same order,
// with the same messages and the same file, but the report query runs and
// its rows arrive through the dataset's steps (db/passo.h), and the lines are
// written in slices of a few milliseconds between the caller's events.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/passo.h"
#include "layout/gerador.h"
#include "platform/interrupcao.h"

namespace ximbra::layout {

class Geracao final {
 public:
  // The pedido's texts are copied; the rest must outlive the generation.
  // qPesquisa reads as the server sends (db::Leitura::kSequencial).
  Geracao(const Pedido& pedido, db::Consulta& qPesquisa, Dialogo& dialogo,
          const Separadores& separadores, Relogio& relogio,
          escrita::SistemaArquivos& sistema = escrita::SistemaArquivos::Padrao(),
          Acompanhamento* acompanhamento = nullptr);
  // A generation given up before its end leaves the target as it was and no
  // temporary file; a statement still on the server is left unread (the
  // dataset closes and gives up its client connection).
  ~Geracao();
  Geracao(const Geracao&) = delete;
  Geracao& operator=(const Geracao&) = delete;

  // The validations (their message and focus, then AbortoSilencioso), the
  // query's text, the file's lock (TravaAntes: a second generation of the
  // same file is refused here), then the first step of the query.
  db::Passo Inicia();
  // The next step, with the events the last one waited for. A Passo that
  // waits for kPrazo with prazoMs 0 ends a slice of lines: the caller lets
  // its own events through first. Throws what GerarArquivo() throws; the
  // generation is then over, as it is after a step that is Feito().
  db::Passo Continua(int eventos);

  // Once a step was Feito(): the message the command ends with (the no-rows
  // message, or MensagemSucesso()), for the caller to show, and the result
  // when a file was written.
  const std::string& Mensagem() const { return mensagem_; }
  const std::optional<Resultado>& Escrito() const { return escrito_; }

  // How long the lines of one slice may take (a few milliseconds unless
  // changed); a slice holds at least 256 lines. Tests shorten it.
  void DefineFatia(std::chrono::nanoseconds fatia) { fatia_ = fatia; }

 private:
  enum class Etapa { kConsultando, kEscrevendo, kTerminada };
  db::Passo Escreve(int eventos);
  db::Passo Termina(std::string mensagem);

  // Ctrl-C, a scheduler's stop, a desktop's "End Process" end the program as
  // during GerarArquivo(); first so that it goes last.
  std::optional<plataforma::Guarda> guarda_;
  const std::string arquivo_, codEmpres_, empresaId_;
  Pedido pedido_;
  db::Consulta& qPesquisa_;
  Dialogo& dialogo_;
  const Separadores separadores_;
  Relogio& relogio_;
  escrita::SistemaArquivos& sistema_;
  Acompanhamento* acompanhamento_;
  Etapa etapa_ = Etapa::kConsultando;
  std::chrono::nanoseconds fatia_;
  TravaLayout trava_;  // taken before the statement, until the writer has it
  std::unique_ptr<EscritorLayout> escritor_;
  std::string mensagem_;
  std::optional<Resultado> escrito_;
};

}  // namespace ximbra::layout
