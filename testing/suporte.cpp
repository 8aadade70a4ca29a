#include "testing/suporte.h"

#include <fcntl.h>
#include <grp.h>
#include <mysql.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ximbra::teste {

namespace {

[[noreturn]] void FalhaSistema(const std::string& oque) {
  throw std::runtime_error(oque + ": " + std::strerror(errno));
}

// A connection of the harness's own, closed at the end of the scope.
class ConexaoRoot {
 public:
  ConexaoRoot(const Servidor& servidor, const std::string& banco) : mysql_(mysql_init(nullptr)) {
    if (mysql_ == nullptr) throw std::runtime_error("mysql_init failed");
    mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "latin1");
    if (mysql_real_connect(mysql_, "localhost", "root", servidor.senha.c_str(),
                           banco.empty() ? nullptr : banco.c_str(), 0, servidor.socket.c_str(),
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
      std::string erro = mysql_error(mysql_);
      mysql_close(mysql_);
      throw std::runtime_error(erro);
    }
  }
  ~ConexaoRoot() { mysql_close(mysql_); }
  ConexaoRoot(const ConexaoRoot&) = delete;
  ConexaoRoot& operator=(const ConexaoRoot&) = delete;

  // Runs every statement of sql; the rows of the last one that returned rows
  // go to *linhas when it is given.
  void Roda(const std::string& sql, std::vector<Linha>* linhas) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) Falha();
    for (;;) {
      MYSQL_RES* resultado = mysql_store_result(mysql_);
      if (resultado != nullptr) {
        if (linhas != nullptr) *linhas = Linhas(resultado);
        mysql_free_result(resultado);
      } else if (mysql_field_count(mysql_) != 0) {
        Falha();
      }
      const int proximo = mysql_next_result(mysql_);
      if (proximo > 0) Falha();
      if (proximo < 0) break;
    }
  }

 private:
  [[noreturn]] void Falha() { throw std::runtime_error(mysql_error(mysql_)); }

  static std::vector<Linha> Linhas(MYSQL_RES* resultado) {
    std::vector<Linha> linhas;
    const unsigned colunas = mysql_num_fields(resultado);
    while (MYSQL_ROW linha = mysql_fetch_row(resultado)) {
      const unsigned long* tamanhos = mysql_fetch_lengths(resultado);
      Linha valores;
      for (unsigned i = 0; i < colunas; ++i) {
        if (linha[i] == nullptr) {
          valores.emplace_back(std::nullopt);
        } else {
          valores.emplace_back(std::string(linha[i], tamanhos[i]));
        }
      }
      linhas.push_back(std::move(valores));
    }
    return linhas;
  }

  MYSQL* mysql_;
};

Servidor LeServidor(const char* variavel, const char* fixture, const char* inicio) {
  const char* dir = std::getenv(variavel);
  if (dir == nullptr || *dir == '\0') {
    throw std::runtime_error(std::string(variavel) +
                             " is not set. Database tests need the private test server: run them "
                             "through ctest (fixture \"" +
                             fixture + "\"), or start one with '" + inicio + "' and set " +
                             variavel + "=DIR.");
  }
  Servidor servidor;
  servidor.dir = dir;
  servidor.socket = servidor.dir + "/sock";
  std::ifstream senha(servidor.dir + "/senha");
  if (!std::getline(senha, servidor.senha) || servidor.senha.empty()) {
    throw std::runtime_error("No test server in " + std::string(variavel) + "=" + servidor.dir +
                             " (" + servidor.dir + "/senha is missing): start it with '" + inicio +
                             "'.");
  }
  try {
    ConexaoRoot teste(servidor, "");
    std::vector<Linha> porta;
    teste.Roda("SELECT @@port", &porta);
    servidor.porta = static_cast<unsigned>(std::stoul(porta.at(0).at(0).value()));
  } catch (const std::runtime_error& erro) {
    throw std::runtime_error("The test server in " + servidor.dir +
                             " does not answer (start it with '" + inicio + "'): " + erro.what());
  }
  return servidor;
}

void RodaScriptServidor(const char* acao) {
  const Servidor& servidor = ServidorTeste();
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t filho = fork();
  if (filho < 0) FalhaSistema("fork");
  if (filho == 0) {
    execl(XIMBRA_SCRIPT_SERVIDOR, XIMBRA_SCRIPT_SERVIDOR, acao, servidor.dir.c_str(),
          static_cast<char*>(nullptr));
    std::perror("exec " XIMBRA_SCRIPT_SERVIDOR);
    _exit(127);
  }
  int status = 0;
  while (waitpid(filho, &status, 0) < 0) {
    if (errno != EINTR) FalhaSistema("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(std::string("scripts/servidor ") + acao + " " + servidor.dir +
                             " failed (status " + std::to_string(status) + ")");
  }
}

