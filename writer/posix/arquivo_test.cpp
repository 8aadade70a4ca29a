// What the writer's POSIX calls do inside one step of the seam, which the
// seam's own notes cannot show: the order in which the temporary file gets
// its access ACL and its mode. This program's own fchmod, fsetxattr and
// fremovexattr come before the C library's (a definition in the program
// wins, as an LD_PRELOAD shim would), run the system call, then let a test
// look at the file before the next call.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "testing/suporte.h"
#include "writer/arquivo.h"

namespace {

// Set while a test looks: called after each of the three calls, with the
// descriptor it changed.
std::function<void(int)> depois;

int Depois(int fd, long resultado) {
  const int erro = errno;
  if (depois) depois(fd);
  errno = erro;
  return static_cast<int>(resultado);
}

}  // namespace

extern "C" int fchmod(int fd, mode_t modo) noexcept {
  return Depois(fd, ::syscall(SYS_fchmod, fd, modo));
}

extern "C" int fsetxattr(int fd, const char* nome, const void* valor, size_t tamanho,
                         int opcoes) noexcept {
  return Depois(fd, ::syscall(SYS_fsetxattr, fd, nome, valor, tamanho, opcoes));
}

extern "C" int fremovexattr(int fd, const char* nome) noexcept {
  return Depois(fd, ::syscall(SYS_fremovexattr, fd, nome));
}

namespace ximbra::escrita {
namespace {

std::string Nome(int fd) {
  std::string nome(PATH_MAX, '\0');
  const ssize_t n =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), nome.data(), nome.size());
  nome.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return nome;
}

// Under a folder whose default ACL names another account, the temporary file
// gets that account's entry when it is made (masked by its owner-only mode).
// It must lose that entry, or get the target's ACL, before its mode is
// widened to the target's: otherwise that account may open it in between and
// read every line. After each of the calls, the account tries.
TEST(SistemaPosixTest, TheTemporaryFileNeverLetsInWhomTheTargetKeepsOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const teste::Conta outra = teste::ContaDeTeste("ximbra-dono");
  const teste::PastaTemporaria pasta;
  const struct Caso {
    const char* nome;
    const char* acl;  // the target's own, for setfacl -m; nullptr: none
  } casos[] = {
      {"a 0640 target without an ACL", nullptr},
      {"a 0640 target whose ACL names another account", "u:ximbra-dono:r"},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dir = pasta.Caminho("acl" + std::to_string(++n));
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string alvo = dir + "/folha.txt";
    teste::EscreveArquivo(alvo, "anterior");
    ASSERT_EQ(::chmod(alvo.c_str(), 0640), 0);
    if (c.acl != nullptr) {
      ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-m", c.acl, alvo}).status, 0);
    }
    ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-d", "-m", "u:nobody:rw", dir}).status, 0);
    std::vector<std::string> tentativas;
    depois = [&](int fd) {
      const std::string nome = Nome(fd);
      if (!nome.ends_with(".gerando")) return;
      const auto ninguem = teste::ComoNinguem([&] {
        std::cout << (::open(nome.c_str(), O_RDONLY) < 0 ? std::strerror(errno) : "opened")
                  << std::flush;
        return 0;
      });
      tentativas.push_back(ninguem.saida + ninguem.excecao);
    };
    {
      SubstituicaoArquivo arquivo(alvo, SubstituicaoArquivo::Modo::kExclusivo);
      arquivo.Escreve("novo");
      arquivo.Conclui();
    }
    depois = nullptr;
    ASSERT_FALSE(tentativas.empty());
    for (const std::string& tentativa : tentativas) EXPECT_EQ(tentativa, std::strerror(EACCES));
    EXPECT_EQ(teste::LeArquivo(alvo), "novo");
    struct stat st {};
    ASSERT_EQ(::stat(alvo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

}  // namespace
}  // namespace ximbra::escrita
