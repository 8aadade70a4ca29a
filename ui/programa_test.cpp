// The program Ximbra itself, as a process: what it does before the window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/suporte.h"

namespace ximbra::ui {
namespace {

// Where the process's descriptor points, as /proc shows it; empty when it
// has none by that number.
std::string Aponta(pid_t pid, int fd) {
  std::error_code erro;
  const auto alvo = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), erro);
  return erro ? std::string() : alvo.string();
}

// Started with its standard descriptors closed (a desktop entry or a
// scheduler may start it so), the window holds each with /dev/null from its
// first step on, so that nothing it opens (the event loop's, the
// connection's socket) takes their numbers. Its start stops at a settings
// value before any connection, and it waits with its error box.
TEST(XimbraTest, StartedWithItsStandardDescriptorsClosedHoldsThemWithDevNull) {
  teste::PastaTemporaria pasta;
  const std::string programa = pasta.Caminho("Ximbra");
  std::filesystem::copy_file(XIMBRA_JANELA, programa);
  teste::EscreveArquivo(pasta.Caminho("sistema_tovik.ini"), "[ip]\ntls=banana\n");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    ::execl(programa.c_str(), programa.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until all three are /dev/null, or the program has gone, 60 s at most.
  std::string visto;
  bool terminou = false;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    visto = Aponta(pid, 0) + " | " + Aponta(pid, 1) + " | " + Aponta(pid, 2);
    if (visto == "/dev/null | /dev/null | /dev/null") break;
    int status = 0;
    terminou = ::waitpid(pid, &status, WNOHANG) == pid;
    if (terminou || std::chrono::steady_clock::now() > limite) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!terminou) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_FALSE(terminou) << "the program ended";
  EXPECT_EQ(visto, "/dev/null | /dev/null | /dev/null");
}

}  // namespace
}  // namespace ximbra::ui
