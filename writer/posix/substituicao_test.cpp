// The writer's cases on POSIX systems, with plain bytes for content: permission
// bits and their error codes, children as other accounts, a small file system
// mounted for a full disk, symbolic links, sticky folders, ACLs and flock.
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/plataforma.h"
#include "testing/suporte.h"
#include "util/erros.h"
#include "writer/arquivo.h"
#include "writer/sistema_anotado.h"
#include "writer/sistema_arquivos.h"

namespace {
// While set, each fsync of a folder's descriptor in this process is noted
// there, as "fsync " and the folder's path, and each syncfs, as "syncfs " and
// the folder of the file it is given, after what was noted before.
std::vector<std::string>* notasDeFsync = nullptr;
// While set, syncfs fails with EIO (after it is noted), as a file system that
// could not write back what it held.
bool falhaSyncfs = false;

// The path of what the descriptor is open on; empty when unknown.
std::string CaminhoDe(int fd) {
  char caminho[PATH_MAX];
  const std::string fdLink = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(fdLink.c_str(), caminho, sizeof caminho);
  return std::string(caminho, n < 0 ? 0 : static_cast<std::size_t>(n));
}
}  // namespace

// This program's fsync: what the writer's system calls flush to the disk is
// seen, then flushed.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat info {};
  if (notasDeFsync != nullptr && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    notasDeFsync->push_back("fsync " + CaminhoDe(fd));
  }
  return real(fd);
}

