// The harness's part that is the same on every platform: the test servers,
// the general query log and whole-file reads and writes. The platform halves
// are testing/suporte.cpp (POSIX) and testing/suporte_windows.cpp.
#include <mysql.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/suporte.h"
#include "testing/suporte_interno.h"

namespace ximbra::teste {

namespace {

// Takes the reason from errno, so it must be called straight after the call that failed, before
// anything else can change errno.
[[noreturn]] void FalhaSistema(const std::string& oque) {
  throw std::runtime_error(oque + ": " + std::strerror(errno));
}

// A connection of the harness's own, closed at the end of the scope.
class ConexaoRoot {
 public:
  ConexaoRoot(const Servidor& servidor, const std::string& banco) : mysql_(mysql_init(nullptr)) {
    if (mysql_ == nullptr) throw std::runtime_error("mysql_init failed");
    // Statements and rows travel as latin1 bytes, the character set CriaBanco gives its databases.
    mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "latin1");
    // Through the Unix socket where there is one, else through TCP, encrypted
    // where the server offers it (the TLS server refuses clear sessions).
    const bool tcp = servidor.socket.empty();
    if (tcp) {
      const my_bool sim = 1;
      mysql_optionsv(mysql_, MYSQL_OPT_SSL_ENFORCE, &sim);
    }
    // An empty banco becomes a null pointer, a session without a default database, which CriaBanco
    // needs before its database exists. CLIENT_MULTI_STATEMENTS lets Roda send several statements
    // split by semicolons in one string.
    if (mysql_real_connect(mysql_, tcp ? servidor.host.c_str() : "localhost", "root",
                           servidor.senha.c_str(), banco.empty() ? nullptr : banco.c_str(),
                           tcp ? servidor.porta : 0, tcp ? nullptr : servidor.socket.c_str(),
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
      // The text is copied before the close because mysql_error points into the handle. The close
      // is explicit because the destructor does not run for an object whose constructor throws.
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
    // This reports only the first statement's error; those of later statements come out of
    // mysql_next_result below.
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) Falha();
    // Results are drained until none is left, even when the caller wants no rows: otherwise a
    // failure in a later statement would go unseen.
    for (;;) {
      MYSQL_RES* resultado = mysql_store_result(mysql_);
      if (resultado != nullptr) {
        if (linhas != nullptr) *linhas = Linhas(resultado);
        // No result set but a nonzero field count means that the statement had rows and fetching
        // them failed. With a count of zero it simply returns none, as an INSERT does.
        mysql_free_result(resultado);
      } else if (mysql_field_count(mysql_) != 0) {
        Falha();
      }
      const int proximo = mysql_next_result(mysql_);
      // Above zero is an error in the next statement, below zero means there are no more, and zero
      // goes round again for the next result.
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
      // The lengths belong to the row just fetched, so they are asked for again on each turn. They
      // keep values with zero bytes whole.
      const unsigned long* tamanhos = mysql_fetch_lengths(resultado);
      Linha valores;
      for (unsigned i = 0; i < colunas; ++i) {
        // SQL NULL becomes nullopt, which callers can tell from an empty string.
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

// Builds the Servidor from the folder the variable names, then proves it by connecting. inicio is
// never run: it is only the start command quoted in the error messages.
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
  // An empty path makes ConexaoRoot use TCP, and then the port read from DIR/porta matters for the
  // connection below.
  servidor.socket = SoqueteDoServidor(servidor.dir);
  // A server on another port than the usual one says which in DIR/porta.
  if (std::ifstream porta(servidor.dir + "/porta"); porta) porta >> servidor.porta;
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
    // The server's own answer replaces the port, so porta is also right when the connection went
    // through the socket, where no port was used.
    servidor.porta = static_cast<unsigned>(std::stoul(porta.at(0).at(0).value()));
  } catch (const std::runtime_error& erro) {
    throw std::runtime_error("The test server in " + servidor.dir +
                             " does not answer (start it with '" + inicio + "'): " + erro.what());
  }
  return servidor;
}

// Lines of a general query log. An entry starts with a line that carries the
// thread id and the command ("YYMMDD HH:MM:SS\t    12 Query\tSELECT ..." when
// the second changed, "\t\t    12 Query\tSELECT ..." otherwise); the lines
// that follow it without that prefix continue its argument. When the server
// opens the file it writes a three-line header.
std::vector<std::string> ComandosDoLog(const std::string& texto) {
  // The match runs up to the tab before the argument, and its group is the command. In "\t\t    12
  // Query\tSELECT 1" it is 15 characters long, so substr(15) gives "SELECT 1".
  static const std::regex kEntrada(
      R"(^(?:\d{6} [ \d]\d:\d\d:\d\d\t|\t\t) *\d+ ([A-Z][A-Za-z ]*)\t)");
  static const std::string kFimCabecalho = "Time\t\t    Id Command\tArgument";

  std::vector<std::string> linhas;
  std::size_t inicio = 0;
  // A final newline adds no empty line: "a\nb\n" gives "a" and "b". A last line without a newline
  // is kept too.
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
  // Ends the current entry. Only a Query entry is added to the result; the others are just closed.
  auto fecha = [&] {
    if (emComando) comandos.push_back(std::move(atual));
    atual.clear();
    emComando = false;
    dentro = false;
  };
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    const std::string& linha = linhas[i];
    // All three lines must match, so a statement with one similar line is not cut short. The
    // header also ends the entry before it, whose argument would otherwise swallow these lines.
    // The loop's own step skips the third line.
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
    // The newline lost in the split is put back between the lines of a statement. Continuations of
    // other commands are dropped, and text before the first entry is an error unless blank.
    if (emComando) {
      atual += '\n';
      atual += linha;
    } else if (!dentro && !linha.empty()) {
      throw std::runtime_error("Unexpected line in the general query log: " + linha);
    }
  }
  // No later line closes the last entry, so it is added here.
  fecha();
  return comandos;
}

}  // namespace

// The folder is read and the server tried once per process; later calls return the same object,
// even while the server is stopped. If the first call throws, the next one tries again.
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
    // Ends in a slash, so that a file name can be appended directly.
    lido.tls = lido.dir + "/tls/";
    return lido;
  }();
  return servidor;
}

