// Runs a program of the build as a separate process, for the command-line
// tests: its exit status and everything it wrote.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ximbra::teste {

struct Saida {
  int status = -1;
  std::string out, err;
};

inline std::string LeTudo(int fd) {
  std::string texto;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    texto.append(buf, static_cast<std::size_t>(n));
  return texto;
}

// A pseudo-terminal: what a program writes to the terminal side is read from
// the other.
struct Terminal {
  Terminal() {
    mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (mestre < 0 || ::grantpt(mestre) != 0 || ::unlockpt(mestre) != 0)
      throw std::runtime_error("posix_openpt");
    nome = ::ptsname(mestre);
  }
  ~Terminal() { ::close(mestre); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  int mestre;
  std::string nome;
};

// Runs programa with args, the environment plus ambiente, entrada on stdin;
// with terminal, standard error is that terminal (its output lands in err).
inline Saida Roda(const std::string& programa, std::vector<std::string> args,
                  std::vector<std::string> ambiente = {"LC_ALL=C"}, const std::string& entrada = "",
                  const Terminal* terminal = nullptr) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (terminal) {
      const int fd = ::open(terminal->nome.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 2);
      ::close(fd);
    } else {
      ::dup2(err[1], 2);
    }
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    for (auto& a : ambiente) ::putenv(a.data());
    std::vector<char*> argv{const_cast<char*>(programa.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(programa.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!entrada.empty()) (void)!::write(in[1], entrada.data(), entrada.size());
  ::close(in[1]);
  Saida s;
  std::thread leErr([&] { s.err = LeTudo(err[0]); });
  s.out = LeTudo(out[0]);
  leErr.join();
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // What the program wrote to the terminal waits there (a few hundred bytes);
  // once the program is gone, reading it ends with an error.
  if (terminal) s.err = LeTudo(terminal->mestre);
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

}  // namespace ximbra::teste
