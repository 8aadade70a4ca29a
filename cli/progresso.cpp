#include "cli/progresso.h"

#include <cstdio>

#include "platform/terminal.h"

namespace ximbra::cli {
namespace {

using namespace std::chrono_literals;

constexpr auto kAntesDeMostrar = 1s;
constexpr auto kIntervalo = 250ms;

void Escreve(const std::string& texto) {
  std::fwrite(texto.data(), 1, texto.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

LinhaDeProgresso::LinhaDeProgresso(std::string milhar) : milhar_(std::move(milhar)) {
  if (plataforma::EhTerminal(plataforma::Fluxo::kErro))
    desenhista_ = std::thread([this] { Desenha(); });
}

LinhaDeProgresso::~LinhaDeProgresso() { Encerra(); }

void LinhaDeProgresso::Consultando() {
  consulta_ = (Relogio::now() - inicio_).count();
  resposta_ = 0;
}

void LinhaDeProgresso::Gravando(std::uint64_t linhas) {
  // Only the first call after Consultando() fixes the answer time; later ones just update the
  // count.
  if (resposta_ == 0) resposta_ = (Relogio::now() - inicio_).count();
  linhas_ = linhas;
}

void LinhaDeProgresso::Concluindo() { concluindo_ = true; }

void LinhaDeProgresso::Encerra() {
  {
    std::lock_guard trava(mutex_);
    if (!desenhista_.joinable()) return;
    parar_ = true;
  }
  acorda_.notify_all();
  desenhista_.join();
  if (largura_ > 0) {
    // Built in place rather than as "\r" + blanks + "\r": GCC 12's Release
    // build warns about that concatenation (-Wrestrict, a false positive of
    // its inlined string copy), and a first build should print no warning.
    std::string linha(largura_ + 2, ' ');
    linha.front() = linha.back() = '\r';
    Escreve(linha);
  }
}

std::string LinhaDeProgresso::Texto() const {
  const auto segundos = [](Relogio::rep de, Relogio::rep ate) {
    return std::chrono::duration_cast<std::chrono::seconds>(Relogio::duration(ate - de)).count();
  };
  const Relogio::rep resposta = resposta_;
  if (resposta == 0) {
    return layout::TextoProgresso(false, segundos(consulta_, (Relogio::now() - inicio_).count()), 0,
                                  false, milhar_);
  }
  return layout::TextoProgresso(true, segundos(consulta_, resposta), linhas_, concluindo_, milhar_);
}

void LinhaDeProgresso::Desenha() {
  std::unique_lock trava(mutex_);
  if (acorda_.wait_for(trava, kAntesDeMostrar, [this] { return parar_; })) return;
  while (!parar_) {
    const std::string texto = Texto();
    std::string linha = "\r" + texto;
    // Spaces over what is left of a longer line before.
    if (texto.size() < largura_) linha.append(largura_ - texto.size(), ' ');
    // Keeps the widest text drawn, so that Encerra() blanks enough columns.
    largura_ = std::max(largura_, texto.size());
    Escreve(linha);
    acorda_.wait_for(trava, kIntervalo, [this] { return parar_; });
  }
}

}  // namespace ximbra::cli