void Executa(const std::string& sql, const std::string& banco) {
  Executa(ServidorTeste(), sql, banco);
}

// Each call has its own connection, so session state such as variables or temporary tables does
// not reach the next call.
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

// Drops any database of that name first. The schema and then dados run with the new database as
// their default, in that order because the data may need the tables.
void CriaBanco(const Servidor& servidor, const std::string& nome, const std::string& dados) {
  Executa(servidor, "DROP DATABASE IF EXISTS `" + nome + "`; CREATE DATABASE `" + nome +
                        "` CHARACTER SET latin1");
  Executa(servidor, LeArquivo(XIMBRA_ESQUEMA_SQL), nome);
  if (!dados.empty()) Executa(servidor, dados, nome);
}

LogGeral::LogGeral() {
  static std::atomic<unsigned> contador{0};
  const Servidor& servidor = ServidorTeste();
  // The process id and the counter keep names apart between processes and within one: process 4321
  // starts with geral-4321-1.log. A leftover of the same name is removed so that its entries are
  // not read as new ones.
  arquivo_ = servidor.dir + "/geral-" + std::to_string(IdDoProcesso()) + "-" +
             std::to_string(++contador) + ".log";
  std::filesystem::remove(arquivo_);
  Executa("SET GLOBAL general_log = 0; SET GLOBAL general_log_file = '" + arquivo_ +
          "'; SET GLOBAL general_log = 1");
}

