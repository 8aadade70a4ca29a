// The file writer's system calls on Windows (util/sistema_arquivos.h).
//
// Paths are the program's UTF-8, opened as wide paths. A file is held with
// a share mode that lets other programs read it but not write it while a
// generation writes. The temporary file lets only this user in (a protected
// access list of one entry) until it takes the target's place. Just before,
// it takes what a rewrite in place would keep, as ReplaceFileW would give it:
// the target's owner, group and access list, creation time and marks (or, for
// a new target, the access list the folder gives a file made in it); where
// this user may not give it the target's owner, the target is rewritten in
// place instead. After FlushFileBuffers it is put in place with MoveFileExW
// (replace and write-through). A target another program holds open without
// delete sharing cannot be replaced: Substitui says so (Falha::AlvoPreso) and
// the writer rewrites it in place. The exclusive lock of a generation is the
// share mode itself: a second writer of the fixed temporary file gets a
// sharing violation.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "util/arquivo.h"
#include "util/sistema_arquivos.h"
#include "util/texto_windows.h"

namespace ximbra {
namespace {

[[noreturn]] void FalhaSistema() { throw ErroDoSistema(static_cast<int>(::GetLastError())); }

std::wstring Largo(const std::string& caminho) { return janelas::CaminhoLargo(caminho); }

// Owns a file handle; closes it when dropped.
class Alca final {
 public:
  explicit Alca(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Alca(Alca&& outra) noexcept : h_(std::exchange(outra.h_, INVALID_HANDLE_VALUE)) {}
  Alca& operator=(Alca&& outra) noexcept {
    std::swap(h_, outra.h_);
    return *this;
  }
  Alca(const Alca&) = delete;
  Alca& operator=(const Alca&) = delete;
  ~Alca() {
    if (Valida()) ::CloseHandle(h_);
  }

  HANDLE H() const { return h_; }
  bool Valida() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// Others may read what is being written, never write it; the file may be
// renamed or deleted while open (by this program: the replacement).
constexpr DWORD kCompartilhado = FILE_SHARE_READ | FILE_SHARE_DELETE;

class ArquivoWindows final : public Arquivo {
 public:
  ArquivoWindows(std::string caminho, Alca alca, DWORD atributos)
      : Arquivo(std::move(caminho)), alca_(std::move(alca)), atributos_(atributos) {}

  // The open file. The target is opened again only when it is rewritten in
  // place: Windows replaces no file that is open.
  HANDLE H() {
    if (!alca_.Valida()) {
      alca_ =
          Alca(::CreateFileW(Largo(Caminho()).c_str(), GENERIC_READ | GENERIC_WRITE, kCompartilhado,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!alca_.Valida()) FalhaSistema();
    }
    return alca_.H();
  }
  // As they were when opened.
  DWORD Atributos() const { return atributos_; }

 private:
  Alca alca_;
  DWORD atributos_;
};

ArquivoWindows& Windows(Arquivo& arquivo) { return static_cast<ArquivoWindows&>(arquivo); }

// A security descriptor whose access list lets only this user in, and takes
// nothing from the folder.
class SoDoUsuario final {
 public:
  SoDoUsuario() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) FalhaSistema();
    DWORD tamanho = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &tamanho);
    std::string dados(tamanho, '\0');
    const BOOL lido = ::GetTokenInformation(token, TokenUser, dados.data(), tamanho, &tamanho);
    const DWORD erro = ::GetLastError();
    ::CloseHandle(token);
    if (!lido) throw ErroDoSistema(static_cast<int>(erro));
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(dados.data())->User.Sid, &sid)) {
      FalhaSistema();
    }
    const std::wstring texto = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(texto.c_str(), SDDL_REVISION_1,
                                                                &descritor_, nullptr)) {
      FalhaSistema();
    }
  }
  ~SoDoUsuario() { ::LocalFree(descritor_); }
  SoDoUsuario(const SoDoUsuario&) = delete;
  SoDoUsuario& operator=(const SoDoUsuario&) = delete;

  SECURITY_ATTRIBUTES* Atributos() {
    atributos_ = {sizeof atributos_, descritor_, FALSE};
    return &atributos_;
  }
  // Gives an open file (WRITE_DAC) this access list.
  void Aplica(HANDLE h) const {
    BOOL presente = FALSE, padrao = FALSE;
    PACL lista = nullptr;
    ::GetSecurityDescriptorDacl(descritor_, &presente, &lista, &padrao);
    const DWORD erro = ::SetSecurityInfo(
        h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
        nullptr, lista, nullptr);
    if (erro != ERROR_SUCCESS) throw ErroDoSistema(static_cast<int>(erro));
  }

 private:
  PSECURITY_DESCRIPTOR descritor_ = nullptr;
  SECURITY_ATTRIBUTES atributos_{};
};