// This program's syncfs: the file system's flush is seen, then done, or made
// to fail.
extern "C" int syncfs(int fd) noexcept {
  using Syncfs = int (*)(int);
  static const auto real = reinterpret_cast<Syncfs>(::dlsym(RTLD_NEXT, "syncfs"));
  if (notasDeFsync != nullptr) {
    notasDeFsync->push_back("syncfs " +
                            std::filesystem::path(CaminhoDe(fd)).parent_path().string());
  }
  if (falhaSyncfs) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

namespace ximbra::escrita {
namespace {

using teste::LeArquivo;
using teste::Linhas;
using teste::NomeSo;
using teste::Ordenadas;
using teste::Sobras;

// What each case writes: a few lines of bytes, one of them not ASCII.
const std::vector<std::string> kLinhas = {"primeira linha\r\n", "segunda\r\n",
                                          "terceira, com \xe7\xe3o\r\n", "quarta\r\n"};
const std::string kConteudo = kLinhas[0] + kLinhas[1] + kLinhas[2] + kLinhas[3];

// `quantas` numbered lines, "linha N da folha, ...", 33 bytes each or more.
std::string MuitasLinhas(int quantas) {
  std::string texto;
  for (int i = 1; i <= quantas; ++i)
    texto += "linha " + std::to_string(i) + " da folha, 33 bytes ou mais\r\n";
  return texto;
}

// What ErroAoGerar says when another replacement of the target holds it.
const std::string kEmUso = "(in use)";

// Replaces `nome` with `conteudo` as a generation does (one fixed temporary
// file under its lock). True, so that a case may assert it ran.
bool Gera(const std::string& nome, const std::string& conteudo = kConteudo,
          SistemaArquivos& sistema = SistemaArquivos::Padrao()) {
  SubstituicaoArquivo arquivo(nome, SubstituicaoArquivo::Modo::kExclusivo, sistema);
  arquivo.Escreve(conteudo);
  arquivo.Conclui();
  return true;
}

bool Gera(const std::string& nome, SistemaArquivos& sistema) {
  return Gera(nome, kConteudo, sistema);
}

// The text of what Gera() threw: kEmUso for ArquivoEmUso, "(no error)" when it
// wrote the file.
std::string ErroAoGerar(const std::string& nome, const std::string& conteudo = kConteudo,
                        SistemaArquivos& sistema = SistemaArquivos::Padrao()) {
  try {
    Gera(nome, conteudo, sistema);
  } catch (const ArquivoEmUso&) {
    return kEmUso;
  } catch (const Erro& e) {
    return e.what();
  }
  return "(no error)";
}

class SubstituicaoArquivoTest : public ::testing::Test {
 protected:
  teste::PastaTemporaria pasta;
};

TEST_F(SubstituicaoArquivoTest, ASecondRunReplacesTheFirstAndKeepsThePermissions) {
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, std::string(10000, 'x'));
  ::chmod(nome.c_str(), 0640);
  Gera(nome);
  Gera(nome);
  EXPECT_EQ(Linhas(LeArquivo(nome)).size(), kLinhas.size());
  struct stat st {};
  ASSERT_EQ(::stat(nome.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Failures of the file: the target keeps what it had, no temporary file stays.
TEST_F(SubstituicaoArquivoTest, FileFailuresKeepThePreviousFile) {
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  EXPECT_EQ(ErroAoGerar(pasta.Caminho("nao/existe/saida")), "I/O error 2");
  ::mkdir(pasta.Caminho("pasta.txt").c_str(), 0755);
  EXPECT_EQ(ErroAoGerar(pasta.Caminho("pasta.txt")), "I/O error 21");
  // Read-only by its permission bits, even for root.
  ::chmod(nome.c_str(), 0444);
  EXPECT_EQ(ErroAoGerar(nome), "File access denied");
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  EXPECT_EQ(Sobras(pasta.Caminho()), (std::vector<std::string>{"pasta.txt", "saida.txt"}));
}

// Runs the writing in a child that is `usuario` with its groups (user nobody
// without groups when empty); gives the error text.
std::string ErroComo(const std::string& usuario, const std::string& nome,
                     const std::string& conteudo = kConteudo) {
  const auto corpo = [&] {
    std::cout << ErroAoGerar(nome, conteudo) << std::flush;
    return 0;
  };
  const auto filho =
      usuario.empty() ? teste::ComoNinguem(corpo) : teste::ComoUsuario(usuario, corpo);
  return filho.saida + filho.excecao;
}

std::string ErroComoNinguem(const std::string& nome) { return ErroComo("", nome); }

TEST_F(SubstituicaoArquivoTest, ReadOnlyTargetsAndFoldersAreRefused) {
  // As root the child is nobody, who may not write root's file or folder; as
  // any other user the child is that user, so their write bits are off too.
  const bool root = ::geteuid() == 0;
  const std::string somenteLeitura = pasta.Caminho("protegido.txt");
  teste::EscreveArquivo(somenteLeitura, "anterior\r\n");
  ::chmod(somenteLeitura.c_str(), root ? 0644 : 0444);
  EXPECT_EQ(ErroComoNinguem(somenteLeitura), "File access denied");
  EXPECT_EQ(LeArquivo(somenteLeitura), "anterior\r\n");

  const std::string fechada = pasta.Caminho("fechada");
  ::mkdir(fechada.c_str(), root ? 0755 : 0555);
  EXPECT_EQ(ErroComoNinguem(fechada + "/saida.txt"), "File access denied");
  EXPECT_TRUE(Sobras(fechada).empty());

  // The folder is writable and the file too: nobody can generate.
  EXPECT_EQ(ErroComoNinguem(pasta.Caminho("livre.txt")), "(no error)");
  EXPECT_EQ(Linhas(LeArquivo(pasta.Caminho("livre.txt"))).size(), kLinhas.size());
}

// Another local user must not read the lines through the temporary file
// while they are written; the target ends with the mode it had, or the one a
// new file gets.
TEST_F(SubstituicaoArquivoTest, TheLinesAreNeverMoreReadableThanTheTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Written once for each case: the rows are stored.
  const struct Caso {
    const char* nome;
    int modoAnterior;  // -1: no target yet
    int modoSobra;     // a temporary file a run that died left, of this mode; -1: none
    bool naTrava;      // the target comes only as the lock of a new one is taken
    mode_t umask;
    mode_t modoFinal;
  } casos[] = {
      {"owner-only target", 0600, -1, false, 022, 0600},
      {"temporary file of a run that died, mode 0644", 0600, 0644, false, 022, 0600},
      {"temporary file of a run that died, mode 0604", 0600, 0604, false, 022, 0600},
      {"temporary file of a run that died, mode 0606", 0600, 0606, false, 022, 0600},
      {"new target", -1, -1, false, 022, 0644},
      {"new target under a stricter umask", -1, -1, false, 027, 0640},
      {"owner-only target made while the lock of a new one is taken", 0600, -1, true, 022, 0600},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string nome = pasta.Caminho("folha.txt");
    ::unlink(nome.c_str());
    const auto criaAlvo = [&] {
      teste::EscreveArquivo(nome, "anterior\r\n");
      ::chmod(nome.c_str(), static_cast<mode_t>(c.modoAnterior));
    };
    if (c.modoAnterior >= 0 && !c.naTrava) criaAlvo();
    if (c.modoSobra >= 0) {
      teste::EscreveArquivo(pasta.Caminho(".folha.txt.gerando"), "");
      ::chmod(pasta.Caminho(".folha.txt.gerando").c_str(), static_cast<mode_t>(c.modoSobra));
    }
    SistemaAnotado sistema;
    std::string durante;
    sistema.antes = [&](const std::string& passo, const std::string& caminho) {
      if (passo == "Trava" && c.naTrava) criaAlvo();
      if (passo != "Escreve" || !durante.empty()) return;
      const auto outro = teste::ComoNinguem([&] {
        const int fd = ::open(caminho.c_str(), O_RDONLY);
        std::cout << (fd < 0 ? std::strerror(errno) : "opened") << std::flush;
        return 0;
      });
      durante = outro.saida + outro.excecao;
    };
    const mode_t mascara = ::umask(c.umask);
    Gera(nome, sistema);
    ::umask(mascara);
    EXPECT_EQ(durante, std::strerror(EACCES));
    struct stat st {};
    ASSERT_EQ(::stat(nome.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.modoFinal);
    EXPECT_EQ(Linhas(LeArquivo(nome)).size(), kLinhas.size());
  }
}

// A rename would leave the file the writer's, owner and group: the owner of
// a file in a shared group, regenerated by another member, could no longer
// read it. Such files are rewritten in place; a group the writer may give is
// kept when replacing.
TEST_F(SubstituicaoArquivoTest, OwnerAndGroupStayWhoeverGenerates) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const unsigned folha = teste::GrupoDeTeste("ximbra-folha");
  const teste::Conta dono = teste::ContaDeTeste("ximbra-dono", {"ximbra-folha"});
  const teste::Conta escritor = teste::ContaDeTeste("ximbra-escritor", {"ximbra-folha"});
  const struct Caso {
    const char* nome;
    unsigned dono;
    mode_t modo;
  } casos[] = {
      {"another owner's file in a shared group", dono.uid, 0660},
      {"the writer's own file in a shared group", escritor.uid, 0640},
  };
  const std::string nome = pasta.Caminho("folha.txt");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::EscreveArquivo(nome, "anterior\r\n");
    ASSERT_EQ(::chown(nome.c_str(), c.dono, folha), 0);
    ASSERT_EQ(::chmod(nome.c_str(), c.modo), 0);
    EXPECT_EQ(ErroComo(escritor.nome, nome), "(no error)");
    struct stat st {};
    ASSERT_EQ(::stat(nome.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.dono);
    EXPECT_EQ(st.st_gid, folha);
    EXPECT_EQ(st.st_mode & 07777, c.modo);
    const auto leitura = teste::ComoUsuario(dono.nome, [&] {
      std::cout << Linhas(LeArquivo(nome)).size() << std::flush;
      return 0;
    });
    EXPECT_EQ(leitura.saida + leitura.excecao, std::to_string(kLinhas.size()));
    EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"folha.txt"});
  }
}

// Where `printf > file` works, generating works: a file the user may write
// in a folder that refuses the user new names is rewritten in place, from a
// copy in the user's own folder under the home (a durable file system, where
// the temporary folder may be memory) that is gone afterwards.
TEST_F(SubstituicaoArquivoTest, AWritableFileInAClosedFolderIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string fechada = pasta.Caminho("fechada");
  const std::string temporaria = pasta.Caminho("tmp");
  const std::string estado = pasta.Caminho("estado");
  ::mkdir(fechada.c_str(), 0755);
  for (const std::string& livre : {temporaria, estado}) {
    ::mkdir(livre.c_str(), 0777);
    ::chmod(livre.c_str(), 0777);
  }
  const std::string nome = fechada + "/folha.txt";
  teste::EscreveArquivo(nome, "anterior\r\n");
  const passwd* ninguem = ::getpwnam("nobody");
  ASSERT_NE(ninguem, nullptr);
  ASSERT_EQ(::chown(nome.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
  // The user's own state folder.
  ASSERT_EQ(::chown(estado.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);

  ::setenv("TMPDIR", temporaria.c_str(), 1);
  ::setenv("XDG_STATE_HOME", estado.c_str(), 1);
  const std::string erro = ErroComoNinguem(nome);
  ::unsetenv("TMPDIR");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(erro, "(no error)");
  EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
  struct stat st {};
  ASSERT_EQ(::stat(nome.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ninguem->pw_uid);
  EXPECT_EQ(Sobras(fechada), std::vector<std::string>{"folha.txt"});
  EXPECT_TRUE(Sobras(temporaria).empty());
  // The user's folder of copies, made owner-only, is empty again.
  ASSERT_EQ(::stat((estado + "/ximbra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ninguem->pw_uid);
  EXPECT_TRUE(Sobras(estado + "/ximbra").empty());
}

// A relative XDG_STATE_HOME is ignored, as the XDG rule has it: the copy of a
// rewrite in place never lands under the working folder.
TEST_F(SubstituicaoArquivoTest, ARelativeXdgStateHomeIsIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* ninguem = ::getpwnam("nobody");
  ASSERT_NE(ninguem, nullptr);
  const std::string fechada = pasta.Caminho("fechada");
  ::mkdir(fechada.c_str(), 0755);
  const std::string nome = fechada + "/folha.txt";
  teste::EscreveArquivo(nome, "anterior\r\n");
  ASSERT_EQ(::chown(nome.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
  // The working folder takes the user's new names; the home is the user's own.
  const std::string trabalho = pasta.Caminho("trabalho");
  const std::string casa = pasta.Caminho("casa");
  for (const std::string& livre : {trabalho, casa}) {
    ::mkdir(livre.c_str(), 0700);
    ASSERT_EQ(::chown(livre.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
  }

  const int antes = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(antes, 0);
  ASSERT_EQ(::chdir(trabalho.c_str()), 0);
  const char* home = std::getenv("HOME");
  const std::string homeAntes = home ? home : "";
  ::setenv("HOME", casa.c_str(), 1);
  ::setenv("XDG_STATE_HOME", "estado", 1);
  const std::string erro = ErroComoNinguem(nome);
  ::unsetenv("XDG_STATE_HOME");
  if (home)
    ::setenv("HOME", homeAntes.c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(::fchdir(antes), 0);
  ::close(antes);

  EXPECT_EQ(erro, "(no error)");
  EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
  EXPECT_FALSE(std::filesystem::exists(trabalho + "/estado"));
  EXPECT_TRUE(Sobras(trabalho).empty());
  EXPECT_EQ(Sobras(fechada), std::vector<std::string>{"folha.txt"});
}

// After the rename that puts the new content in place (the target's, or the
// copy's own name before a rewrite in place), the folder itself is flushed:
// a power cut then cannot bring the old name back. A folder the user may
// write but not list (1733), which cannot be opened to flush it, has its
// whole file system flushed instead (syncfs on the file), and a failure of
// that flush is the generation's error: never success unflushed. A rewrite
// in place stops there with the target as it was.
TEST_F(SubstituicaoArquivoTest, TheFolderIsFlushedAfterTheRename) {
  const struct Caso {
    const char* nome;
    bool noLugar;
    const char* renomeado;
    mode_t pasta;      // root's folder of this mode, for a run of `usuario`
    bool outro;        // the run is another account's, not this process's
    bool falha;        // syncfs fails
    const char* nota;  // the flush after the rename
    const char* erro;
    bool novo;  // the target holds the new lines
  } casos[] = {
      {"replacing", false, "Substitui saida.txt", 0755, false, false, "fsync", "(no error)", true},
      {"rewriting in place", true, "Substitui .saida.txt.*.tmp", 0755, false, false, "fsync",
       "(no error)", true},
      {"replacing in a folder that cannot be listed", false, "Substitui saida.txt", 01733, true,
       false, "syncfs", "(no error)", true},
      {"rewriting in place in a folder that cannot be listed", true, "Substitui .saida.txt.*.tmp",
       01733, true, false, "syncfs", "(no error)", true},
      {"replacing there, the file system's flush failing", false, "Substitui saida.txt", 01733,
       true, true, "syncfs", "I/O error 5", true},
      {"rewriting in place there, the file system's flush failing", true,
       "Substitui .saida.txt.*.tmp", 01733, true, true, "syncfs", "I/O error 5", false},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.outro && ::geteuid() != 0) {
      std::cout << c.nome << ": needs root to act as another user, not run\n";
      continue;
    }
    const std::string dir = pasta.Caminho("pasta" + std::to_string(++n));
    ::mkdir(dir.c_str(), 0700);
    ASSERT_EQ(::chmod(dir.c_str(), c.pasta), 0);
    const std::string nome = dir + "/saida.txt";
    teste::EscreveArquivo(nome, "anterior\r\n");
    const std::string flush = std::string(c.nota) + " " + std::filesystem::canonical(dir).string();
    // The rename, then the first flush after it, then the error.
    const auto gera = [&] {
      SistemaAnotado sistema;
      sistema.semAtributos = c.noLugar;
      notasDeFsync = &sistema.passos;
      falhaSyncfs = c.falha;
      const std::string erro = ErroAoGerar(nome, kConteudo, sistema);
      notasDeFsync = nullptr;
      falhaSyncfs = false;
      std::string ordem;
      for (const std::string& passo : sistema.passos) {
        const bool depois = !ordem.empty();
        if (passo.starts_with("Substitui") && !depois) {
          ordem = std::regex_replace(passo, std::regex("\\.[a-z0-9]{8}\\.tmp$"), ".*.tmp");
        } else if ((passo.starts_with("fsync") || passo.starts_with("syncfs")) && depois) {
          ordem += "|" + passo;
          break;
        }
      }
      return ordem + "|" + erro;
    };
    std::string visto;
    if (c.outro) {
      const teste::Conta dono = teste::ContaDeTeste("ximbra-dono");
      ASSERT_EQ(::chown(nome.c_str(), dono.uid, dono.gid), 0);
      const auto filho = teste::ComoUsuario(dono.nome, [&] {
        std::cout << gera() << std::flush;
        return 0;
      });
      visto = filho.saida + filho.excecao;
    } else {
      visto = gera();
    }
    EXPECT_EQ(visto, std::string(c.renomeado) + "|" + flush + "|" + c.erro);
    if (c.novo) {
      EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
    } else {
      EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
    }
    EXPECT_EQ(Sobras(dir), std::vector<std::string>{"saida.txt"});
  }
}

TEST_F(SubstituicaoArquivoTest, SymbolicLinksAreFollowedNeverReplacedOrTrusted) {
  // A target that is a link: the file it names gets the lines, the link stays.
  ::mkdir(pasta.Caminho("real").c_str(), 0755);
  const std::string real = pasta.Caminho("real/saida.txt");
  teste::EscreveArquivo(real, "anterior\r\n");
  const std::string atalho = pasta.Caminho("atalho.txt");
  ASSERT_EQ(::symlink(real.c_str(), atalho.c_str()), 0);
  ASSERT_TRUE(Gera(atalho));
  EXPECT_TRUE(std::filesystem::is_symlink(atalho));
  EXPECT_EQ(Linhas(LeArquivo(real)).size(), kLinhas.size());

  // A link planted where the temporary file goes is not written through: it
  // goes as any leftover does, and the file is written. A folder there is
  // named and left.
  const std::string vitima = pasta.Caminho("vitima.txt");
  teste::EscreveArquivo(vitima, "intocado");
  const std::string plantado = pasta.Caminho(".saida.txt.gerando");
  ASSERT_EQ(::symlink(vitima.c_str(), plantado.c_str()), 0);
  ASSERT_TRUE(Gera(pasta.Caminho("saida.txt")));
  EXPECT_EQ(LeArquivo(vitima), "intocado");
  EXPECT_EQ(Linhas(LeArquivo(pasta.Caminho("saida.txt"))).size(), kLinhas.size());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(plantado)));
  const std::string pastaNoLugar = pasta.Caminho(".outra.txt.gerando");
  ::mkdir(pastaNoLugar.c_str(), 0755);
  EXPECT_EQ(ErroAoGerar(pasta.Caminho("outra.txt")),
            "No lugar do arquivo temporário " + pastaNoLugar +
                " há uma pasta ou outra coisa que não é um arquivo, e ela não é removida; "
                "remova-a e gere de novo");
  EXPECT_TRUE(std::filesystem::is_directory(pastaNoLugar));
  EXPECT_FALSE(std::filesystem::exists(pasta.Caminho("outra.txt")));
}

// A link to a file that is not there yet: the file it names is created and
// the link stays, as the system follows links when it creates a file.
TEST_F(SubstituicaoArquivoTest, LinksToFilesNotThereYetAreFollowed) {
  ::mkdir(pasta.Caminho("sub").c_str(), 0755);
  const struct Caso {
    const char* nome;
    std::vector<std::pair<const char*, const char*>> links;  // name, what it holds
    const char* caixa;
    const char* criado;  // nullptr: the error below
    const char* erro;
  } casos[] = {
      {"relative link", {{"link.txt", "alvo.txt"}}, "link.txt", "alvo.txt", nullptr},
      {"chain, each link relative to its own folder",
       {{"cadeia.txt", "sub/meio.txt"}, {"sub/meio.txt", "fim.txt"}},
       "cadeia.txt",
       "sub/fim.txt",
       nullptr},
      {"loop",
       {{"laco.txt", "volta.txt"}, {"volta.txt", "laco.txt"}},
       "laco.txt",
       nullptr,
       "I/O error 40"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    for (const auto& [nome, alvo] : c.links) {
      ASSERT_EQ(::symlink(alvo, pasta.Caminho(nome).c_str()), 0);
    }
    const std::string alvo = pasta.Caminho(c.caixa);
    if (c.criado == nullptr) {
      EXPECT_EQ(ErroAoGerar(alvo), c.erro);
    } else {
      Gera(alvo);
      EXPECT_EQ(Linhas(LeArquivo(pasta.Caminho(c.criado))).size(), kLinhas.size());
    }
    for (const auto& link : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(pasta.Caminho(link.first))) << link.first;
    }
  }
}

// Two accounts that share a group, as in an office's payroll folder.
struct Grupo {
  unsigned folha;
  teste::Conta dono, escritor;
};

Grupo ContasDoGrupo() {
  const unsigned folha = teste::GrupoDeTeste("ximbra-folha");
  return {folha, teste::ContaDeTeste("ximbra-dono", {"ximbra-folha"}),
          teste::ContaDeTeste("ximbra-escritor", {"ximbra-folha"})};
}

// A folder of root's and the group's, of that mode.
std::string PastaDoGrupo(const std::string& caminho, unsigned grupo, mode_t modo) {
  ::mkdir(caminho.c_str(), 0700);
  if (::chown(caminho.c_str(), 0, grupo) != 0 || ::chmod(caminho.c_str(), modo) != 0) {
    throw std::runtime_error("cannot prepare " + caminho);
  }
  return caminho;
}

// A replacement of `nome` in a child that is `usuario` (nobody when empty),
// through the writer's seam: held on `parada` just before the first step
// `passo`, when one is given. It prints its error text, or "(no error)".
std::unique_ptr<teste::FilhoEmCurso> IniciaGeracao(const std::string& usuario,
                                                   const std::string& nome,
                                                   teste::Parada* parada = nullptr,
                                                   const std::string& passo = "") {
  return std::make_unique<teste::FilhoEmCurso>(usuario, [nome, parada, passo] {
    SistemaAnotado sistema;
    bool segurou = false;
    sistema.antes = [&](const std::string& p, const std::string&) {
      if (parada != nullptr && p == passo && !std::exchange(segurou, true)) parada->Chega();
    };
    std::cout << ErroAoGerar(nome, kConteudo, sistema) << std::flush;
    return 0;
  });
}

std::string SaidaDe(teste::FilhoEmCurso& filho) {
  const teste::ResultadoFilho fim = filho.Espera();
  return fim.saida + fim.excecao;
}

// What nobody, no member of any group here, gets opening `caminho` to read:
// "opened", or the system's text.
std::string AbertoPorNinguem(const std::string& caminho) {
  const auto leitura = teste::ComoNinguem([&] {
    std::cout << (::open(caminho.c_str(), O_RDONLY) < 0 ? std::strerror(errno) : "opened")
              << std::flush;
    return 0;
  });
  return leitura.saida + leitura.excecao;
}

// A rewrite in place that fails once the target is being written over loses
// nothing: the complete new lines stay in the copy the message names. Kept
// beside the target, the copy lets in whom the target lets in (its group
// and mode), so that the target's owner can read it; in the user's own
// folder of copies it stays the user's alone. A default ACL of the folder,
// which the copy is made with, lets in no one the target does not.
TEST_F(SubstituicaoArquivoTest, ARewriteInPlaceThatFailsNamesTheCompleteCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const std::string estado = pasta.Caminho("estado");
  ::mkdir(estado.c_str(), 0700);
  ASSERT_EQ(::chown(estado.c_str(), g.escritor.uid, g.escritor.gid), 0);
  const struct Caso {
    const char* nome;
    mode_t pasta;  // root's folder of the group
    unsigned dono;
    mode_t modo;
    bool aoLado;           // the copy is kept beside the target
    const char* aclPasta;  // the folder's default ACL, given once the target is there
  } casos[] = {
      {"a copy in the user's folder of copies (a closed folder)", 0755, g.escritor.uid, 0640, false,
       nullptr},
      {"a copy beside another member's file in a group folder", 02775, g.dono.uid, 0660, true,
       nullptr},
      {"a copy beside it in a folder whose default ACL lets nobody read", 02775, g.dono.uid, 0660,
       true, "u:nobody:r"},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dir =
        PastaDoGrupo(pasta.Caminho("reescrita" + std::to_string(++n)), g.folha, c.pasta);
    const std::string nome = dir + "/folha.txt";
    teste::EscreveArquivo(nome, "anterior\r\n");
    ASSERT_EQ(::chown(nome.c_str(), c.dono, g.folha), 0);
    ASSERT_EQ(::chmod(nome.c_str(), c.modo), 0);
    if (c.aclPasta != nullptr) {
      ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-d", "-m", c.aclPasta, dir}).status, 0);
    }
    ::setenv("XDG_STATE_HOME", estado.c_str(), 1);
    // The copy over the target fails as a disk does (EIO).
    teste::FilhoEmCurso filho(g.escritor.nome, [&] {
      SistemaAnotado sistema;
      sistema.antes = [&](const std::string& passo, const std::string& caminho) {
        if (passo == "Escreve" && caminho == nome) throw plataforma::ErroDoSistema(EIO);
      };
      std::cout << ErroAoGerar(nome, MuitasLinhas(3000), sistema) << std::flush;
      return 0;
    });
    const std::string erro = SaidaDe(filho);
    ::unsetenv("XDG_STATE_HOME");
    const std::string pastaDaCopia = c.aoLado ? dir : estado + "/ximbra";
    const std::string inicio = plataforma::ErroDoSistema(EIO).what() +
                               std::string("; o conteúdo novo está completo em ") + pastaDaCopia +
                               "/";
    ASSERT_TRUE(erro.starts_with(inicio)) << erro;
    const std::string copia = pastaDaCopia + "/" + erro.substr(inicio.size());
    const auto linhas = Linhas(LeArquivo(copia));
    ASSERT_EQ(linhas.size(), 3000u);
    EXPECT_EQ(linhas.back(), "linha 3000 da folha, 33 bytes ou mais\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(copia.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, g.escritor.uid);
    EXPECT_EQ(st.st_gid, c.aoLado ? g.folha : g.escritor.gid);
    EXPECT_EQ(st.st_mode & 07777, c.aoLado ? c.modo : 0600u);
    const auto leitura = teste::ComoUsuario(g.dono.nome, [&] {
      std::cout << (::open(copia.c_str(), O_RDONLY) < 0 ? std::strerror(errno) : "opened")
                << std::flush;
      return 0;
    });
    EXPECT_EQ(leitura.saida + leitura.excecao, c.aoLado ? "opened" : "Permission denied");
    // Nobody, whom the target does not let in, is not let into the copy.
    EXPECT_EQ(AbertoPorNinguem(nome), std::strerror(EACCES));
    EXPECT_EQ(AbertoPorNinguem(copia), std::strerror(EACCES));
    ::unlink(copia.c_str());
  }
}

// A full disk keeps the previous file whole, however it is written: a
// replacement's temporary file that does not fit goes, and a rewrite in
// place first makes room for the new content in the target (a disk with room
// for it once beside the old, not twice, refuses that), so that the old
// content is never given up for a copy that cannot end. The sentence says
// the disk is full. Where there is room, the target holds exactly the new
// content, shorter or longer than the old.
TEST_F(SubstituicaoArquivoTest, AFullDiskKeepsThePreviousFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can mount the small file system";
  const struct Caso {
    const char* nome;
    const char* tamanho;  // of the file system
    bool noLugar;
    int anteriores, novas;  // lines of the old content and of the new
    bool cheio;
  } casos[] = {
      {"replacing, the new content does not fit", "size=64k", false, 1, 3000, true},
      {"rewriting in place, room for the new content once, not twice", "size=200k", true, 1000,
       3000, true},
      {"rewriting in place with room, a longer content", "size=400k", true, 1000, 3000, false},
      {"rewriting in place with room, a shorter content", "size=400k", true, 3000, 1000, false},
  };
  const std::string disco = pasta.Caminho("disco");
  ::mkdir(disco.c_str(), 0777);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ASSERT_EQ(::mount("tmpfs", disco.c_str(), "tmpfs", 0, c.tamanho), 0) << std::strerror(errno);
    const std::string nome = disco + "/saida.txt";
    const std::string anterior = MuitasLinhas(c.anteriores);
    teste::EscreveArquivo(nome, anterior);
    SistemaAnotado sistema;
    sistema.semAtributos = c.noLugar;
    std::string texto = "(no error)";
    try {
      Gera(nome, MuitasLinhas(c.novas), sistema);
    } catch (const ErroEntradaSaida& e) {
      texto = plataforma::TextoParaUsuario(e.ComArquivo(nome));
    } catch (const Erro& e) {
      texto = e.what();
    }
    if (c.cheio) {
      EXPECT_EQ(texto, "I/O error 28.\nNão foi possível gravar " + nome + ": o disco está cheio.");
      EXPECT_EQ(LeArquivo(nome), anterior);
    } else {
      EXPECT_EQ(texto, "(no error)");
      EXPECT_EQ(LeArquivo(nome), MuitasLinhas(c.novas));
    }
    EXPECT_EQ(Sobras(disco), std::vector<std::string>{"saida.txt"});
    ::umount(disco.c_str());
  }
}

// When the user's folder of copies cannot take the copy of a rewrite in
// place (no new file there, or no room for the content), the message names
// that folder; the target, as it was, is not blamed.
TEST_F(SubstituicaoArquivoTest, AFolderOfCopiesThatCannotTakeTheCopyIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount file systems and act as nobody";
  const passwd* ninguem = ::getpwnam("nobody");
  ASSERT_NE(ninguem, nullptr);
  const std::string fechada = pasta.Caminho("fechada");
  ::mkdir(fechada.c_str(), 0755);
  const std::string nome = fechada + "/folha.txt";
  const std::string estado = pasta.Caminho("estado");
  ::mkdir(estado.c_str(), 0700);
  ASSERT_EQ(::chown(estado.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
  const std::string copias = estado + "/ximbra";
  ::mkdir(copias.c_str(), 0700);
  const std::string dono =
      ",uid=" + std::to_string(ninguem->pw_uid) + ",gid=" + std::to_string(ninguem->pw_gid);
  const struct Caso {
    const char* nome;
    std::string opcoes;  // of the file system mounted there
  } casos[] = {
      {"no new file there", "size=400k,nr_inodes=1,mode=0700" + dono},
      {"no room for the content", "size=64k,mode=0700" + dono},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ASSERT_EQ(::mount("tmpfs", copias.c_str(), "tmpfs", 0, c.opcoes.c_str()), 0)
        << std::strerror(errno);
    teste::EscreveArquivo(nome, "anterior\r\n");
    ASSERT_EQ(::chown(nome.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
    ::setenv("XDG_STATE_HOME", estado.c_str(), 1);
    const auto filho = teste::ComoNinguem([&] {
      try {
        Gera(nome, MuitasLinhas(3000));
        std::cout << "(no error)";
      } catch (const ErroEntradaSaida& e) {
        std::cout << "the target's error: " << e.what();
      } catch (const Erro& e) {
        std::cout << e.what();
      }
      std::cout << std::flush;
      return 0;
    });
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(filho.saida + filho.excecao,
              "I/O error 28; a pasta das cópias, " + copias + ", não pôde ser usada");
    EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
    EXPECT_EQ(Sobras(fechada), std::vector<std::string>{"folha.txt"});
    EXPECT_TRUE(Sobras(copias).empty());
    ::umount(copias.c_str());
  }
}

// Two members of a group generate one file of their folder at once: the
// second is refused while the first runs, whoever owns what, so that no
// result is lost under a success message and no file ends half one's, half
// the other's. Another file of the same folder is not held up.
TEST_F(SubstituicaoArquivoTest, TwoUsersGeneratingOneFileTakeTurns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  // Stored rows, which the children share.
  const std::string grupo = PastaDoGrupo(pasta.Caminho("grupo"), g.folha, 02775);
  const std::string nome = grupo + "/folha.txt";
  const std::string outra = grupo + "/outra.txt";
  const struct Caso {
    const char* nome;
    int dono;  // -1: no file yet
    mode_t modo;
    const char* passo;  // where the first one is held
  } casos[] = {
      {"a new file, while its lines are written", -1, 0, "Escreve"},
      {"the first one's file, which it replaces, just before the rename",
       static_cast<int>(g.dono.uid), 0660, "Substitui"},
      {"a file neither owns, rewritten in place by both", 0, 0660, "Reserva"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ::unlink(nome.c_str());
    if (c.dono >= 0) {
      teste::EscreveArquivo(nome, "anterior\r\n");
      ASSERT_EQ(::chown(nome.c_str(), static_cast<uid_t>(c.dono), g.folha), 0);
      ASSERT_EQ(::chmod(nome.c_str(), c.modo), 0);
    }
    teste::Parada parada;
    const auto primeiro = IniciaGeracao(g.dono.nome, nome, &parada, c.passo);
    parada.EsperaChegar();
    EXPECT_EQ(SaidaDe(*IniciaGeracao(g.escritor.nome, nome)), kEmUso);
    EXPECT_EQ(SaidaDe(*IniciaGeracao(g.escritor.nome, outra)), "(no error)");
    parada.Solta();
    EXPECT_EQ(SaidaDe(*primeiro), "(no error)");
    EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
    EXPECT_EQ(Sobras(grupo), (std::vector<std::string>{"folha.txt", "outra.txt"}));
    ::unlink(outra.c_str());
  }
}

// The file's access ACL as its extended attribute holds it; empty: none.
std::string AclDe(const std::string& caminho) {
  std::string valor(4096, '\0');
  const ssize_t n =
      ::getxattr(caminho.c_str(), "system.posix_acl_access", valor.data(), valor.size());
  valor.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return valor;
}

// The commands of the group folder's recipe in docs/writing-files.md
// ("Sharing a folder"), for the folder `pasta` and the group `grupo` in place
// of /srv/folha and folha.
std::vector<std::string> Receita(const std::string& pasta, const std::string& grupo) {
  const std::string texto = LeArquivo(XIMBRA_ARQUIVOS_MD);
  const std::size_t secao = texto.find("\n## Sharing a folder\n");
  if (secao == std::string::npos) throw std::runtime_error("no Sharing a folder section");
  std::vector<std::string> comandos;
  std::size_t linha = texto.find("\n    install -d", secao);
  while (linha != std::string::npos && texto.compare(linha, 5, "\n    ") == 0) {
    const std::size_t fim = texto.find('\n', linha + 1);
    std::string comando = texto.substr(linha + 5, fim - linha - 5);
    comando = std::regex_replace(comando, std::regex("/srv/folha"), pasta);
    comando = std::regex_replace(comando, std::regex(" -g folha "), " -g " + grupo + " ");
    comandos.push_back(comando);
    linha = fim;
  }
  return comandos;
}

// The group folder made as docs/writing-files.md says: with its default ACL,
// or, on a file system without ACLs, with every member's umask 002 instead.
// Each member may then generate any file there in turns, whatever its umask
// with the ACL: the first member's new file, the other's generation of it
// (rewritten in place, the first's still), the first's again.
TEST_F(SubstituicaoArquivoTest, TheGroupFolderRecipeLetsEveryMemberGenerateInTurns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  ASSERT_NE(LeArquivo(XIMBRA_ARQUIVOS_MD).find("`umask 002`"), std::string::npos);
  const struct Caso {
    const char* nome;
    bool acl;  // the recipe's setfacl too
    mode_t umask;
  } casos[] = {
      {"the default ACL, Debian's umask 022", true, 022},
      {"no ACL, the umask 002", false, 002},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dir = pasta.Caminho("receita" + std::to_string(++n));
    const std::vector<std::string> receita = Receita(dir, "ximbra-folha");
    ASSERT_GE(receita.size(), 2u);
    for (const std::string& comando : receita) {
      if (!c.acl && comando.starts_with("setfacl")) continue;
      ASSERT_EQ(teste::Roda("/bin/sh", {"-c", comando}).status, 0) << comando;
    }
    const std::string nome = dir + "/folha.txt";
    for (const teste::Conta* membro : {&g.dono, &g.escritor, &g.dono}) {
      SCOPED_TRACE(membro->nome);
      const auto filho = teste::ComoUsuario(membro->nome, [&] {
        ::umask(c.umask);
        std::cout << ErroAoGerar(nome) << std::flush;
        return 0;
      });
      EXPECT_EQ(filho.saida + filho.excecao, "(no error)");
    }
    struct stat st {};
    ASSERT_EQ(::stat(nome.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, g.dono.uid);
    EXPECT_EQ(st.st_gid, g.folha);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
    EXPECT_EQ(Sobras(dir), std::vector<std::string>{"folha.txt"});
  }
}

// What the target is when the new file takes its place is what counts: its
// mode, group, owner, ACL and names are read again from the open target then,
// not kept from the start. A chmod, a chgrp or an ACL given while the lines
// are written is what the new file gets; another owner or a second name given
// meanwhile makes the generation rewrite the file in place, which keeps them.
TEST_F(SubstituicaoArquivoTest, WhatTheTargetBecomesWhileTheLinesAreWrittenCounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const std::string grupo = PastaDoGrupo(pasta.Caminho("grupo"), g.folha, 02775);
  const std::string nome = grupo + "/folha.txt";
  const std::string segundo = grupo + "/outro-nome.txt";
  const struct Caso {
    const char* nome;
    std::function<void()> muda;  // while the owner's generation is held
    unsigned dono, grupo;
    mode_t modo;
    bool doisNomes;
    const char* acl;  // given meanwhile, for setfacl -m; nullptr: none
  } casos[] = {
      {"chmod 600", [&] { ::chmod(nome.c_str(), 0600); }, g.dono.uid, g.folha, 0600, false,
       nullptr},
      {"chgrp to the owner's own group", [&] { ::chown(nome.c_str(), -1, g.dono.gid); }, g.dono.uid,
       g.dono.gid, 0664, false, nullptr},
      {"chown to another member", [&] { ::chown(nome.c_str(), g.escritor.uid, -1); },
       g.escritor.uid, g.folha, 0664, false, nullptr},
      {"a second name", [&] { ::link(nome.c_str(), segundo.c_str()); }, g.dono.uid, g.folha, 0664,
       true, nullptr},
      {"an ACL that lets nobody read", [] {}, g.dono.uid, g.folha, 0664, false, "u:nobody:r"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ::unlink(segundo.c_str());
    teste::EscreveArquivo(nome, "anterior\r\n");
    ASSERT_EQ(::chown(nome.c_str(), g.dono.uid, g.folha), 0);
    ASSERT_EQ(::chmod(nome.c_str(), 0664), 0);
    ASSERT_EQ(::removexattr(nome.c_str(), "system.posix_acl_access") == 0 || errno == ENODATA,
              true);
    teste::Parada parada;
    const auto geracao = IniciaGeracao(g.dono.nome, nome, &parada, "AssumeAtributos");
    parada.EsperaChegar();
    c.muda();
    std::string acl;
    if (c.acl != nullptr) {
      ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-m", c.acl, nome}).status, 0);
      acl = AclDe(nome);
      ASSERT_FALSE(acl.empty());
    }
    parada.Solta();
    EXPECT_EQ(SaidaDe(*geracao), "(no error)");
    struct stat st {};
    ASSERT_EQ(::stat(nome.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.dono);
    EXPECT_EQ(st.st_gid, c.grupo);
    EXPECT_EQ(st.st_mode & 07777, c.modo);
    EXPECT_EQ(AclDe(nome), acl);
    EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
    if (c.doisNomes) {
      EXPECT_EQ(Ordenadas(Linhas(LeArquivo(segundo))), Ordenadas(kLinhas));
      EXPECT_EQ(st.st_nlink, 2u);
      EXPECT_EQ(Sobras(grupo), (std::vector<std::string>{"folha.txt", "outro-nome.txt"}));
    } else {
      EXPECT_EQ(Sobras(grupo), std::vector<std::string>{"folha.txt"});
    }
  }
}

// The lock that makes two writers take turns is one only a writer of the
// target may take: a reader who opens the target, or a lock file an older
// version left (0664), and holds flock on it, stops no generation. The lock
// file's read and write bits are the target's write bits and its group the
// target's. Where the folder refuses the user new names (a rewrite in place
// in a closed folder) the lock is the target's own flock, unless a lock file
// was put there for good (the package's, for varzelina.ini): then that one,
// which stays. A lock file has no ACL: one the folder's default ACL would
// give it lets no reader in, and a found one with an ACL is no lock.
TEST_F(SubstituicaoArquivoTest, AReadersLockStopsNoGeneration) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const struct Caso {
    const char* nome;
    mode_t pasta;     // root's folder of the group
    unsigned dono;    // of folha.txt
    int modo;         // -1: no folha.txt yet
    int modoSobra;    // a lock file left there, root's of the group; -1: none
    bool seguraAlvo;  // the flock is on folha.txt, else on the lock file
    std::string escritor;
    std::string saida;
    int modoTrava;         // of the lock file while the generation holds it; -1: none there
    const char* aclPasta;  // the folder's default ACL, given once folha.txt is there
    const char* aclSobra;  // the left lock file's own ACL entry
  } casos[] = {
      {"a reader's lock on the owner's 0644 file", 02775, g.dono.uid, 0644, -1, true, g.dono.nome,
       "(no error)", 0600, nullptr, nullptr},
      {"a reader's lock on a 0664 lock file an older version left", 02775, g.dono.uid, -1, 0664,
       false, g.dono.nome, "(no error)", 0660, nullptr, nullptr},
      {"a reader's lock on a member's 0664 file", 02775, g.dono.uid, 0664, -1, true,
       g.escritor.nome, "(no error)", 0660, nullptr, nullptr},
      {"a reader's lock on a shared file in a closed folder with the package's lock file", 0755, 0,
       0664, 0660, true, g.escritor.nome, "(no error)", 0660, nullptr, nullptr},
      {"root's run on that file, whom the closed folder does not stop", 0755, 0, 0664, 0660, true,
       "root", "(no error)", 0660, nullptr, nullptr},
      {"root's run on a file in a closed folder without a lock file, whose own lock is held", 0755,
       0, 0664, -1, true, "root", kEmUso, -1, nullptr, nullptr},
      {"the target's own lock, in a closed folder without a lock file", 0755, 0, 0664, -1, true,
       g.escritor.nome, kEmUso, -1, nullptr, nullptr},
      {"a lock file made in a folder whose default ACL lets nobody read", 02775, g.dono.uid, 0664,
       -1, true, g.escritor.nome, "(no error)", 0660, "u:nobody:r", nullptr},
      {"a reader's lock on a left 0660 lock file whose ACL lets nobody read", 02775, g.dono.uid, -1,
       0660, false, g.dono.nome, "(no error)", 0660, nullptr, "u:nobody:r"},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dir =
        PastaDoGrupo(pasta.Caminho("leitor" + std::to_string(++n)), g.folha, c.pasta);
    const std::string nome = dir + "/folha.txt";
    const std::string trava = dir + "/.folha.txt.trava";
    if (c.modo >= 0) {
      teste::EscreveArquivo(nome, "anterior\r\n");
      ASSERT_EQ(::chown(nome.c_str(), c.dono, g.folha), 0);
      ASSERT_EQ(::chmod(nome.c_str(), static_cast<mode_t>(c.modo)), 0);
    }
    if (c.modoSobra >= 0) {
      teste::EscreveArquivo(trava, "");
      ASSERT_EQ(::chown(trava.c_str(), 0, g.folha), 0);
      ASSERT_EQ(::chmod(trava.c_str(), static_cast<mode_t>(c.modoSobra)), 0);
      if (c.aclSobra != nullptr) {
        ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-m", c.aclSobra, trava}).status, 0);
      }
    }
    if (c.aclPasta != nullptr) {
      ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-d", "-m", c.aclPasta, dir}).status, 0);
    }
    // Held as any account that may open it read-only holds it (for flock,
    // who holds it makes no difference).
    const int lido = ::open((c.seguraAlvo ? nome : trava).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lido, 0);
    ASSERT_EQ(::flock(lido, LOCK_EX), 0);
    ::setenv("HOME", "/nonexistent", 1);
    // Held while it writes, where it is to write, to see its lock file.
    teste::Parada parada;
    const bool escreve = c.saida != kEmUso;
    const auto filho = IniciaGeracao(c.escritor, nome, escreve ? &parada : nullptr, "Escreve");
    int modoTrava = -1;
    unsigned grupoTrava = 0;
    std::string aclTrava, lidoPorNinguem;
    if (escreve) {
      parada.EsperaChegar();
      struct stat st {};
      if (::stat(trava.c_str(), &st) == 0) {
        modoTrava = static_cast<int>(st.st_mode & 07777);
        grupoTrava = st.st_gid;
        aclTrava = AclDe(trava);
        lidoPorNinguem = AbertoPorNinguem(trava);
      }
      parada.Solta();
    }
    EXPECT_EQ(SaidaDe(*filho), c.saida);
    ::close(lido);
    EXPECT_EQ(modoTrava, c.modoTrava);
    if (c.modoTrava >= 0) {
      EXPECT_EQ(grupoTrava, g.folha);
      EXPECT_EQ(aclTrava, "");
      EXPECT_EQ(lidoPorNinguem, std::strerror(EACCES));
    }
    if (c.saida == kEmUso) {
      EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
    } else {
      EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
    }
    // A lock file made for the run goes; the package's stays.
    std::vector<std::string> ficam{"folha.txt"};
    if (c.pasta == 0755 && c.modoSobra >= 0) ficam.insert(ficam.begin(), ".folha.txt.trava");
    EXPECT_EQ(Sobras(dir), ficam);
  }
  ::unsetenv("HOME");
}

// A run killed while it writes leaves its temporary file, of its user, and
// its lock goes with it: another member's run goes on, and removes what the
// dead one left, or names it where the sticky bit keeps it from doing so.
TEST_F(SubstituicaoArquivoTest, ALockDiesWithItsProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const struct Caso {
    const char* nome;
    mode_t pasta;
    bool existe;  // root's 0660 file of the group, rewritten in place
    bool sobraNomeada;
  } casos[] = {
      {"a new file in a group folder", 02775, false, false},
      {"a file rewritten in place in a group folder", 02775, true, false},
      {"a new file in a group folder with the sticky bit", 03775, false, true},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string grupo =
        PastaDoGrupo(pasta.Caminho("grupo" + std::to_string(++n)), g.folha, c.pasta);
    const std::string nome = grupo + "/nova.txt";
    if (c.existe) {
      teste::EscreveArquivo(nome, "anterior\r\n");
      ASSERT_EQ(::chown(nome.c_str(), 0, g.folha), 0);
      ASSERT_EQ(::chmod(nome.c_str(), 0660), 0);
    }
    {
      teste::Parada parada;
      const auto morto = IniciaGeracao(g.dono.nome, nome, &parada, "Escreve");
      parada.EsperaChegar();
      morto->Sinal(SIGKILL);
      EXPECT_EQ(morto->Espera().status, 128 + SIGKILL);
    }
    const std::string sobra = grupo + "/.nova.txt.gerando";
    ASSERT_TRUE(std::filesystem::exists(sobra));
    const std::string saida = SaidaDe(*IniciaGeracao(g.escritor.nome, nome));
    if (c.sobraNomeada) {
      EXPECT_EQ(saida,
                "O arquivo temporário " + sobra +
                    " ficou de uma geração de outro usuário que não terminou, e este usuário não "
                    "pode removê-lo; remova-o como esse usuário ou como administrador e "
                    "gere de novo");
      EXPECT_FALSE(std::filesystem::exists(nome));
    } else {
      EXPECT_EQ(saida, "(no error)");
      EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
      EXPECT_EQ(Sobras(grupo), std::vector<std::string>{"nova.txt"});
    }
  }
}

std::string TextoDaSobra(const std::string& sobra) {
  return "O arquivo temporário " + sobra +
         " ficou de uma geração de outro usuário que não terminou, e este usuário não pode "
         "removê-lo; remova-o como esse usuário ou como administrador e gere de novo";
}

std::string TextoDaTrava(const std::string& trava) {
  return "O arquivo de trava " + trava +
         " é de outro usuário, e este usuário não pode abri-lo nem removê-lo; remova-o como esse "
         "usuário ou como administrador e gere de novo";
}

unsigned UidDe(const std::string& conta) {
  const passwd* p = ::getpwnam(conta.c_str());
  if (p == nullptr) throw std::runtime_error("no account " + conta);
  return p->pw_uid;
}

// What a run that died, or another account, left where a generation puts its
// temporary file or its lock is never used again, whoever's it is: under the
// target's lock it is known dead, so it is removed and a new file made (a
// descriptor opened on the old one while its mode let others in reads none
// of the new lines). Where it cannot be removed (another account's, in a
// folder with the sticky bit) the message names it and nothing is written.
TEST_F(SubstituicaoArquivoTest, WhatARunLeftIsNeverUsedAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const struct Caso {
    const char* nome;
    mode_t pasta;        // root's folder of the group, of this mode
    const char* sobra;   // what was left beside folha.txt
    std::string deQuem;  // whose it is
    mode_t modo;
    std::string escritor;  // who generates folha.txt
    std::string alvoDe;    // whose folha.txt is; empty: none yet
    mode_t modoAlvo;
    bool nomeada;  // the message names what was left; nothing is written
  } casos[] = {
      {"the writer's own 0644 leftover", 02775, ".folha.txt.gerando", g.dono.nome, 0644,
       g.dono.nome, g.dono.nome, 0640, false},
      {"another member's 0660 leftover of a killed run", 02775, ".folha.txt.gerando",
       g.escritor.nome, 0660, g.dono.nome, g.escritor.nome, 0660, false},
      {"another account's leftover, generated by root", 0755, ".folha.txt.gerando", "nobody", 0600,
       "root", "root", 0644, false},
      {"a 0666 leftover another account planted in a sticky folder", 01777, ".folha.txt.gerando",
       g.escritor.nome, 0666, g.dono.nome, "", 0, true},
      {"a 0600 lock another account planted in a sticky folder", 01777, ".folha.txt.trava",
       g.escritor.nome, 0600, g.dono.nome, "", 0, true},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dir =
        PastaDoGrupo(pasta.Caminho("sobra" + std::to_string(++n)), g.folha, c.pasta);
    const std::string nome = dir + "/folha.txt";
    const std::string sobra = dir + "/" + c.sobra;
    if (!c.alvoDe.empty()) {
      teste::EscreveArquivo(nome, "anterior\r\n");
      ASSERT_EQ(::chown(nome.c_str(), UidDe(c.alvoDe), g.folha), 0);
      ASSERT_EQ(::chmod(nome.c_str(), c.modoAlvo), 0);
    }
    teste::EscreveArquivo(sobra, "sobra");
    ASSERT_EQ(::chown(sobra.c_str(), UidDe(c.deQuem), g.folha), 0);
    ASSERT_EQ(::chmod(sobra.c_str(), c.modo), 0);
    // As another account that opened it holds it.
    const int aberto = ::open(sobra.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(aberto, 0);
    const std::string saida = SaidaDe(*IniciaGeracao(c.escritor, nome));
    char lido[256];
    const ssize_t lidos = ::pread(aberto, lido, sizeof lido, 0);
    ::close(aberto);
    EXPECT_EQ(std::string(lido, lidos < 0 ? 0 : static_cast<std::size_t>(lidos)), "sobra")
        << "the file left there got lines";
    if (c.nomeada) {
      EXPECT_EQ(saida, std::string(c.sobra).ends_with(".trava") ? TextoDaTrava(sobra)
                                                                : TextoDaSobra(sobra));
      EXPECT_FALSE(std::filesystem::exists(nome));
      EXPECT_EQ(Sobras(dir), std::vector<std::string>{c.sobra});
    } else {
      EXPECT_EQ(saida, "(no error)");
      EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
      EXPECT_EQ(Sobras(dir), std::vector<std::string>{"folha.txt"});
    }
  }
}

// In a folder that everybody may write and that has the sticky bit (/tmp, a
// 1777 share), a file another account put there is not written, as a link of
// theirs is not followed (the rule of Linux's fs.protected_regular, whatever
// that setting says): its owner would read every line. The folder owner's
// file and the writer's own are written; so is another account's where the
// folder has no sticky bit.
TEST_F(SubstituicaoArquivoTest, AFileAnotherAccountPlantedInAStickyFolderIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const struct Caso {
    const char* nome;
    mode_t pasta;
    unsigned dono;  // of folha.txt
    mode_t modo;
    bool recusado;
  } casos[] = {
      {"another account's file", 01777, g.escritor.uid, 0622, true},
      {"the folder owner's file", 01777, 0, 0666, false},
      {"the writer's own file", 01777, g.dono.uid, 0644, false},
      {"another account's file, the folder without the sticky bit", 0777, g.escritor.uid, 0666,
       false},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dir = pasta.Caminho("publica" + std::to_string(++n));
    ::mkdir(dir.c_str(), 0700);
    ASSERT_EQ(::chmod(dir.c_str(), c.pasta), 0);
    const std::string nome = dir + "/folha.txt";
    teste::EscreveArquivo(nome, "anterior\r\n");
    ASSERT_EQ(::chown(nome.c_str(), c.dono, c.dono), 0);
    ASSERT_EQ(::chmod(nome.c_str(), c.modo), 0);
    const std::string saida = SaidaDe(*IniciaGeracao(g.dono.nome, nome));
    EXPECT_EQ(Sobras(dir), std::vector<std::string>{"folha.txt"});
    struct stat st {};
    ASSERT_EQ(::stat(nome.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.dono);
    if (c.recusado) {
      EXPECT_EQ(saida, "O arquivo " + nome +
                           " é de outro usuário numa pasta em que todos podem criar arquivos (com "
                           "o sticky bit, como /tmp): quem o pôs ali leria o que fosse gravado "
                           "nele, e nada foi gravado; um arquivo compartilhado deve ficar numa "
                           "pasta do grupo que o compartilha");
      EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
    } else {
      EXPECT_EQ(saida, "(no error)");
      EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
    }
  }
}

// Whether anything in the folder, itself included, is root's.
bool AlgoDeRoot(const std::string& pasta) {
  struct stat st {};
  if (::lstat(pasta.c_str(), &st) == 0 && st.st_uid == 0) return true;
  for (const auto& entrada : std::filesystem::recursive_directory_iterator(pasta)) {
    if (::lstat(entrada.path().c_str(), &st) == 0 && st.st_uid == 0) return true;
  }
  return false;
}

// The copy of a rewrite in place goes to the user's own folder under the home
// only where the home is the user's and may be written; otherwise to a folder
// of the user's own elsewhere (/var/tmp/ximbra-<user>, or a new one of a
// random name where another account took that name), and never into another
// account's home. The target's folder refuses new names: a root's folder of
// mode 0755, and for root, whom no permission bits stop, the seam.
TEST_F(SubstituicaoArquivoTest, TheCopyOfARewriteInPlaceGoesToAFolderOfTheUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const teste::Conta hospede = teste::ContaDeTeste("ximbra-hospede");
  // The owner's home, 0755.
  const std::string casa = pasta.Caminho("casa-do-dono");
  ::mkdir(casa.c_str(), 0755);
  ASSERT_EQ(::chown(casa.c_str(), g.dono.uid, g.dono.gid), 0);
  // A home where root made ~/.local/state before, 0700.
  const std::string estragada = pasta.Caminho("casa-estragada");
  for (const std::string& parte : {estragada, estragada + "/.local", estragada + "/.local/state"}) {
    ::mkdir(parte.c_str(), 0700);
  }
  ASSERT_EQ(::chown(estragada.c_str(), g.dono.uid, g.dono.gid), 0);
  ASSERT_EQ(::chmod(estragada.c_str(), 0755), 0);
  // /var/tmp/ximbra-ximbra-hospede taken by another account.
  const std::string tomada = "/var/tmp/ximbra-" + hospede.nome;
  const auto limpa = [&] {
    for (const auto& entrada : std::filesystem::directory_iterator("/var/tmp")) {
      if (entrada.path().string().starts_with(tomada)) std::filesystem::remove_all(entrada.path());
    }
  };
  limpa();
  ASSERT_EQ(::mkdir(tomada.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(tomada.c_str(), 0777), 0);
  ASSERT_EQ(::chown(tomada.c_str(), g.escritor.uid, g.escritor.gid), 0);
  const struct Caso {
    const char* nome;
    std::string escritor;
    std::string home;
    std::string copias;  // the folder of the copy; ending in "-" for a random name after it
  } casos[] = {
      {"nobody, whose HOME cannot be written", "nobody", "/nonexistent", "/var/tmp/ximbra-nobody"},
      {"root with another account's HOME", "root", casa, "/var/tmp/ximbra-root"},
      {"the owner in its own home", g.dono.nome, casa, casa + "/.local/state/ximbra"},
      {"the owner in its home where root made ~/.local/state", g.dono.nome, estragada,
       "/var/tmp/ximbra-" + g.dono.nome},
      {"another account took the user's name in /var/tmp", hospede.nome, "/nonexistent",
       tomada + "-"},
  };
  const std::string fechada = PastaDoGrupo(pasta.Caminho("fechada"), 0, 0755);
  const std::string nome = fechada + "/folha.txt";
  const char* antes = std::getenv("HOME");
  const std::string home = antes == nullptr ? "/root" : antes;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::EscreveArquivo(nome, "anterior\r\n");
    ASSERT_EQ(::chown(nome.c_str(), UidDe(c.escritor), 0), 0);
    ASSERT_EQ(::chmod(nome.c_str(), 0644), 0);
    ::setenv("HOME", c.home.c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    teste::FilhoEmCurso filho(c.escritor, [&] {
      SistemaAnotado sistema;
      std::string copia;
      sistema.antes = [&](const std::string& passo, const std::string& caminho) {
        if (passo != "CriaTemporario") return;
        if (caminho.starts_with(fechada + "/")) throw plataforma::ErroDoSistema(EACCES);
        copia = caminho;
      };
      try {
        Gera(nome, sistema);
        std::cout << copia << std::flush;
      } catch (const Erro& e) {
        std::cout << e.what() << std::flush;
      }
      return 0;
    });
    const std::string copia = SaidaDe(filho);
    ::setenv("HOME", home.c_str(), 1);
    const std::string saida = std::filesystem::path(copia).parent_path().string();
    EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas)) << saida;
    EXPECT_EQ(Sobras(fechada), std::vector<std::string>{"folha.txt"});
    if (c.copias.ends_with("-")) {
      EXPECT_TRUE(saida.starts_with(c.copias) && saida.size() == c.copias.size() + 6) << saida;
      EXPECT_TRUE(Sobras(tomada).empty()) << "the copy went into another account's folder";
    } else {
      EXPECT_EQ(saida, c.copias);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(saida.c_str(), &st), 0) << saida;
    EXPECT_EQ(st.st_uid, UidDe(c.escritor));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Nothing of this copy is left (others may use the folder meanwhile).
    const std::string inicio = NomeSo(copia).substr(0, NomeSo(copia).find(".gerando"));
    for (const std::string& resta : Sobras(saida)) EXPECT_FALSE(resta.starts_with(inicio)) << resta;
    EXPECT_FALSE(AlgoDeRoot(casa)) << "root left something in another account's home";
  }
  limpa();
}

// A new file grants exactly the access the old one did; a file with more
// than one name keeps them all, each with the new lines.
TEST_F(SubstituicaoArquivoTest, AccessAclsAndOtherNamesStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const std::string grupo = PastaDoGrupo(pasta.Caminho("grupo"), g.folha, 02775);

  // The owner's 0600 file that user nobody may also write: the ACL's mask
  // shows as the group bits, which must not become real group access.
  const std::string comAcl = grupo + "/folha.txt";
  teste::EscreveArquivo(comAcl, "anterior\r\n");
  ASSERT_EQ(::chown(comAcl.c_str(), g.dono.uid, g.folha), 0);
  ASSERT_EQ(::chmod(comAcl.c_str(), 0600), 0);
  ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-m", "u:nobody:rw", comAcl}).status, 0);
  const std::string acl = AclDe(comAcl);
  ASSERT_FALSE(acl.empty());
  EXPECT_EQ(SaidaDe(*IniciaGeracao(g.dono.nome, comAcl)), "(no error)");
  EXPECT_EQ(AclDe(comAcl), acl);
  struct stat st {};
  ASSERT_EQ(::stat(comAcl.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  const auto membro = teste::ComoUsuario(g.escritor.nome, [&] {
    std::cout << (::open(comAcl.c_str(), O_RDONLY) < 0 ? std::strerror(errno) : "opened")
              << std::flush;
    return 0;
  });
  EXPECT_EQ(membro.saida, std::strerror(EACCES));
  const auto ninguem = teste::ComoNinguem([&] {
    std::cout << Linhas(LeArquivo(comAcl)).size() << std::flush;
    return 0;
  });
  EXPECT_EQ(ninguem.saida + ninguem.excecao, std::to_string(kLinhas.size()));

  // Two names of one file.
  const std::string primeiro = grupo + "/dois.txt";
  const std::string segundo = grupo + "/outro-nome.txt";
  teste::EscreveArquivo(primeiro, "anterior\r\n");
  ASSERT_EQ(::chown(primeiro.c_str(), g.dono.uid, g.folha), 0);
  ASSERT_EQ(::link(primeiro.c_str(), segundo.c_str()), 0);
  EXPECT_EQ(SaidaDe(*IniciaGeracao(g.dono.nome, primeiro)), "(no error)");
  EXPECT_EQ(Ordenadas(Linhas(LeArquivo(segundo))), Ordenadas(kLinhas));
  struct stat um {
  }, outro{};
  ASSERT_EQ(::stat(primeiro.c_str(), &um), 0);
  ASSERT_EQ(::stat(segundo.c_str(), &outro), 0);
  EXPECT_EQ(um.st_ino, outro.st_ino);
  EXPECT_EQ(um.st_nlink, 2u);
  EXPECT_EQ(Sobras(grupo), (std::vector<std::string>{"dois.txt", "folha.txt", "outro-nome.txt"}));

  // A folder's default ACL gives each new file in it an access ACL, the
  // temporary file too: a target that has none gets none.
  const std::string herda = pasta.Caminho("herda");
  ::mkdir(herda.c_str(), 0755);
  const std::string semAcl = herda + "/folha.txt";
  teste::EscreveArquivo(semAcl, "anterior\r\n");
  ASSERT_EQ(::chmod(semAcl.c_str(), 0640), 0);
  ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-d", "-m", "u:nobody:r", herda}).status, 0);
  Gera(semAcl);
  EXPECT_EQ(AclDe(semAcl), "");
  ASSERT_EQ(::stat(semAcl.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const auto outraConta = teste::ComoNinguem([&] {
    std::cout << (::open(semAcl.c_str(), O_RDONLY) < 0 ? std::strerror(errno) : "opened")
              << std::flush;
    return 0;
  });
  EXPECT_EQ(outraConta.saida, std::strerror(EACCES));

  // A new file there gets the access of any file made there: the folder's
  // default ACL, which here keeps the others out, not the umask's mode.
  const std::string fechada = pasta.Caminho("fechada");
  ::mkdir(fechada.c_str(), 0755);
  ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-d", "-m", "u::rw,g::rw,o::-", fechada}).status, 0);
  const std::string comparacao = fechada + "/feito.txt";
  ::close(::open(comparacao.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
  const std::string nova = fechada + "/nova.txt";
  Gera(nova);
  struct stat feito {};
  ASSERT_EQ(::stat(comparacao.c_str(), &feito), 0);
  ASSERT_EQ(::stat(nova.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, feito.st_mode & 07777);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(AclDe(nova), AclDe(comparacao));
  const auto estranho = teste::ComoNinguem([&] {
    std::cout << (::open(nova.c_str(), O_RDONLY) < 0 ? std::strerror(errno) : "opened")
              << std::flush;
    return 0;
  });
  EXPECT_EQ(estranho.saida, std::strerror(EACCES));
}

// In a folder another account may write (a group's, one of everybody's,
// sticky or not, or one an ACL entry opens to another account), a link is
// followed only when it is the writer's, root's or the folder owner's, on
// every name of the path: one that another account planted there to make the
// writer write its own private file is refused, and nothing is written
// anywhere. Root follows no other link either. In a folder only its owner may
// write, any link is followed.
TEST_F(SubstituicaoArquivoTest, ALinkOfAnotherAccountWhereOthersMayWriteIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const Grupo g = ContasDoGrupo();
  const teste::Conta hospede = teste::ContaDeTeste("ximbra-hospede");
  // The writer's private folder and file.
  const std::string casa = pasta.Caminho("casa");
  ::mkdir(casa.c_str(), 0700);
  ASSERT_EQ(::chown(casa.c_str(), g.dono.uid, g.dono.gid), 0);
  const std::string segredo = casa + "/segredo.txt";
  teste::EscreveArquivo(segredo, "segredo");
  ASSERT_EQ(::chown(segredo.c_str(), g.dono.uid, g.dono.gid), 0);
  ASSERT_EQ(::chmod(segredo.c_str(), 0600), 0);
  const std::string alvo = casa + "/alvo.txt";
  const struct Caso {
    const char* nome;
    mode_t pasta;
    unsigned donoPasta, grupoPasta;
    const char* acl;     // of the folder, for setfacl -m; nullptr: none
    unsigned dono;       // of the link
    const char* link;    // in the folder
    std::string aponta;  // what it holds
    const char* caixa;   // the target's name, in the folder
    std::string escritor;
    bool recusado;
  } casos[] = {
      {"another account's link", 01777, 0, 0, nullptr, g.escritor.uid, "folha.txt", segredo,
       "folha.txt", g.dono.nome, true},
      {"another account's link to a folder, on the way", 01777, 0, 0, nullptr, g.escritor.uid, "d",
       casa, "d/segredo.txt", g.dono.nome, true},
      {"the writer's own link", 01777, 0, 0, nullptr, g.dono.uid, "folha.txt", alvo, "folha.txt",
       g.dono.nome, false},
      {"a link of the folder's owner", 01777, 0, 0, nullptr, 0, "folha.txt", alvo, "folha.txt",
       g.dono.nome, false},
      {"another account's link, the folder without the sticky bit", 0777, 0, 0, nullptr,
       g.escritor.uid, "folha.txt", segredo, "folha.txt", g.dono.nome, true},
      {"another member's link in a group folder", 02775, 0, g.folha, nullptr, g.escritor.uid,
       "folha.txt", segredo, "folha.txt", g.dono.nome, true},
      {"another member's link to a folder, on the way in a group folder", 02775, 0, g.folha,
       nullptr, g.escritor.uid, "sub", casa, "sub/segredo.txt", g.dono.nome, true},
      {"another member's link in a group folder, generated by root", 02775, 0, g.folha, nullptr,
       g.escritor.uid, "folha.txt", segredo, "folha.txt", "root", true},
      {"the writer's own link in a group folder", 02775, 0, g.folha, nullptr, g.dono.uid,
       "folha.txt", alvo, "folha.txt", g.dono.nome, false},
      {"root's link in another member's group folder", 02775, g.escritor.uid, g.folha, nullptr, 0,
       "folha.txt", alvo, "folha.txt", g.dono.nome, false},
      {"the folder owner's link in a group folder", 02775, g.escritor.uid, g.folha, nullptr,
       g.escritor.uid, "folha.txt", alvo, "folha.txt", g.dono.nome, false},
      {"another account's link in a folder an ACL entry lets it write", 0755, 0, 0,
       "u:ximbra-hospede:rwx", hospede.uid, "folha.txt", segredo, "folha.txt", g.dono.nome, true},
      {"another account's link in a folder only its owner writes", 0755, 0, 0, nullptr, hospede.uid,
       "folha.txt", alvo, "folha.txt", g.dono.nome, false},
      {"another account's link in a folder whose ACL names only the writer", 0755, 0, 0,
       "u:ximbra-dono:rwx", hospede.uid, "folha.txt", alvo, "folha.txt", g.dono.nome, false},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string publica = pasta.Caminho("publica" + std::to_string(++n));
    ::mkdir(publica.c_str(), 0700);
    ASSERT_EQ(::chown(publica.c_str(), c.donoPasta, c.grupoPasta), 0);
    ASSERT_EQ(::chmod(publica.c_str(), c.pasta), 0);
    if (c.acl != nullptr) {
      ASSERT_EQ(teste::Roda("/usr/bin/setfacl", {"-m", c.acl, publica}).status, 0);
    }
    const std::string link = publica + "/" + c.link;
    ASSERT_EQ(::symlink(c.aponta.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.dono, c.dono), 0);
    ::unlink(alvo.c_str());
    const std::string saida = SaidaDe(*IniciaGeracao(c.escritor, publica + "/" + c.caixa));
    EXPECT_EQ(LeArquivo(segredo), "segredo");
    EXPECT_EQ(Sobras(publica), std::vector<std::string>{c.link});
    if (c.recusado) {
      EXPECT_EQ(saida, "File access denied");
      EXPECT_EQ(Sobras(casa), std::vector<std::string>{"segredo.txt"});
    } else {
      EXPECT_EQ(saida, "(no error)");
      EXPECT_EQ(Ordenadas(Linhas(LeArquivo(alvo))), Ordenadas(kLinhas));
    }
  }
}

// A chmod of the target while a generation holds its lock file leaves that
// lock file with the bits of the target's earlier mode. It stays the lock
// while its holder runs: a second generation is refused (not handed a lock
// of its own over a removed one), the holder's end removes only its own
// file, and the next run makes it anew with the bits of the mode now.
TEST_F(SubstituicaoArquivoTest, ALockHeldWhileTheTargetsModeChangesStaysTheOnlyOne) {
  const struct Caso {
    const char* nome;
    mode_t antes, depois;
    mode_t novaTrava;  // the lock file the next run makes
  } casos[] = {
      {"0664 to 0600", 0664, 0600, 0600},
      {"0644 to 0664", 0644, 0664, 0660},
      {"0666 to 0644", 0666, 0644, 0600},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string nome = pasta.Caminho("folha.txt");
    const std::string trava = pasta.Caminho(".folha.txt.trava");
    teste::EscreveArquivo(nome, "anterior\r\n");
    ASSERT_EQ(::chmod(nome.c_str(), c.antes), 0);
    auto primeira = std::make_unique<TravaDoAlvo>(nome, Espera::kRecusa);
    struct stat daPrimeira {};
    ASSERT_EQ(::stat(trava.c_str(), &daPrimeira), 0);
    ASSERT_EQ(::chmod(nome.c_str(), c.depois), 0);
    bool recusada = false;
    try {
      TravaDoAlvo segunda(nome, Espera::kRecusa);
    } catch (const ArquivoEmUso&) {
      recusada = true;
    }
    EXPECT_TRUE(recusada);
    struct stat agora {};
    ASSERT_EQ(::stat(trava.c_str(), &agora), 0);
    EXPECT_EQ(agora.st_ino, daPrimeira.st_ino) << "the holder's lock file was replaced";
    primeira.reset();
    EXPECT_NE(::access(trava.c_str(), F_OK), 0);
    {
      const TravaDoAlvo terceira(nome, Espera::kRecusa);
      ASSERT_EQ(::stat(trava.c_str(), &agora), 0);
      EXPECT_EQ(agora.st_mode & 07777, c.novaTrava);
    }
    EXPECT_TRUE(Gera(nome));
    EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"folha.txt"});
  }
}

// A target removed after its generation opened it (the statement runs
// between the two) is not written into the removed file under a success:
// the rewrite in place fails as for a missing file, and leaves nothing.
TEST_F(SubstituicaoArquivoTest, ATargetRemovedBeforeItsRewriteInPlaceIsNotReportedWritten) {
  const std::string nome = pasta.Caminho("folha.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  SistemaAnotado sistema;
  sistema.semAtributos = true;  // another member's file: rewritten in place
  TravaDoAlvo trava(nome, Espera::kRecusa, sistema);
  ASSERT_EQ(::unlink(nome.c_str()), 0);
  std::string erro = "(no error)";
  try {
    SubstituicaoArquivo arquivo(std::move(trava), SubstituicaoArquivo::Modo::kExclusivo);
    arquivo.Escreve(kConteudo);
    arquivo.Conclui();
  } catch (const ErroEntradaSaida& e) {
    erro = std::string(e.what()) + " (" + std::to_string(e.Codigo()) + ")";
  }
  EXPECT_EQ(erro, plataforma::ErroDoSistema(ENOENT).what() + std::string(" (2)"));
  EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ximbra::escrita