// Lines of a general query log. An entry starts with a line that carries the
// thread id and the command ("YYMMDD HH:MM:SS\t    12 Query\tSELECT ..." when
// the second changed, "\t\t    12 Query\tSELECT ..." otherwise); the lines
// that follow it without that prefix continue its argument. When the server
// opens the file it writes a three-line header.
std::vector<std::string> ComandosDoLog(const std::string& texto) {
  static const std::regex kEntrada(
      R"(^(?:\d{6} [ \d]\d:\d\d:\d\d\t|\t\t) *\d+ ([A-Z][A-Za-z ]*)\t)");
  static const std::string kFimCabecalho = "Time\t\t    Id Command\tArgument";

  std::vector<std::string> linhas;
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    linhas.push_back(texto.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }

  std::vector<std::string> comandos;
  std::string atual;       // argument of the current Query entry
  bool emComando = false;  // atual holds one
  bool dentro = false;     // inside some entry (Query or not)
  auto fecha = [&] {
    if (emComando) comandos.push_back(std::move(atual));
    atual.clear();
    emComando = false;
    dentro = false;
  };
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    const std::string& linha = linhas[i];
    if (i + 2 < linhas.size() && linha.ends_with(" started with:") &&
        linhas[i + 1].starts_with("Tcp port: ") && linhas[i + 2] == kFimCabecalho) {
      fecha();
      i += 2;
      continue;
    }
    std::smatch partes;
    if (std::regex_search(linha, partes, kEntrada)) {
      fecha();
      dentro = true;
      if (partes[1] == "Query") {
        atual = linha.substr(partes.length(0));
        emComando = true;
      }
      continue;
    }
    if (emComando) {
      atual += '\n';
      atual += linha;
    } else if (!dentro && !linha.empty()) {
      throw std::runtime_error("Unexpected line in the general query log: " + linha);
    }
  }
  fecha();
  return comandos;
}

// Reads everything from both descriptors until both are at end of file.
void LeAteOFim(int saida, std::string& textoSaida, int erro, std::string& textoErro) {
  pollfd fds[2] = {{saida, POLLIN, 0}, {erro, POLLIN, 0}};
  std::string* destinos[2] = {&textoSaida, &textoErro};
  int abertos = 2;
  while (abertos > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      FalhaSistema("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char bloco[4096];
      const ssize_t lidos = read(fds[i].fd, bloco, sizeof bloco);
      if (lidos < 0 && errno == EINTR) continue;
      if (lidos <= 0) {
        fds[i].fd = -1;
        --abertos;
      } else {
        destinos[i]->append(bloco, static_cast<std::size_t>(lidos));
      }
    }
  }
}

void EscreveTudo(int fd, std::string_view texto) {
  while (!texto.empty()) {
    const ssize_t escritos = write(fd, texto.data(), texto.size());
    if (escritos < 0) {
      if (errno == EINTR) continue;
      return;
    }
    texto.remove_prefix(static_cast<std::size_t>(escritos));
  }
}

}  // namespace

const Servidor& ServidorTeste() {
  static const Servidor servidor = [] {
    const char* dir = std::getenv("XIMBRA_TESTE_DIR");
    const std::string inicio = std::string("scripts/servidor inicia ") + (dir ? dir : "DIR");
    return LeServidor("XIMBRA_TESTE_DIR", "mariadb", inicio.c_str());
  }();
  return servidor;
}

const Servidor& ServidorTls() {
  static const Servidor servidor = [] {
    const char* dir = std::getenv("XIMBRA_TESTE_TLS_DIR");
    const std::string inicio =
        std::string("testing/servidor_tls inicia ") + (dir ? dir : "DIR") + " PORTA";
    Servidor lido = LeServidor("XIMBRA_TESTE_TLS_DIR", "mariadb_tls", inicio.c_str());
    lido.tls = lido.dir + "/tls/";
    return lido;
  }();
  return servidor;
}

void Executa(const std::string& sql, const std::string& banco) {
  Executa(ServidorTeste(), sql, banco);
}

void Executa(const Servidor& servidor, const std::string& sql, const std::string& banco) {
  ConexaoRoot conexao(servidor, banco);
  conexao.Roda(sql, nullptr);
}

std::vector<Linha> Consulta(const std::string& sql, const std::string& banco) {
  return Consulta(ServidorTeste(), sql, banco);
}

std::vector<Linha> Consulta(const Servidor& servidor, const std::string& sql,
                            const std::string& banco) {
  ConexaoRoot conexao(servidor, banco);
  std::vector<Linha> linhas;
  conexao.Roda(sql, &linhas);
  return linhas;
}

