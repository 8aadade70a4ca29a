#include "platform/interrupcao.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ximbra::plataforma {
namespace {

std::string Le(const std::string& caminho) {
  std::ifstream arquivo(caminho, std::ios::binary);
  std::ostringstream texto;
  texto << arquivo.rdbuf();
  return texto.str();
}

// What a child (fork) that runs corpo did: its status (waitpid) and what it
// wrote to its standard error.
struct Filho {
  int status = 0;
  std::string dito;
};

Filho NoFilho(const std::function<void()>& corpo) {
  int erro[2];
  if (::pipe(erro) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t filho = ::fork();
  if (filho == 0) {
    ::dup2(erro[1], STDERR_FILENO);
    corpo();
    ::_exit(0);
  }
  ::close(erro[1]);
  Filho visto;
  char bloco[256];
  for (ssize_t n; (n = ::read(erro[0], bloco, sizeof bloco)) > 0;) {
    visto.dito.append(bloco, static_cast<std::size_t>(n));
  }
  ::close(erro[0]);
  ::waitpid(filho, &visto.status, 0);
  return visto;
}

// A signal that comes while the new file is put in place waits for that step.
// When the step did it, there is nothing to undo and nothing to say: the
// signal only ends the program. When it did not, the temporary file goes.
TEST(InterrupcaoTest, ASignalDuringTheStepThatPutsTheFileInPlaceWaitsForIt) {
  for (const bool noLugar : {true, false}) {
    char modelo[] = "/tmp/ximbra-interrupcao-XXXXXX";
    ASSERT_NE(::mkdtemp(modelo), nullptr);
    const std::string pasta = modelo, alvo = pasta + "/alvo.txt", temporario = pasta + "/.alvo";
    std::ofstream(alvo) << "anterior";
    std::ofstream(temporario) << "novo";
    const auto [status, dito] = NoFilho([&] {
      Guarda guarda("interrompida\n");
      Registra(temporario);
      Adiamento adiamento;
      ::kill(::getpid(), SIGTERM);
      if (noLugar && ::rename(temporario.c_str(), alvo.c_str()) == 0) adiamento.Feito();
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << noLugar << " " << status;
    EXPECT_EQ(dito, noLugar ? "" : "interrompida\n");
    EXPECT_EQ(Le(alvo), noLugar ? "novo" : "anterior");
    EXPECT_FALSE(std::filesystem::exists(temporario));
    std::filesystem::remove_all(pasta);
  }
}

// What an interruption would leave running elsewhere is stopped first: the
// action runs before the message, and one that never ends delays the end of
// the program by its limit only.
TEST(InterrupcaoTest, AnInterruptionRunsTheActionFirstAndWaitsForItAtMostItsLimit) {
  for (const bool acaba : {true, false}) {
    SCOPED_TRACE(acaba ? "an action that ends" : "an action that never ends");
    const auto inicio = std::chrono::steady_clock::now();
    const auto [status, dito] = NoFilho([acaba] {
      AoInterromper acao(
          [acaba] {
            while (!acaba) ::pause();
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "parado\n", 7);
          },
          500);
      Guarda guarda("interrompida\n");
      ::kill(::getpid(), SIGTERM);
      for (;;) ::pause();
    });
    const auto passados = std::chrono::steady_clock::now() - inicio;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(dito, acaba ? "parado\ninterrompida\n" : "interrompida\n");
    if (!acaba) {
      EXPECT_GE(passados, std::chrono::milliseconds(500));
      EXPECT_LT(passados, std::chrono::seconds(3));
    }
  }
}

// A limit that runs out undoes what an interruption undoes, action first,
// and ends the program with its status and message; before a generation
// (connecting) too. Once the new content is in place, also after the
// generation's Guarda is gone, it does nothing and the run goes on.
TEST(InterrupcaoTest, ALimitThatRunsOutEndsTheRunAsAnInterruptionDoes) {
  enum class Onde { kAntes, kEscrevendo, kNoLugar };
  for (const Onde onde : {Onde::kAntes, Onde::kEscrevendo, Onde::kNoLugar}) {
    SCOPED_TRACE(static_cast<int>(onde));
    char modelo[] = "/tmp/ximbra-interrupcao-XXXXXX";
    ASSERT_NE(::mkdtemp(modelo), nullptr);
    const std::string pasta = modelo, alvo = pasta + "/alvo.txt", temporario = pasta + "/.alvo";
    std::ofstream(alvo) << "anterior";
    if (onde != Onde::kAntes) std::ofstream(temporario) << "novo";
    const auto [status, dito] = NoFilho([&] {
      AoInterromper acao(
          [] { [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "parado\n", 7); }, 500);
      Limite limite(1, "passou\n", 2);
      if (onde == Onde::kAntes) {
        for (;;) ::pause();
      }
      {
        Guarda guarda("interrompida\n");
        Registra(temporario);
        if (onde == Onde::kEscrevendo) {
          for (;;) ::pause();
        }
        Adiamento adiamento;
        if (::rename(temporario.c_str(), alvo.c_str()) == 0) adiamento.Feito();
        Esquece();
      }
      std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    const int esperado = onde == Onde::kNoLugar ? 0 : 2;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == esperado) << status;
    EXPECT_EQ(dito, onde == Onde::kNoLugar ? "" : "parado\npassou\n");
    EXPECT_EQ(Le(alvo), onde == Onde::kNoLugar ? "novo" : "anterior");
    EXPECT_FALSE(std::filesystem::exists(temporario));
    std::filesystem::remove_all(pasta);
  }
}

}  // namespace
}  // namespace ximbra::plataforma