// True when another program has the file open and does not share deleting,
// which is what renaming over it needs.
bool PresoSemRemocao(const std::wstring& caminho) {
  Alca alca(::CreateFileW(caminho.c_str(), DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !alca.Valida() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

DWORD Atributos(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) FalhaSistema();
  return info.dwFileAttributes;
}

class SistemaWindows final : public SistemaArquivos {
 public:
  std::string Resolve(const std::string& caminho) override {
    const std::wstring largo = Largo(caminho);
    const DWORD atributos = ::GetFileAttributesW(largo.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return caminho;
    }
    // A symbolic link: the file it names, as the system follows it.
    Alca alvo(::CreateFileW(largo.c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!alvo.Valida()) return caminho;
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n =
          ::GetFinalPathNameByHandleW(alvo.H(), final.data(), static_cast<DWORD>(final.size()), 0);
      if (n == 0) return caminho;
      if (n < final.size()) {
        final.resize(n);
        break;
      }
      final.resize(n + 1);
    }
    if (final.starts_with(L"\\\\?\\UNC\\")) {
      final.replace(0, 8, L"\\\\");  // a share: \\server\share\...
    } else if (final.starts_with(L"\\\\?\\")) {
      final.erase(0, 4);
    }
    return janelas::Utf8(final);
  }

  // The lock of a generation is the share mode of its fixed temporary file
  // (CriaTemporario): no other lock is taken.
  std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho, Espera) override {
    const std::wstring largo = Largo(caminho);
    const DWORD atributos = ::GetFileAttributesW(largo.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) {
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return nullptr;
      FalhaSistema();
    }
    // A read-only file is never replaced, whoever runs the program.
    if ((atributos & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      throw ErroDoSistema(ERROR_ACCESS_DENIED);
    }
    // It may be written: opened for writing once, and closed again.
    const DWORD abertos = [&] {
      Alca alca(::CreateFileW(largo.c_str(), GENERIC_READ | GENERIC_WRITE, kCompartilhado, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!alca.Valida()) FalhaSistema();
      return Atributos(alca.H());
    }();
    return std::make_unique<ArquivoWindows>(caminho, Alca(), abertos);
  }

  std::unique_ptr<Arquivo> CriaTemporario(const std::string& caminho, Bloqueio bloqueio) override {
    const std::wstring largo = Largo(caminho);
    const bool exclusivo = bloqueio == Bloqueio::Exclusivo;
    SoDoUsuario soDoUsuario;
    Alca alca(::CreateFileW(largo.c_str(),
                            GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER,
                            kCompartilhado, soDoUsuario.Atributos(),
                            exclusivo ? OPEN_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!alca.Valida()) {
      const DWORD erro = ::GetLastError();
      // Another generation holds the fixed temporary file open for writing.
      if (exclusivo && (erro == ERROR_SHARING_VIOLATION || erro == ERROR_LOCK_VIOLATION)) {
        throw ArquivoEmUso(ErroDoSistema(static_cast<int>(erro)).what());
      }
      throw ErroDoSistema(static_cast<int>(erro));
    }
    const DWORD atributos = Atributos(alca.H());
    if ((atributos & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      throw ErroDoSistema(ERROR_FILE_EXISTS);
    }
    // Also the fixed name a run that died left, and where the system took
    // the folder's list for a new file.
    soDoUsuario.Aplica(alca.H());
    auto arquivo = std::make_unique<ArquivoWindows>(caminho, std::move(alca), atributos);
    if (exclusivo) Esvazia(*arquivo);
    return arquivo;
  }

  std::unique_ptr<Arquivo> TravaNova(const std::string& trava, const std::string&,
                                     Espera) override {
    return std::make_unique<ArquivoWindows>(trava, Alca(), 0);
  }

  // The user's temporary folder, on the system's disk.
  std::string PastaDeCopias() override {
    wchar_t pasta[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, pasta);
    if (n == 0 || n > MAX_PATH) FalhaSistema();
    std::wstring texto(pasta, n);
    while (texto.size() > 3 && (texto.back() == L'\\' || texto.back() == L'/')) texto.pop_back();
    return janelas::Utf8(texto);
  }

  void Escreve(Arquivo& arquivo, std::string_view dados) override {
    while (!dados.empty()) {
      const DWORD parte = static_cast<DWORD>(std::min<std::size_t>(dados.size(), 1u << 30));
      DWORD escritos = 0;
      if (!::WriteFile(Windows(arquivo).H(), dados.data(), parte, &escritos, nullptr)) {
        FalhaSistema();
      }
      dados.remove_prefix(escritos);
    }
  }

  std::size_t Le(Arquivo& arquivo, std::uint64_t posicao, char* destino,
                 std::size_t tamanho) override {
    OVERLAPPED onde{};
    onde.Offset = static_cast<DWORD>(posicao);
    onde.OffsetHigh = static_cast<DWORD>(posicao >> 32);
    DWORD lidos = 0;
    const DWORD parte = static_cast<DWORD>(std::min<std::size_t>(tamanho, 1u << 30));
    if (!::ReadFile(Windows(arquivo).H(), destino, parte, &lidos, &onde)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      FalhaSistema();
    }
    return lidos;
  }

  void Descarrega(Arquivo& arquivo) override {
    if (!::FlushFileBuffers(Windows(arquivo).H())) FalhaSistema();
  }

  void Esvazia(Arquivo& arquivo) override {
    const HANDLE h = Windows(arquivo).H();
    if (!::SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
      FalhaSistema();
    }
  }

  bool AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) override {
    if (alvo == nullptr) {
      // A new file: the access list the folder gives the files made in it.
      ACL vazia{};
      if (!::InitializeAcl(&vazia, sizeof vazia, ACL_REVISION)) FalhaSistema();
      const DWORD erro =
          ::SetSecurityInfo(Windows(temporario).H(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &vazia, nullptr);
      if (erro != ERROR_SUCCESS) throw ErroDoSistema(static_cast<int>(erro));
      return true;
    }
    // What a rewrite in place would keep, as ReplaceFileW keeps it: the
    // target's security descriptor, creation time and marks. (ReplaceFileW
    // itself opens this file again by its name while the generation holds it
    // without write sharing, its lock; under Wine it failed where this works.)
    Alca origem(::CreateFileW(Largo(alvo->Caminho()).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!origem.Valida()) FalhaSistema();
    PSID dono = nullptr, grupo = nullptr;
    PACL lista = nullptr;
    PSECURITY_DESCRIPTOR descritor = nullptr;
    DWORD erro = ::GetSecurityInfo(
        origem.H(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &dono,
        &grupo, &lista, nullptr, &descritor);
    if (erro != ERROR_SUCCESS) throw ErroDoSistema(static_cast<int>(erro));
    SECURITY_DESCRIPTOR_CONTROL controle = 0;
    DWORD revisao = 0;
    ::GetSecurityDescriptorControl(descritor, &controle, &revisao);
    const HANDLE h = Windows(temporario).H();
    // Another owner is this user's to give only with a privilege: without
    // it replacing would change the owner, and the file stays owner-only.
    const bool comDono = ::SetSecurityInfo(h, SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                                           dono, grupo, nullptr, nullptr) == ERROR_SUCCESS;
    if (comDono) {
      erro = ::SetSecurityInfo(
          h, SE_FILE_OBJECT,
          DACL_SECURITY_INFORMATION |
              ((controle & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION),
          nullptr, nullptr, lista, nullptr);
    }
    ::LocalFree(descritor);
    if (!comDono) return false;
    if (erro != ERROR_SUCCESS) throw ErroDoSistema(static_cast<int>(erro));
    FILE_BASIC_INFO antes{};
    if (!::GetFileInformationByHandleEx(origem.H(), FileBasicInfo, &antes, sizeof antes)) {
      FalhaSistema();
    }
    constexpr DWORD kMantidos = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO info{};
    info.CreationTime = antes.CreationTime;
    info.FileAttributes = (antes.FileAttributes & kMantidos) == 0
                              ? FILE_ATTRIBUTE_NORMAL
                              : antes.FileAttributes & kMantidos;
    if (!::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) FalhaSistema();
    return true;
  }

  void Substitui(Arquivo& temporario, const std::string& destino) override {
    const std::wstring para = Largo(destino);
    if (::MoveFileExW(Largo(temporario.Caminho()).c_str(), para.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return;
    }
    const DWORD erro = ::GetLastError();
    if (PresoSemRemocao(para)) throw ErroDoSistema(ERROR_SHARING_VIOLATION);
    throw ErroDoSistema(static_cast<int>(erro));
  }

  // MoveFileExW's write-through already put the new name on the disk.
  void DescarregaPasta(const std::string&) noexcept override {}

  void Remove(const std::string& caminho) noexcept override {
    ::DeleteFileW(Largo(caminho).c_str());
  }
};

}  // namespace

const char kSeparadores[] = "\\/";

Falha ClasseDaFalha(const ErroEntradaSaida& erro) {
  switch (erro.Codigo()) {
    case ERROR_ACCESS_DENIED:
      return Falha::AcessoNegado;
    case ERROR_FILENAME_EXCED_RANGE:
      return Falha::NomeLongo;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Falha::JaExiste;
    case ERROR_SHARING_VIOLATION:
      return Falha::AlvoPreso;
    default:
      return Falha::Outra;
  }
}

SistemaArquivos& SistemaArquivos::Padrao() {
  static SistemaWindows sistema;
  return sistema;
}

std::string LeArquivoInteiro(const std::string& caminho) {
  Alca alca(::CreateFileW(Largo(caminho).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!alca.Valida()) FalhaSistema();
  if ((Atributos(alca.H()) & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw ErroDoSistema(ERROR_ACCESS_DENIED);
  std::string texto;
  char bloco[65536];
  for (;;) {
    DWORD lidos = 0;
    if (!::ReadFile(alca.H(), bloco, sizeof bloco, &lidos, nullptr)) FalhaSistema();
    if (lidos == 0) break;
    texto.append(bloco, lidos);
  }
  return texto;
}

}  // namespace ximbra
