// The POSIX platform file (platform/posix/plataforma.cpp): errno codes and
// their texts, the standard descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plataforma.h"
#include "util/erros.h"

namespace ximbra::plataforma {
namespace {

TEST(ErroDoSistemaTest, GivesTheRunTimeTexts) {
  EXPECT_STREQ(ErroDoSistema(EACCES).what(), "File access denied");
  EXPECT_STREQ(ErroDoSistema(EROFS).what(), "File access denied");
  EXPECT_STREQ(ErroDoSistema(ENOSPC).what(), "I/O error 28");
  EXPECT_STREQ(ErroDoSistema(ENOENT).what(), "I/O error 2");
  EXPECT_TRUE(plataforma::Inexistente(ENOENT));
  EXPECT_FALSE(plataforma::Inexistente(EACCES));
}

// What a program started with the descriptors `fechados` closed (the others
// on a file of its own) finds after ProtegeDescritoresPadrao(), in one line
// per check: what each standard descriptor is, where a new socket lands, and
// what writing to standard output and error gives.
std::string ComFechados(const std::vector<int>& fechados) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return "pipe";
  const pid_t filho = ::fork();
  if (filho == 0) {
    std::string visto;
    const int outro = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    struct stat deOutro {};
    ::fstat(outro, &deOutro);
    for (int fd = 0; fd <= 2; ++fd) {
      bool fecha = false;
      for (const int f : fechados) fecha = fecha || f == fd;
      if (fecha) {
        ::close(fd);
      } else {
        ::dup2(outro, fd);
      }
    }
    try {
      plataforma::ProtegeDescritoresPadrao();
    } catch (const std::exception& erro) {
      visto += std::string("falhou: ") + erro.what() + "\n";
    }
    const int soquete = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    visto += "soquete " + std::string(soquete > 2 ? "depois dos tres" : "num padrao") + "\n";
    struct stat nulo {};
    ::stat("/dev/null", &nulo);
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat info {};
      const bool aberto = ::fstat(fd, &info) == 0;
      visto += std::to_string(fd) + " ";
      if (!aberto) {
        visto += "fechado";
      } else if (S_ISCHR(info.st_mode) && info.st_rdev == nulo.st_rdev) {
        visto += "/dev/null";
      } else {
        visto += info.st_ino == deOutro.st_ino ? "o de antes" : "outro";
      }
      visto += "\n";
    }
    for (const auto saida : {plataforma::Saida::kPadrao, plataforma::Saida::kErro}) {
      try {
        plataforma::Escreve(saida, "x");
        visto += "escrito\n";
      } catch (const ErroEntradaSaida& erro) {
        visto += std::string(erro.what()) + " (" + std::to_string(erro.Codigo()) + ")\n";
      }
    }
    (void)!::write(tubo[1], visto.data(), visto.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string visto;
  char bloco[512];
  for (ssize_t n; (n = ::read(tubo[0], bloco, sizeof bloco)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    visto.append(bloco, static_cast<std::size_t>(n));
  }
  ::close(tubo[0]);
  int status = 0;
  ::waitpid(filho, &status, 0);
  return visto;
}

// A program started with standard descriptors closed (`ximbra-cli >&-`, as
// some schedulers start it): each closed one gets /dev/null, so that the
// next descriptor opened (the database connection's socket) never takes its
// number, and writing to a closed standard output or error fails as on a
// closed descriptor, rather than into /dev/null as if read. The open ones
// are left as they were.
TEST(PlataformaTest, ClosedStandardDescriptorsAreHeldByDevNull) {
  const std::string padraoFechada = "A saída padrão não pôde ser escrita: I/O error 9 (9)\n";
  const std::string erroFechada = "A saída de erros não pôde ser escrita: I/O error 9 (9)\n";
  const struct Caso {
    const char* nome;
    std::vector<int> fechados;
    std::string esperado;
  } casos[] = {
      {"none",
       {},
       "soquete depois dos tres\n0 o de antes\n1 o de antes\n2 o de antes\nescrito\nescrito\n"},
      {"standard output",
       {1},
       "soquete depois dos tres\n0 o de antes\n1 /dev/null\n2 o de antes\n" + padraoFechada +
           "escrito\n"},
      {"input and error",
       {0, 2},
       "soquete depois dos tres\n0 /dev/null\n1 o de antes\n2 /dev/null\nescrito\n" + erroFechada},
      {"all three",
       {0, 1, 2},
       "soquete depois dos tres\n0 /dev/null\n1 /dev/null\n2 /dev/null\n" + padraoFechada +
           erroFechada},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(ComFechados(caso.fechados), caso.esperado) << caso.nome;
  }
}

}  // namespace
}  // namespace ximbra::plataforma
