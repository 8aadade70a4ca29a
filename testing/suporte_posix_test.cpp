// The harness's POSIX half: children as nobody and as accounts made for the
// tests. Built into suporte_test where those exist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <stdexcept>

#include "testing/suporte.h"

namespace ximbra::teste {
namespace {

// Each row pins one way a child can end: its own status passes through unchanged (0, 3, 200), an
// exception that escapes gives 255 plus its text, and death by a signal gives 128 plus the signal
// number, so SIGKILL (9) reads as 137.
TEST(ComoNinguemTest, GivesTheStatusTheOutputAndTheException) {
  struct Caso {
    const char* nome;
    std::function<int()> corpo;
    ResultadoFilho esperado;
  };
  const Caso casos[] = {
      {"zero", [] { return 0; }, {0, "", ""}},
      {"status",
       [] {
         std::cout << "ok" << std::flush;
         return 3;
       },
       {3, "ok", ""}},
      {"printf without flush",
       [] {
         // Nothing here empties stdio's buffer, so the row passes only when the child's buffered
         // output is flushed before the process ends.
         std::printf("a\nb");
         return 200;
       },
       {200, "a\nb", ""}},
      {"exception",
       []() -> int {
         std::cout << "antes";
         throw std::runtime_error("falhou de propósito");
       },
       {255, "antes", "falhou de propósito"}},
      {"signal",
       [] {
         // SIGKILL cannot be caught, so the child gets no chance to report anything and the status
         // has to come from the parent's wait.
         raise(SIGKILL);
         return 0;
       },
       {128 + SIGKILL, "", ""}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const ResultadoFilho resultado = ComoNinguem(caso.corpo);
    EXPECT_EQ(resultado.status, caso.esperado.status);
    EXPECT_EQ(resultado.saida, caso.esperado.saida);
    EXPECT_EQ(resultado.excecao, caso.esperado.excecao);
  }
}

TEST(ComoNinguemTest, RunsAsNobodyAndCannotWriteRootsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can become nobody";
  const passwd* ninguem = getpwnam("nobody");
  ASSERT_NE(ninguem, nullptr);
  // getpwnam returns storage that a later lookup may overwrite, so the ids are copied out at once.
  const uid_t uidNinguem = ninguem->pw_uid;
  const gid_t gidNinguem = ninguem->pw_gid;

  PastaTemporaria pasta;
  const std::string doRoot = pasta.Caminho("do_root.txt");
  EscreveArquivo(doRoot, "original");
  // Set outright, whatever the umask: others may read the file but not write it, so the refusal
  // below concerns writing alone.
  ASSERT_EQ(chmod(doRoot.c_str(), 0644), 0);

  const ResultadoFilho resultado = ComoNinguem([&] {
    // With size 0, getgroups only counts the supplementary groups; the 0 expected below shows that
    // none of root's came along.
    std::cout << getuid() << ' ' << geteuid() << ' ' << getgid() << ' ' << getgroups(0, nullptr)
              << '\n';
    // O_TRUNC would empty the file if the open succeeded, so the final content check would notice
    // that as well.
    const int fd = open(doRoot.c_str(), O_WRONLY | O_TRUNC);
    std::cout << (fd < 0 ? std::strerror(errno) : "opened") << '\n';
    // The child can create this only if the temporary folder lets other accounts write in it; the
    // owner is checked through stat below.
    EscreveArquivo(pasta.Caminho("do_filho.txt"), "novo");
    return fd < 0 ? 1 : 0;
  });
  EXPECT_EQ(resultado.excecao, "");
  EXPECT_EQ(resultado.status, 1);
  EXPECT_EQ(resultado.saida, std::to_string(uidNinguem) + ' ' + std::to_string(uidNinguem) + ' ' +
                                 std::to_string(gidNinguem) + " 0\n" + std::strerror(EACCES) +
                                 '\n');
  EXPECT_EQ(LeArquivo(doRoot), "original");

  struct stat dados {};
  ASSERT_EQ(stat(pasta.Caminho("do_filho.txt").c_str(), &dados), 0);
  EXPECT_EQ(dados.st_uid, uidNinguem);
  EXPECT_EQ(LeArquivo(pasta.Caminho("do_filho.txt")), "novo");
}

TEST(ComoUsuarioTest, RunsAsTheAccountWithItsGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make accounts and become them";
  const unsigned grupo = GrupoDeTeste("ximbra-folha");
  const Conta conta = ContaDeTeste("ximbra-escritor", {"ximbra-folha"});
  // A second call finds what the first made.
  EXPECT_EQ(ContaDeTeste("ximbra-escritor", {"ximbra-folha"}).uid, conta.uid);
  // As uid 0 the child would pass without having changed user.
  ASSERT_NE(conta.uid, 0u);

  const ResultadoFilho resultado = ComoUsuario("ximbra-escritor", [&] {
    gid_t grupos[64];
    const int n = getgroups(64, grupos);
    const bool membro = std::find(grupos, grupos + std::max(n, 0), grupo) != grupos + n;
    std::cout << geteuid() << ' ' << getegid() << ' ' << membro;
    return 0;
  });
  EXPECT_EQ(resultado.excecao, "");
  EXPECT_EQ(resultado.saida, std::to_string(conta.uid) + ' ' + std::to_string(conta.gid) + " 1");
}

}  // namespace
}  // namespace ximbra::teste