// Nothing may throw out of a destructor, and the server may be down by now, so a failure is only
// printed and the removal uses the error_code overload.
LogGeral::~LogGeral() {
  try {
    Executa("SET GLOBAL general_log = 0");
  } catch (const std::exception& erro) {
    std::cerr << "LogGeral: could not turn the general log off: " << erro.what() << '\n';
  }
  std::error_code ignorado;
  std::filesystem::remove(arquivo_, ignorado);
}

// Parses the whole file afresh on each call. The log is global, so statements of every connection
// appear, the harness's own included.
std::vector<std::string> LogGeral::Comandos() const { return ComandosDoLog(LeArquivo(arquivo_)); }

std::string LeArquivo(const std::string& caminho) {
  std::ifstream arquivo(caminho, std::ios::binary);
  if (!arquivo) FalhaSistema("cannot read " + caminho);
  std::ostringstream conteudo;
  conteudo << arquivo.rdbuf();
  // Only the file's state is checked: inserting an empty file sets the fail bit on conteudo, yet
  // the right result is an empty string.
  if (arquivo.bad()) FalhaSistema("cannot read " + caminho);
  return std::move(conteudo).str();
}

void EscreveArquivo(const std::string& caminho, std::string_view conteudo) {
  std::ofstream arquivo(caminho, std::ios::binary | std::ios::trunc);
  if (!arquivo) FalhaSistema("cannot write " + caminho);
  arquivo.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
  // Closing flushes the buffer, so a write error such as a full disk may show only after it.
  arquivo.close();
  if (!arquivo) FalhaSistema("cannot write " + caminho);
}

void ParaServidor() { RodaScriptServidor("para", ServidorTeste().dir); }

void MataServidor() { RodaScriptServidor("mata", ServidorTeste().dir); }

// ServidorTeste must have succeeded earlier in this process: its first call connects, which fails
// while the server is down.
void IniciaServidor() { RodaScriptServidor("inicia", ServidorTeste().dir); }

ServidorPausado::ServidorPausado() {
  RodaScriptServidor("pausa", ServidorTeste().dir);
  // Set only once the script has succeeded; if it throws, the object never exists and nothing is
  // resumed.
  pausado_ = true;
}

ServidorPausado::~ServidorPausado() {
  try {
    Continua();
  } catch (const std::exception& e) {
    std::cerr << "the test server could not go on: " << e.what() << std::endl;
  }
}

void ServidorPausado::Continua() {
  if (!pausado_) return;
  // Cleared before the script runs, so the destructor does not repeat a resume already made or
  // failed.
  pausado_ = false;
  RodaScriptServidor("continua", ServidorTeste().dir);
}

void EsperaComando(const std::string& trecho) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string padrao;
  for (char c : trecho) {
    // Makes trecho match literally within the quoted LIKE pattern: "a_b%" becomes "a\_b\%".
    if (c == '\\' || c == '%' || c == '_' || c == '\'') padrao += '\\';
    padrao += c;
  }
  // Not these polls themselves, whose text holds the pattern: a moment after
  // its answer another connection's may still be listed.
  const std::string sql =
      "SELECT COUNT(*) FROM information_schema.processlist WHERE info NOT LIKE "
      "'%information\\_schema.processlist%' AND info LIKE '%" +
      padrao + "%'";
  // COUNT(*) always gives one row. The limit is checked after a poll, so at least one is made, and
  // the function returns as soon as the statement is listed, not when it ends.
  while (Consulta(sql).at(0).at(0).value_or("0") == "0") {
    if (std::chrono::steady_clock::now() > limite) {
      throw std::runtime_error("no statement with '" + trecho + "' ran within 30 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The folder's making is each platform's; its removal and its names are not.
PastaTemporaria::~PastaTemporaria() {
  // With the error_code overload a folder that cannot be removed stays behind instead of throwing
  // from the destructor.
  std::error_code ignorado;
  std::filesystem::remove_all(caminho_, ignorado);
}

std::string PastaTemporaria::Caminho(std::string_view nome) const {
  return caminho_ + "/" + std::string(nome);
}

}  // namespace ximbra::teste
