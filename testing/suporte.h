// What the tests share: the private MariaDB server that ctest starts for them
// (scripts/servidor, fixture "mariadb"), direct access to it as root, the
// server's general query log, a child process that runs as user nobody or
// as an account made for the tests, temporary folders and whole-file reads and writes.
//
// A test that uses the server is registered with ximbra_testes_banco(target)
// (testing/CMakeLists.txt), which gives it the server's folder in
// XIMBRA_TESTE_DIR and never runs two of those tests at the same time.
//
// Failures are std::runtime_error; inside a test body gtest reports the text
// and fails the test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ximbra::teste {

// Where the test server listens and how to get in as root.
struct Servidor {
  std::string host = "127.0.0.1";
  unsigned porta = 3306;
  std::string senha;   // root's password (for root@127.0.0.1 and root@localhost)
  std::string socket;  // the server's Unix socket
  std::string dir;     // the server's folder (XIMBRA_TESTE_DIR)
  // The folder of the TLS server's certificates, ending in "/", empty for the
  // first server: ca.pem (the authority of the server's certificate, which
  // names 127.0.0.1 only; the server also listens on 127.0.0.2) and
  // outra-ca.pem (an authority that signed nothing of the server's).
  std::string tls;
};

// The server named by XIMBRA_TESTE_DIR. Read, and checked to answer, on the
// first call; throws with a message saying what is missing when the variable
// is not set, the folder holds no server or the server does not answer.
const Servidor& ServidorTeste();

// The second test server (testing/servidor_tls, fixture "mariadb_tls"), named
// by XIMBRA_TESTE_TLS_DIR: TLS on 127.0.0.1 and 127.0.0.2, clear TCP sessions
// refused (require_secure_transport), the Unix socket open as on the first.
// Registered with ximbra_testes_tls(target). Fails as ServidorTeste() does.
const Servidor& ServidorTls();

// One row of a result; std::nullopt is SQL NULL. Texts are the bytes the
// server sent (latin1 connection: a latin1 column arrives byte for byte).
using Linha = std::vector<std::optional<std::string>>;

// Runs the statements in `sql` (several, separated by ';', are allowed) as
// root through the Unix socket of `servidor` (without it: ServidorTeste()), on a connection of
// their own with latin1 as its character set, in database `banco` when it is not empty. Throws
// std::runtime_error whose what() is the client library's error text
// (mysql_error) when connecting or any of the statements fails.
void Executa(const std::string& sql, const std::string& banco = "");
void Executa(const Servidor& servidor, const std::string& sql, const std::string& banco = "");

// As Executa(); returns the rows of the last statement that returned rows
// (none when no statement did).
std::vector<Linha> Consulta(const std::string& sql, const std::string& banco = "");
std::vector<Linha> Consulta(const Servidor& servidor, const std::string& sql,
                            const std::string& banco = "");

// Drops database `nome` if it exists, creates it (latin1) with the tables
// empresa, clientes and receber of testing/esquema.sql, then runs `dados`
// (usually INSERTs) in it.
void CriaBanco(const std::string& nome, const std::string& dados = "");
void CriaBanco(const Servidor& servidor, const std::string& nome, const std::string& dados = "");

// While alive, the server writes its general query log into a file of its
// own in the server's folder; the destructor turns the log off and deletes
// the file. One at a time.
class LogGeral {
 public:
  LogGeral();
  ~LogGeral();
  LogGeral(const LogGeral&) = delete;
  LogGeral& operator=(const LogGeral&) = delete;

  // The statements logged as "Query" since construction, from every
  // connection, in the order the server received them, each as the server
  // logged it: the text as sent, line breaks included, less the white space
  // (line breaks too) at both ends and the trailing ';'s, which the server
  // strips. A batch of several statements sent at once is one entry.
  std::vector<std::string> Comandos() const;

  const std::string& Arquivo() const { return arquivo_; }

 private:
  std::string arquivo_;
};