void CriaBanco(const std::string& nome, const std::string& dados) {
  CriaBanco(ServidorTeste(), nome, dados);
}

void CriaBanco(const Servidor& servidor, const std::string& nome, const std::string& dados) {
  Executa(servidor, "DROP DATABASE IF EXISTS `" + nome + "`; CREATE DATABASE `" + nome +
                        "` CHARACTER SET latin1");
  Executa(servidor, LeArquivo(XIMBRA_ESQUEMA_SQL), nome);
  if (!dados.empty()) Executa(servidor, dados, nome);
}

LogGeral::LogGeral() {
  static std::atomic<unsigned> contador{0};
  const Servidor& servidor = ServidorTeste();
  arquivo_ = servidor.dir + "/geral-" + std::to_string(getpid()) + "-" +
             std::to_string(++contador) + ".log";
  std::filesystem::remove(arquivo_);
  Executa("SET GLOBAL general_log = 0; SET GLOBAL general_log_file = '" + arquivo_ +
          "'; SET GLOBAL general_log = 1");
}

LogGeral::~LogGeral() {
  try {
    Executa("SET GLOBAL general_log = 0");
  } catch (const std::exception& erro) {
    std::cerr << "LogGeral: could not turn the general log off: " << erro.what() << '\n';
  }
  std::error_code ignorado;
  std::filesystem::remove(arquivo_, ignorado);
}

std::vector<std::string> LogGeral::Comandos() const { return ComandosDoLog(LeArquivo(arquivo_)); }

