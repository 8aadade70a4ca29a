// The file writer's system calls on Windows (writer/sistema_arquivos.h).
//
// Paths are the program's UTF-8, opened as wide paths. A file is held with
// a share mode that lets other programs read it but not write it while a
// generation writes. The temporary file lets only this user in (a protected
// access list of one entry) until it takes the target's place. Just before,
// it takes what a rewrite in place would keep, as ReplaceFileW would give it:
// the target's owner, group and access list, creation time and marks, with
// the archive mark set on the new content (or, for a new target, the access
// list the folder gives a file made in it); where this user may not give it
// the target's owner, the target has more than one name, or it is encrypted
// or compressed, the target is rewritten in place instead. After
// FlushFileBuffers it is renamed over the target through its own handle
// (which holds DELETE, whatever access list it has been given by then),
// retried for half a second while the system refuses it, and the folder is
// flushed. A target the rename is refused for is rewritten in place by the
// writer. The lock of a target is its lock file beside it, held open with no
// sharing at all: a second writer's open of it gets a sharing violation.
// The fixed temporary file's share mode refuses a second writer as well (one
// of a version that took no lock file).
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/plataforma.h"
#include "platform/windows/texto.h"
#include "writer/arquivo.h"
#include "writer/sistema_arquivos.h"
#include "writer/windows/sistema.h"

namespace ximbra::escrita {
namespace {

[[noreturn]] void FalhaSistema() {
  throw plataforma::ErroDoSistema(static_cast<int>(::GetLastError()));
}

std::wstring Largo(const std::string& caminho) { return plataforma::CaminhoLargo(caminho); }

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
  ArquivoWindows(std::string caminho, Alca alca, DWORD atributos = 0, DWORD nomes = 1)
      : Arquivo(std::move(caminho)), alca_(std::move(alca)), atributos_(atributos), nomes_(nomes) {}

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
  // As they were when opened: its marks, and how many names (hard links)
  // it has.
  DWORD Atributos() const { return atributos_; }
  DWORD Nomes() const { return nomes_; }

 private:
  Alca alca_;
  DWORD atributos_;
  DWORD nomes_;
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
    if (!lido) throw plataforma::ErroDoSistema(static_cast<int>(erro));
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
    if (erro != ERROR_SUCCESS) throw plataforma::ErroDoSistema(static_cast<int>(erro));
  }

 private:
  PSECURITY_DESCRIPTOR descritor_ = nullptr;
  SECURITY_ATTRIBUTES atributos_{};
};

BY_HANDLE_FILE_INFORMATION Informacao(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) FalhaSistema();
  return info;
}

DWORD Atributos(HANDLE h) { return Informacao(h).dwFileAttributes; }

// What the system answers while an antivirus scanner, the search indexer or
// an oplock break holds a file for a moment.
bool Passageiro(DWORD erro) {
  return erro == ERROR_ACCESS_DENIED || erro == ERROR_SHARING_VIOLATION ||
         erro == ERROR_LOCK_VIOLATION;
}