// What a child made by ComoNinguem() did.
struct ResultadoFilho {
  // corpo's return value as an exit status (0 to 255); 128 + the signal
  // number when the child was killed by a signal; 255 when corpo threw or
  // the child could not become nobody (excecao says which).
  int status = 0;
  // Everything the child wrote to its standard output (std::cout, printf,
  // write(1, ...)); its standard error is not captured.
  std::string saida;
  // what() of the exception that left corpo, or the reason the child could
  // not drop its privileges; empty otherwise.
  std::string excecao;
};

// Runs corpo in a child process (fork) that, when the tests run as root,
// first drops to user nobody (supplementary groups cleared, nobody's group
// and user), so that file permissions apply to it; as any other user it
// keeps that user. The child ends with _exit: no destructors of statics, no
// gtest output. Do not use gtest assertions inside corpo (the parent never
// sees them): return a status or print what the parent should check.
ResultadoFilho ComoNinguem(std::function<int()> corpo);

// A user account of this machine that tests act as.
struct Conta {
  std::string nome;
  unsigned uid = 0;
  unsigned gid = 0;  // its primary group
};

// The group `nome`'s id; the group is made (groupadd) when the machine has
// none of that name. Throws when it cannot be made (not root).
unsigned GrupoDeTeste(const std::string& nome);
// The user `nome`, made when missing (useradd: no home, no login shell, a
// primary group of its own name), and made a member of each of `grupos`
// (GrupoDeTeste). Throws when it cannot be made (not root).
Conta ContaDeTeste(const std::string& nome, const std::vector<std::string>& grupos = {});

// As ComoNinguem(), but the child becomes the account `nome` with its
// primary and supplementary groups. Only root can do that: as another user
// it throws.
ResultadoFilho ComoUsuario(const std::string& nome, std::function<int()> corpo);

// POSIX only: a child that runs corpo while the test goes on, as user
// `usuario` with its groups (empty: as ComoNinguem()), by ComoUsuario()'s
// rules for corpo. Dropped before Espera(), it is killed.
class FilhoEmCurso {
 public:
  FilhoEmCurso(const std::string& usuario, std::function<int()> corpo);
  ~FilhoEmCurso();
  FilhoEmCurso(const FilhoEmCurso&) = delete;
  FilhoEmCurso& operator=(const FilhoEmCurso&) = delete;

  // Waits for the child's end.
  ResultadoFilho Espera();
  // Sends it the signal (SIGKILL: a run that dies).
  void Sinal(int sinal);

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

// POSIX only: a point where a child stops until the test lets it go on.
// Made before the child (one child per Parada); the child calls Chega(), the
// test EsperaChegar() then Solta().
class Parada {
 public:
  Parada();
  ~Parada();
  Parada(const Parada&) = delete;
  Parada& operator=(const Parada&) = delete;

  // In the child: says that it is there, then waits to be let go.
  void Chega();
  // In the test: until the child is there. Throws when the child ended
  // before it got there.
  void EsperaChegar();
  void Solta();

 private:
  int chegou_[2] = {-1, -1};
  int solta_[2] = {-1, -1};
};

// A new folder under /tmp (mode 0777, so that a nobody child can create
// files in it), removed with everything in it at destruction.
class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::string& Caminho() const { return caminho_; }
  // Caminho() + "/" + nome.
  std::string Caminho(std::string_view nome) const;

 private:
  std::string caminho_;
};

// The whole file, byte for byte. Throws when it cannot be read.
std::string LeArquivo(const std::string& caminho);
// Creates or truncates the file and writes `conteudo` byte for byte. Throws
// when it cannot be written.
void EscreveArquivo(const std::string& caminho, std::string_view conteudo);

// The lines of a text, each with its CR LF (the last one as it is).
inline std::vector<std::string> Linhas(const std::string& conteudo) {
  std::vector<std::string> linhas;
  for (std::size_t i = 0; i < conteudo.size();) {
    const auto fim = conteudo.find("\r\n", i);
    if (fim == std::string::npos) {
      linhas.push_back(conteudo.substr(i));
      break;
    }
    linhas.push_back(conteudo.substr(i, fim + 2 - i));
    i = fim + 2;
  }
  return linhas;
}