namespace {

// Who a child becomes; nothing for a child that keeps the parent's user.
struct Identidade {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> grupos;  // supplementary
  std::string nome;
};

ResultadoFilho RodaComo(const std::optional<Identidade>& quem, const std::function<int()>& corpo) {
  int saida[2];
  int erro[2];
  if (pipe2(saida, O_CLOEXEC) != 0) FalhaSistema("pipe");
  if (pipe2(erro, O_CLOEXEC) != 0) {
    close(saida[0]);
    close(saida[1]);
    FalhaSistema("pipe");
  }
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t filho = fork();
  if (filho < 0) {
    for (int fd : {saida[0], saida[1], erro[0], erro[1]}) close(fd);
    FalhaSistema("fork");
  }
  if (filho == 0) {
    close(saida[0]);
    close(erro[0]);
    if (dup2(saida[1], STDOUT_FILENO) < 0) _exit(255);
    close(saida[1]);
    int status = 255;
    if (quem && (setgroups(quem->grupos.size(), quem->grupos.data()) != 0 ||
                 setgid(quem->gid) != 0 || setuid(quem->uid) != 0)) {
      EscreveTudo(erro[1], "cannot become " + quem->nome + ": " + std::strerror(errno));
      _exit(255);
    }
    try {
      status = corpo() & 0xff;
    } catch (const std::exception& e) {
      EscreveTudo(erro[1], e.what());
      status = 255;
    } catch (...) {
      EscreveTudo(erro[1], "an exception that is not a std::exception");
      status = 255;
    }
    std::cout.flush();
    std::fflush(nullptr);
    _exit(status);
  }
  close(saida[1]);
  close(erro[1]);
  ResultadoFilho resultado;
  try {
    LeAteOFim(saida[0], resultado.saida, erro[0], resultado.excecao);
  } catch (...) {
    close(saida[0]);
    close(erro[0]);
    waitpid(filho, nullptr, 0);
    throw;
  }
  close(saida[0]);
  close(erro[0]);
  int status = 0;
  while (waitpid(filho, &status, 0) < 0) {
    if (errno != EINTR) FalhaSistema("waitpid");
  }
  resultado.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return resultado;
}

// Runs the command and gives its exit status; its output goes nowhere.
int Roda(const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  for (const std::string& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t filho = fork();
  if (filho < 0) FalhaSistema("fork");
  if (filho == 0) {
    const int nulo = open("/dev/null", O_WRONLY);
    if (nulo >= 0) {
      dup2(nulo, STDOUT_FILENO);
      dup2(nulo, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(filho, &status, 0) < 0) {
    if (errno != EINTR) FalhaSistema("waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the command until `feito` holds: another run of the tests may be
// making the same account, or hold the lock of the account files.
template <typename Feito>
void FazAte(const std::vector<std::string>& comando, Feito feito) {
  for (int tentativa = 0; !feito(); ++tentativa) {
    if (tentativa == 20) {
      throw std::runtime_error("'" + comando[0] + " ... " + comando.back() +
                               "' failed (the tests must run as root to make accounts)");
    }
    if (Roda(comando) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool EMembro(const std::string& usuario, const std::string& grupo) {
  const group* g = getgrnam(grupo.c_str());
  if (g == nullptr) return false;
  for (char** membro = g->gr_mem; *membro != nullptr; ++membro) {
    if (usuario == *membro) return true;
  }
  return false;
}

}  // namespace

ResultadoFilho ComoNinguem(std::function<int()> corpo) {
  std::optional<Identidade> quem;
  if (geteuid() == 0) {
    const passwd* ninguem = getpwnam("nobody");
    if (ninguem == nullptr) throw std::runtime_error("There is no user \"nobody\" on this machine");
    quem = Identidade{ninguem->pw_uid, ninguem->pw_gid, {}, "nobody"};
  }
  return RodaComo(quem, corpo);
}

unsigned GrupoDeTeste(const std::string& nome) {
  FazAte({"/usr/sbin/groupadd", nome}, [&] { return getgrnam(nome.c_str()) != nullptr; });
  return getgrnam(nome.c_str())->gr_gid;
}

Conta ContaDeTeste(const std::string& nome, const std::vector<std::string>& grupos) {
  FazAte({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", nome},
         [&] { return getpwnam(nome.c_str()) != nullptr; });
  for (const std::string& grupo : grupos) {
    GrupoDeTeste(grupo);
    FazAte({"/usr/sbin/usermod", "-a", "-G", grupo, nome}, [&] { return EMembro(nome, grupo); });
  }
  const passwd* conta = getpwnam(nome.c_str());
  return Conta{nome, conta->pw_uid, conta->pw_gid};
}

ResultadoFilho ComoUsuario(const std::string& nome, std::function<int()> corpo) {
  if (geteuid() != 0) throw std::runtime_error("Only root can act as user " + nome);
  const passwd* conta = getpwnam(nome.c_str());
  if (conta == nullptr) throw std::runtime_error("There is no user \"" + nome + "\"");
  Identidade quem{conta->pw_uid, conta->pw_gid, {}, nome};
  int quantos = 0;
  getgrouplist(nome.c_str(), conta->pw_gid, nullptr, &quantos);
  quem.grupos.resize(static_cast<std::size_t>(quantos));
  if (getgrouplist(nome.c_str(), conta->pw_gid, quem.grupos.data(), &quantos) < 0) {
    throw std::runtime_error("cannot list the groups of " + nome);
  }
  quem.grupos.resize(static_cast<std::size_t>(quantos));
  return RodaComo(quem, corpo);
}

PastaTemporaria::PastaTemporaria() {
  std::string modelo = "/tmp/ximbra-teste-XXXXXX";
  if (mkdtemp(modelo.data()) == nullptr) FalhaSistema("mkdtemp");
  caminho_ = modelo;
  if (chmod(caminho_.c_str(), 0777) != 0) FalhaSistema("chmod " + caminho_);
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code ignorado;
  std::filesystem::remove_all(caminho_, ignorado);
}

std::string PastaTemporaria::Caminho(std::string_view nome) const {
  return caminho_ + "/" + std::string(nome);
}

std::string LeArquivo(const std::string& caminho) {
  std::ifstream arquivo(caminho, std::ios::binary);
  if (!arquivo) FalhaSistema("cannot read " + caminho);
  std::ostringstream conteudo;
  conteudo << arquivo.rdbuf();
  if (arquivo.bad()) FalhaSistema("cannot read " + caminho);
  return std::move(conteudo).str();
}

void EscreveArquivo(const std::string& caminho, std::string_view conteudo) {
  std::ofstream arquivo(caminho, std::ios::binary | std::ios::trunc);
  if (!arquivo) FalhaSistema("cannot write " + caminho);
  arquivo.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
  arquivo.close();
  if (!arquivo) FalhaSistema("cannot write " + caminho);
}

void ParaServidor() { RodaScriptServidor("para"); }

void IniciaServidor() { RodaScriptServidor("inicia"); }

void EsperaComando(const std::string& trecho) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string padrao;
  for (char c : trecho) {
    if (c == '\\' || c == '%' || c == '_' || c == '\'') padrao += '\\';
    padrao += c;
  }
  const std::string sql =
      "SELECT COUNT(*) FROM information_schema.processlist WHERE id <> CONNECTION_ID() AND info "
      "LIKE '%" +
      padrao + "%'";
  while (Consulta(sql).at(0).at(0).value_or("0") == "0") {
    if (std::chrono::steady_clock::now() > limite) {
      throw std::runtime_error("no statement with '" + trecho + "' ran within 30 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ximbra::teste