// FileDispositionInfoEx (Windows 10 1607), which MinGW's headers name only
// for a later _WIN32_WINNT.
constexpr auto kDisposicaoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Removes what a run that died left at the fixed temporary name: its own
// file, another user's, a hard link to another file, a link. The name is
// first opened without write sharing, so that a generation that holds it
// (which writes it) makes this fail with a sharing violation, and without
// following a link; only then is it deleted, by that handle: the name goes,
// the file another name shows is untouched.
void RemoveSobra(const std::wstring& largo, const std::string& caminho) {
  Alca sobra(::CreateFileW(largo.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!sobra.Valida()) {
    const DWORD erro = ::GetLastError();
    if (erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND) return;
    // Another generation holds it open for writing.
    if (erro == ERROR_SHARING_VIOLATION || erro == ERROR_LOCK_VIOLATION) {
      throw ArquivoEmUso(plataforma::ErroDoSistema(static_cast<int>(erro)).what());
    }
    // There, but this user may not delete it; a folder that refuses new
    // names leaves it to the creation to say so.
    if (erro == ERROR_ACCESS_DENIED &&
        ::GetFileAttributesW(largo.c_str()) != INVALID_FILE_ATTRIBUTES) {
      throw SobraAlheia(caminho);
    }
    if (erro == ERROR_ACCESS_DENIED) return;
    throw plataforma::ErroDoSistema(static_cast<int>(erro));
  }
  const DWORD atributos = Atributos(sobra.H());
  if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    throw plataforma::ErroDoSistema(ERROR_FILE_EXISTS);  // a folder is never removed
  }
  // The name goes at once where the system can (a reader that shares
  // deleting may still hold the file), else when the last handle closes.
  FILE_DISPOSITION_INFO_EX ja{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  if (::SetFileInformationByHandle(sobra.H(), kDisposicaoEx, &ja, sizeof ja)) return;
  FILE_DISPOSITION_INFO remove{TRUE};
  if (::SetFileInformationByHandle(sobra.H(), FileDispositionInfo, &remove, sizeof remove)) return;
  const DWORD erro = ::GetLastError();
  if (erro == ERROR_ACCESS_DENIED) throw SobraAlheia(caminho);
  throw plataforma::ErroDoSistema(static_cast<int>(erro));
}

// Whether the path is relative to a drive's current folder: a drive letter
// and a colon with no separator after them ("C:folha.txt", "C:").
bool DaUnidade(std::string_view caminho) {
  const auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return caminho.size() >= 2 && letra(caminho[0]) && caminho[1] == ':' &&
         (caminho.size() == 2 || (caminho[2] != '\\' && caminho[2] != '/'));
}

// The whole path the system makes of `caminho` (GetFullPathNameW).
std::string Inteiro(const std::string& caminho) {
  const std::wstring largo = plataforma::Largo(caminho);
  std::wstring inteiro(largo.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(largo.c_str(), static_cast<DWORD>(inteiro.size()),
                                       inteiro.data(), nullptr);
    if (n == 0) FalhaSistema();
    if (n < inteiro.size()) {
      inteiro.resize(n);
      return plataforma::Utf8(inteiro);
    }
    inteiro.resize(n);
  }
}

class SistemaWindows final : public SistemaArquivos {
 public:
  std::string Resolve(const std::string& relativo) override {
    // A name relative to a drive's current folder ("C:folha.txt") made whole
    // first, so that the temporary file's folder is that one.
    const std::string caminho = DaUnidade(relativo) ? Inteiro(relativo) : relativo;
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
    return plataforma::Utf8(final);
  }

  // Takes no lock: that is Trava's.
  std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho) override {
    const std::wstring largo = Largo(caminho);
    const DWORD atributos = ::GetFileAttributesW(largo.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) {
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return nullptr;
      FalhaSistema();
    }
    // A read-only file is never replaced, whoever runs the program.
    if ((atributos & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      throw plataforma::ErroDoSistema(ERROR_ACCESS_DENIED);
    }
    // It may be written: opened for writing once, and closed again.
    const BY_HANDLE_FILE_INFORMATION aberto = [&] {
      Alca alca(::CreateFileW(largo.c_str(), GENERIC_READ | GENERIC_WRITE, kCompartilhado, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!alca.Valida()) FalhaSistema();
      return Informacao(alca.H());
    }();
    return std::make_unique<ArquivoWindows>(caminho, Alca(), aberto.dwFileAttributes,
                                            aberto.nNumberOfLinks);
  }

  // The fixed name of a generation is never reused: what a run that died
  // left there is removed once this run holds it (RemoveSobra), and the name
  // is made anew, as a name of its own is.
  std::unique_ptr<Arquivo> CriaTemporario(const std::string& caminho, Bloqueio bloqueio) override {
    const std::wstring largo = Largo(caminho);
    const bool exclusivo = bloqueio == Bloqueio::kExclusivo;
    SoDoUsuario soDoUsuario;
    for (int tentativa = 0; tentativa < 10; ++tentativa) {
      if (exclusivo) RemoveSobra(largo, caminho);
      Alca alca(::CreateFileW(
          largo.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER,
          kCompartilhado, soDoUsuario.Atributos(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!alca.Valida()) {
        const DWORD erro = ::GetLastError();
        // Another generation made it in between: the next open says so.
        if (exclusivo && (erro == ERROR_FILE_EXISTS || erro == ERROR_ALREADY_EXISTS)) continue;
        throw plataforma::ErroDoSistema(static_cast<int>(erro));
      }
      // Also where the system took the folder's list for a new file.
      soDoUsuario.Aplica(alca.H());
      return std::make_unique<ArquivoWindows>(caminho, std::move(alca), Atributos(alca.H()));
    }
    throw ArquivoEmUso(plataforma::ErroDoSistema(ERROR_SHARING_VIOLATION).what());
  }

  // The lock's file, opened or made with no sharing, so that while this
  // handle holds it any other open of it fails with a sharing violation,
  // whoever tries. It takes the folder's inherited access, as any file made
  // there does, so that another member who may write there meets the
  // sharing violation ("já está sendo gerado") rather than a refusal of
  // access; a reader cannot hold it, since it shares nothing and is there
  // only while a writer holds it (or after a power cut). The system deletes
  // it when the handle closes, also when the process dies or is ended. One
  // found there that nobody holds (left by a run the system could not close,
  // as at a power cut) is opened and taken over, and goes as this run's
  // does. Where the folder takes no new name, there is no lock file: the
  // temporary file's share mode alone refuses a second writer, as it did
  // before.
  std::unique_ptr<Arquivo> Trava(const std::string& trava, const std::string&, Arquivo*,
                                 Espera espera) override {
    const std::wstring largo = Largo(trava);
    const ULONGLONG prazo = ::GetTickCount64() + kEsperaMaxima;
    for (int negado = 0;;) {
      Alca alca(::CreateFileW(largo.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr));
      if (alca.Valida()) return std::make_unique<ArquivoWindows>(trava, std::move(alca));
      const DWORD erro = ::GetLastError();
      if (erro == ERROR_SHARING_VIOLATION || erro == ERROR_LOCK_VIOLATION) {
        // Another writer holds it.
        if (espera == Espera::kRecusa || ::GetTickCount64() >= prazo) {
          throw ArquivoEmUso(plataforma::ErroDoSistema(static_cast<int>(erro)).what());
        }
        ::Sleep(20);
        continue;
      }
      if (erro != ERROR_ACCESS_DENIED) throw plataforma::ErroDoSistema(static_cast<int>(erro));
      const DWORD atributos = ::GetFileAttributesW(largo.c_str());
      // Not there: the folder takes no new name from this user.
      if (atributos == INVALID_FILE_ATTRIBUTES)
        return std::make_unique<ArquivoWindows>(trava, Alca());
      if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw plataforma::ErroDoSistema(ERROR_FILE_EXISTS);  // a folder is never a lock
      }
      // One that its holder has just let go of is deleted in a moment;
      // otherwise it is another user's, which this user may not open.
      if (++negado == 10) throw TravaAlheia(trava);
      ::Sleep(20);
    }
  }

  // The user's temporary folder, on the system's disk.
  std::string PastaDeCopias() override {
    wchar_t pasta[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, pasta);
    if (n == 0 || n > MAX_PATH) FalhaSistema();
    std::wstring texto(pasta, n);
    while (texto.size() > 3 && (texto.back() == L'\\' || texto.back() == L'/')) texto.pop_back();
    return plataforma::Utf8(texto);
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

  // The file's allocation, never below its present size (which would cut
  // it): the old content stays readable until the new is written over it.
  void Reserva(Arquivo& arquivo, std::uint64_t tamanho) override {
    const HANDLE h = Windows(arquivo).H();
    LARGE_INTEGER atual{};
    if (!::GetFileSizeEx(h, &atual)) FalhaSistema();
    FILE_ALLOCATION_INFO reserva{};
    reserva.AllocationSize.QuadPart =
        std::max<LONGLONG>(atual.QuadPart, static_cast<LONGLONG>(tamanho));
    if (!::SetFileInformationByHandle(h, FileAllocationInfo, &reserva, sizeof reserva)) {
      const DWORD erro = ::GetLastError();
      // A file system without it reserves nothing (Wine 8 has not
      // implemented it: ERROR_CALL_NOT_IMPLEMENTED).
      if (erro != ERROR_INVALID_PARAMETER && erro != ERROR_NOT_SUPPORTED &&
          erro != ERROR_INVALID_FUNCTION && erro != ERROR_CALL_NOT_IMPLEMENTED) {
        throw plataforma::ErroDoSistema(static_cast<int>(erro));
      }
    }
    if (!::SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) FalhaSistema();
  }

  void Corta(Arquivo& arquivo, std::uint64_t tamanho) override {
    const HANDLE h = Windows(arquivo).H();
    LARGE_INTEGER fim{};
    fim.QuadPart = static_cast<LONGLONG>(tamanho);
    if (!::SetFilePointerEx(h, fim, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) FalhaSistema();
  }

  // The copy keeps its owner-only access list, so that it can be removed by
  // its name once the target holds the new lines.
  void AbreCopia(Arquivo&, const Arquivo&) noexcept override {}

  bool AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) override {
    if (alvo == nullptr) {
      // A new file: the access list the folder gives the files made in it.
      ACL vazia{};
      if (!::InitializeAcl(&vazia, sizeof vazia, ACL_REVISION)) FalhaSistema();
      const DWORD erro =
          ::SetSecurityInfo(Windows(temporario).H(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &vazia, nullptr);
      if (erro != ERROR_SUCCESS) throw plataforma::ErroDoSistema(static_cast<int>(erro));
      return true;
    }
    const ArquivoWindows& original = *static_cast<const ArquivoWindows*>(alvo);
    // Replacing would lose the file's encryption or compression.
    if (!MarcasDoSubstituto(original.Atributos())) return false;
    // What a rewrite in place would keep, as ReplaceFileW keeps it: the
    // target's security descriptor, creation time and marks, as they are now
    // rather than when the generation began. (ReplaceFileW itself opens this
    // file again by its name while the generation holds it without write
    // sharing, its lock; under Wine it failed where this works.)
    Alca origem(::CreateFileW(Largo(alvo->Caminho()).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!origem.Valida()) FalhaSistema();
    // Every name of the file must see the new content, one given meanwhile
    // too.
    if (original.Nomes() > 1 || Informacao(origem.H()).nNumberOfLinks > 1) return false;
    PSID dono = nullptr, grupo = nullptr;
    PACL lista = nullptr;
    PSECURITY_DESCRIPTOR descritor = nullptr;
    DWORD erro = ::GetSecurityInfo(
        origem.H(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &dono,
        &grupo, &lista, nullptr, &descritor);
    if (erro != ERROR_SUCCESS) throw plataforma::ErroDoSistema(static_cast<int>(erro));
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
    if (erro != ERROR_SUCCESS) throw plataforma::ErroDoSistema(static_cast<int>(erro));
    FILE_BASIC_INFO antes{};
    if (!::GetFileInformationByHandleEx(origem.H(), FileBasicInfo, &antes, sizeof antes)) {
      FalhaSistema();
    }
    const auto marcas = MarcasDoSubstituto(antes.FileAttributes);
    if (!marcas) return false;
    FILE_BASIC_INFO info{};
    info.CreationTime = antes.CreationTime;
    info.FileAttributes = *marcas;
    if (!::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) FalhaSistema();
    return true;
  }

  // Through the temporary file's own handle, which holds DELETE: a rename
  // by name would need that right of the access list the file has been
  // given by now (the target's), which may lack it.
  void Substitui(Arquivo& temporario, const std::string& destino) override {
    const std::wstring para = Largo(destino);
    const std::size_t bytes = para.size() * sizeof(wchar_t);
    std::string espaco(sizeof(FILE_RENAME_INFO) + bytes, '\0');
    auto* renomeia = reinterpret_cast<FILE_RENAME_INFO*>(espaco.data());
    renomeia->ReplaceIfExists = TRUE;
    renomeia->RootDirectory = nullptr;
    renomeia->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(renomeia->FileName, para.data(), bytes);
    const HANDLE h = Windows(temporario).H();
    for (int tentativa = 0;; ++tentativa) {
      if (::SetFileInformationByHandle(h, FileRenameInfo, renomeia,
                                       static_cast<DWORD>(espaco.size()))) {
        return;
      }
      const DWORD erro = ::GetLastError();
      // A scanner or indexer that holds the file lets go within moments; a
      // reader that keeps it open (which Windows does not let a rename
      // replace, whatever it shares) does not, and the writer then rewrites
      // the file in place.
      if (!Passageiro(erro) || tentativa == 5) {
        // The writer then rewrites the target in place from this copy and
        // removes it by name: owner-only again, so that it may (the target's
        // access list, given to it just before, may lack this user's right
        // to delete it; the handle keeps WRITE_DAC).
        try {
          SoDoUsuario().Aplica(h);
        } catch (const ErroEntradaSaida&) {
          // The rename's error is the one to report; the copy may then stay.
        }
        throw plataforma::ErroDoSistema(static_cast<int>(erro));
      }
      ::Sleep(100);
    }
  }

  // The folder's list of names, where the file system flushes a folder
  // (NTFS does; a handle that may add files to it is needed). Windows has no
  // flush of a whole volume for users (a volume's handle needs an
  // administrator): where the folder cannot be opened, nothing more is done.
  void DescarregaPasta(const std::string& pasta, Arquivo&) override {
    Alca alca(::CreateFileW(Largo(pasta).c_str(), FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (alca.Valida()) ::FlushFileBuffers(alca.H());
  }

  void Remove(const std::string& caminho) noexcept override {
    ::DeleteFileW(Largo(caminho).c_str());
  }
};

}  // namespace

std::optional<unsigned long> MarcasDoSubstituto(unsigned long alvo) {
  if ((alvo & (FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED)) != 0) return std::nullopt;
  constexpr DWORD kMantidos =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  return (alvo & kMantidos) | FILE_ATTRIBUTE_ARCHIVE;
}

const char kSeparadores[] = "\\/";

std::size_t TamanhoDoNome(std::string_view nome) { return plataforma::Largo(nome).size(); }

bool SoUnidade(std::string_view caminho) { return caminho.size() == 2 && DaUnidade(caminho); }

Falha ClasseDaFalha(const ErroEntradaSaida& erro) {
  switch (erro.Codigo()) {
    case ERROR_ACCESS_DENIED:
      return Falha::kAcessoNegado;
    case ERROR_FILENAME_EXCED_RANGE:
      return Falha::kNomeLongo;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Falha::kJaExiste;
    case ERROR_SHARING_VIOLATION:
      return Falha::kAlvoPreso;
    default:
      return Falha::kOutra;
  }
}

SistemaArquivos& SistemaArquivos::Padrao() {
  static SistemaWindows sistema;
  return sistema;
}

}  // namespace ximbra::escrita
