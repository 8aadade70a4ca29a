// The progress line of a long generation, for a person at a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "layout/gerador.h"
#include "layout/progresso.h"

namespace ximbra::cli {

using layout::ComMilhar;

// When standard error is a terminal and the generation has run for about a
// second, one line there, redrawn a few times a second: how long the server
// has been working on the report, then also how many lines are written.
// Encerra() (or the destructor) clears it, so that what the program prints
// next starts on a clean line. Nothing at all when standard error is not a
// terminal: scripts read the same output as ever.
class LinhaDeProgresso final : public layout::Acompanhamento {
 public:
  explicit LinhaDeProgresso(std::string milhar);
  ~LinhaDeProgresso() override;
  LinhaDeProgresso(const LinhaDeProgresso&) = delete;
  LinhaDeProgresso& operator=(const LinhaDeProgresso&) = delete;

  void Consultando() override;
  void Gravando(std::uint64_t linhas) override;
  void Concluindo() override;

  // Stops redrawing and clears the line. Nothing after the first call.
  void Encerra();

 private:
  using Relogio = std::chrono::steady_clock;

  void Desenha();
  std::string Texto() const;

  const std::string milhar_;
  const Relogio::time_point inicio_ = Relogio::now();
  std::atomic<Relogio::rep> consulta_{0}, resposta_{0};  // since inicio_; 0: not yet
  std::atomic<std::uint64_t> linhas_{0};
  std::atomic<bool> concluindo_{false};

  std::mutex mutex_;
  std::condition_variable acorda_;
  bool parar_ = false;
  std::size_t largura_ = 0;  // of the line on the screen
  std::thread desenhista_;
};

}  // namespace ximbra::cli