// The same, sorted.
inline std::vector<std::string> Ordenadas(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The names in a folder, sorted.
inline std::vector<std::string> Sobras(const std::string& pasta) {
  std::vector<std::string> nomes;
  for (const auto& e : std::filesystem::directory_iterator(pasta)) {
    nomes.push_back(e.path().filename().string());
  }
  return Ordenadas(nomes);
}

// The last name of a path.
inline std::string NomeSo(const std::string& caminho) {
  return std::filesystem::path(caminho).filename().string();
}

// Waits (up to 30 s) until another connection is running a statement that
// holds `trecho`, as the server's process list shows it (a reading of the
// process list itself never counts). Throws when none shows in time.
void EsperaComando(const std::string& trecho);

// The code the client library shows for a connection nothing accepts, as in
// "Can't connect to server on '127.0.0.1' (111)": the system's own refusal
// ("111" on Linux, "10061" on Windows).
extern const char* const kConexaoRecusada;

// What a program run by Roda() did.
struct Saida {
  int status = -1;
  std::string out, err;
};

// POSIX only: everything read from the descriptor until its end.
std::string LeTudo(int fd);

// POSIX only: a pseudo-terminal; what a program writes to the terminal side
// is read from the other.
struct Terminal {
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  int mestre;
  std::string nome;
};

// Runs programa with args, the environment plus ambiente ("NAME=value"),
// entrada on its standard input; waits for it. With terminal (POSIX only),
// standard error is that terminal (its output lands in err). On Windows the program's
// output, which it writes in the ANSI code page with CR LF line ends, is
// given back as UTF-8 with LF line ends, as the program would write it
// elsewhere.
Saida Roda(const std::string& programa, std::vector<std::string> args,
           std::vector<std::string> ambiente = {"LC_ALL=C"}, const std::string& entrada = "",
           const Terminal* terminal = nullptr);

// Windows only: holds the file open, letting nobody else read or write it,
// for as long as it lives, as another program may (a sharing violation for
// everyone else). Throws when it cannot be opened.
class ArquivoPreso {
 public:
  explicit ArquivoPreso(const std::string& caminho);
  ~ArquivoPreso();
  ArquivoPreso(const ArquivoPreso&) = delete;
  ArquivoPreso& operator=(const ArquivoPreso&) = delete;

 private:
  void* alca_;
};

// Sets the process's time zone to the POSIX rule `regra` (TZ) and has the C
// library read it again.
void DefineFusoHorario(const std::string& regra);

// Waits until the socket is readable (eventos bit 1), writable (2) or has
// urgent data or an error (4), or prazoMs have passed (-1: no limit), as a
// caller of the client library's non-blocking calls does; returns what came
// in the same bits, and 8 when the time ran out.
int EsperaSoquete(std::intptr_t soquete, int eventos, int prazoMs);

// Two connected stream sockets, closed when dropped: a byte sent into one
// end (Envia) makes the other, Soquete(), readable until it is read
// (Recebe). A Unix socket pair on POSIX, a loopback TCP connection on
// Windows. Failures throw std::runtime_error.
class ParDeSoquetes {
 public:
  ParDeSoquetes();
  ~ParDeSoquetes();
  ParDeSoquetes(const ParDeSoquetes&) = delete;
  ParDeSoquetes& operator=(const ParDeSoquetes&) = delete;

  std::intptr_t Soquete() const { return lados_[0]; }
  void Envia();
  void Recebe();

 private:
  std::intptr_t lados_[2];
};

// Stop and start the test server again (scripts/servidor para / inicia on the
// same folder), for tests of what happens when the server goes away. Data and
// password survive; settings made with SET GLOBAL do not. A test that stops
// the server must start it again before it ends. MataServidor kills it
// instead (scripts/servidor mata), as a crash would.
void ParaServidor();
void MataServidor();
void IniciaServidor();

// While it lives the test server is held where it is (scripts/servidor
// pausa): connections are taken by the system and nothing is answered, so
// that whatever the program asks of it lasts. It goes on at Continua() or
// at the end.
class ServidorPausado final {
 public:
  ServidorPausado();
  ~ServidorPausado();
  ServidorPausado(const ServidorPausado&) = delete;
  ServidorPausado& operator=(const ServidorPausado&) = delete;

  void Continua();

 private:
  bool pausado_ = false;
};

}  // namespace ximbra::teste
