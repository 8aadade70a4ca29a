#include "layout/gerador.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "db/consulta.h"
#include "util/erros.h"
#include "util/texto.h"

namespace ximbra::layout {
namespace {

// Owns a file descriptor.
class Descritor final {
 public:
  explicit Descritor(int fd = -1) : fd_(fd) {}
  Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
  Descritor& operator=(Descritor&& outro) noexcept {
    std::swap(fd_, outro.fd_);
    return *this;
  }
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Closes now; the result of close() itself.
  int Fecha() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

[[noreturn]] void FalhaSistema() { throw ErroDoSistema(errno); }

std::string Pasta(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
}

std::string Nome(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

// The lines of a run, written beside the target and put in its place only
// when complete. An exclusive lock on the temporary file keeps a second run
// on the same target out.
class ArquivoNovo final {
 public:
  explicit ArquivoNovo(const std::string& destino)
      : destino_(destino), temporario_(Pasta(destino) + "." + Nome(destino) + ".gerando") {
    // A target that exists must be writable: a read-only file is never
    // replaced.
    {
      Descritor alvo(::open(destino_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      if (alvo.fd() >= 0) {
        struct stat existente {};
        if (::fstat(alvo.fd(), &existente) != 0) FalhaSistema();
        modo_ = existente.st_mode & 07777;
        temModo_ = true;
      } else if (errno != ENOENT) {
        FalhaSistema();
      }
    }
    for (int tentativa = 0; fd_.fd() < 0; ++tentativa) {
      Descritor fd(::open(temporario_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
      if (fd.fd() < 0) FalhaSistema();
      if (::flock(fd.fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
          throw Erro("O arquivo " + destino_ + " já está sendo gerado por outro processo");
        }
        FalhaSistema();
      }
      // The run that held the lock may have put this very file in place
      // since we opened it: then open the name again.
      struct stat aberto {
      }, nomeado{};
      if (::fstat(fd.fd(), &aberto) != 0) FalhaSistema();
      if (::stat(temporario_.c_str(), &nomeado) == 0 && nomeado.st_ino == aberto.st_ino &&
          nomeado.st_dev == aberto.st_dev) {
        fd_ = std::move(fd);
      } else if (tentativa == 10) {
        throw Erro("O arquivo " + destino_ + " já está sendo gerado por outro processo");
      }
    }
    if (::ftruncate(fd_.fd(), 0) != 0) {
      const int erro = errno;
      ::unlink(temporario_.c_str());
      throw ErroDoSistema(erro);
    }
  }

  ~ArquivoNovo() {
    if (!concluido_) ::unlink(temporario_.c_str());  // still locked: nobody else uses it
  }

  ArquivoNovo(const ArquivoNovo&) = delete;
  ArquivoNovo& operator=(const ArquivoNovo&) = delete;

  void Escreve(std::string_view dados) {
    while (!dados.empty()) {
      const ssize_t n = ::write(fd_.fd(), dados.data(), dados.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        FalhaSistema();
      }
      dados.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Flushes the lines to disk and puts the file in the target's place.
  void Conclui() {
    if (temModo_ && ::fchmod(fd_.fd(), modo_) != 0) FalhaSistema();
    if (::fsync(fd_.fd()) != 0) FalhaSistema();
    if (::rename(temporario_.c_str(), destino_.c_str()) != 0) FalhaSistema();
    concluido_ = true;  // the target holds the new lines; the lock goes with the close
    const int erroFechar = fd_.Fecha() == 0 ? 0 : errno;
    const std::string pasta = Pasta(destino_);
    Descritor dir(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd() >= 0 && ::fsync(dir.fd()) != 0 && errno != EINVAL) FalhaSistema();
    if (erroFechar != 0) throw ErroDoSistema(erroFechar);
  }

 private:
  std::string destino_, temporario_;
  Descritor fd_;
  mode_t modo_ = 0;
  bool temModo_ = false;
  bool concluido_ = false;
};

}  // namespace

std::string RetiraAspas(std::string_view texto) {
  std::string resultado;
  resultado.reserve(texto.size());
  for (char c : texto) {
    if (c != '"') resultado += c;
  }
  return resultado;
}

bool VerificaTXT(std::string_view nome) { return nome.ends_with(".txt"); }

std::string NomeFinal(std::string_view caixa) {
  std::string nome = RetiraAspas(caixa);
  if (!VerificaTXT(nome)) nome += ".txt";
  return nome;
}

std::vector<std::string> LinhasConsulta(std::string_view empresaId, Data inicio, Data fim,
                                        std::string_view separadorData) {
  auto data = [&](Data d) {
    std::string texto = CompletaEsquerda(std::to_string(d.ano), "0", 4);
    texto += separadorData;
    texto += CompletaEsquerda(std::to_string(d.mes), "0", 2);
    texto += separadorData;
    texto += CompletaEsquerda(std::to_string(d.dia), "0", 2);
    return texto;
  };
  return {
      " Select clientes.chapa, receber.datahora, receber.numlanc, Sum(receber.valortotal) as "
      "valortotalx ",
      " from receber ",
      " left join clientes on (clientes.clientes_id = receber.clientes_id) ",
      " where receber.amort < 100 ",
      " and receber.datahora between \"" + data(inicio) + " 00:00:00\" and \"" + data(fim) +
          " 23:59:59\" ",
      " and receber.apagado <> \"S\" and receber.quantidade > 0",
      " and clientes.empresa_id = " + std::string(empresaId),
      " group by receber.datahora, receber.numlanc, clientes.chapa",
  };
}

void ListarFuncionarios(const Pedido& pedido, db::Consulta& qPesquisa, Dialogo& dialogo,
                        const Separadores& separadores) {
  if (Apara(pedido.arquivo).empty()) {
    dialogo.Mensagem(kSelecioneDiretorio);
    dialogo.Foco(Caixa::Arquivo);
    throw AbortoSilencioso();
  }
  if (Apara(pedido.codEmpres).empty()) {
    dialogo.Mensagem(kSelecioneEmpresa);
    dialogo.Foco(Caixa::CodEmpresa);
    throw AbortoSilencioso();
  }
  qPesquisa.LimpaTexto();
  for (const std::string& linha :
       LinhasConsulta(pedido.empresaId, pedido.inicio, pedido.fim, separadores.data)) {
    qPesquisa.AdicionaLinha(linha);
  }
  qPesquisa.Abre();
}

Resultado GerarLayOut(std::string_view caixaArquivo, db::Consulta& qPesquisa, Relogio& relogio) {
  Resultado resultado;
  resultado.arquivo = NomeFinal(caixaArquivo);
  const int chapa = qPesquisa.IndiceCampo("chapa");
  const int numlanc = qPesquisa.IndiceCampo("numlanc");
  const int valor = qPesquisa.IndiceCampo("valortotalx");

  ArquivoNovo arquivo(resultado.arquivo);
  DataDoDia data(relogio);
  Total total;
  constexpr std::size_t kBloco = 1 << 16;
  std::string bloco;
  bloco.reserve(kBloco + 256);
  for (qPesquisa.Primeiro(); !qPesquisa.Fim(); qPesquisa.Proximo()) {
    const Decimal v = qPesquisa.ComoDecimal(valor);
    AcrescentaLinha(bloco, qPesquisa.ComoTexto(chapa), data.Hoje(), qPesquisa.ComoTexto(numlanc),
                    v);
    total.Soma(v);
    ++resultado.linhas;
    if (bloco.size() >= kBloco) {
      arquivo.Escreve(bloco);
      bloco.clear();
    }
  }
  arquivo.Escreve(bloco);
  arquivo.Conclui();
  resultado.total = total.DezMilesimos();
  return resultado;
}

std::string MensagemSucesso(const Resultado& resultado, const Separadores& separadores) {
  return "Arquivo " + resultado.arquivo +
         " gerado com sucesso.\rValor Total: " + FormataTotal(resultado.total, separadores);
}

std::optional<Resultado> GerarArquivo(const Pedido& pedido, db::Consulta& qPesquisa,
                                      Dialogo& dialogo, const Separadores& separadores,
                                      Relogio& relogio) {
  ListarFuncionarios(pedido, qPesquisa, dialogo, separadores);
  if (qPesquisa.Vazia()) {
    dialogo.Mensagem(kSemClientes);
    return std::nullopt;
  }
  Resultado resultado = GerarLayOut(pedido.arquivo, qPesquisa, relogio);
  dialogo.Mensagem(MensagemSucesso(resultado, separadores));
  return resultado;
}

}  // namespace ximbra::layout
