; The Windows installer: Ximbra for one user, without administrator rights, in
; %LOCALAPPDATA%\Programs\Ximbra, with a Start menu folder "Ximbra" (the
; program, LEIA-ME and the program's folder, which is hidden under the user's
; AppData otherwise) and an uninstall entry of the user's (HKCU). scripts/windows makes it from the zip's folder:
;
;   makensis -DVERSAO=1.2 -DVERSAO_WIN=1.2.0.0 -DICONE=ximbra.ico -DLISTAS=listas.nsh
;            -DSAIDA=Ximbra-1.2-win64-setup.exe ximbra.nsi
;
; LISTAS defines the macros Instala (the folder's files, one by one) and
; Remove (the same files and folders, deepest first). Only what the installer
; put in the folder is ever removed: sistema_tovik.ini and varzelina.ini,
; written by the administrator and by the window, stay through a new install
; and through the uninstall.
;
; Nothing is changed while a program of the folder runs (the window, or a
; ximbra-cli that waits on the server): every file that an install would
; replace or an uninstall would remove must open for writing first, or
; Windows keeps the old one in use and the install is half the old version.
; Otherwise a box says to close Ximbra, with the system's Retry and Cancel
; buttons (Repetir and Cancelar on a Portuguese Windows); silently,
; or on Cancelar, the program ends with exit code 2 and the installation as
; it was, still registered.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
; The executables carry no copyright line either.
!pragma warning disable 9100
ManifestDPIAware true

!define CHAVE "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ximbra"
!define DESINSTALADOR "desinstalar.exe"
!include "${LISTAS}"

Name "Ximbra ${VERSAO}"
OutFile "${SAIDA}"
InstallDir "$LOCALAPPDATA\Programs\Ximbra"
InstallDirRegKey HKCU "${CHAVE}" "InstallLocation"
BrandingText "Ximbra ${VERSAO}"

VIProductVersion "${VERSAO_WIN}"
VIFileVersion "${VERSAO_WIN}"
VIAddVersionKey /LANG=1046 "ProductName" "Ximbra"
; The uninstaller, written by WriteUninstaller, carries this same version
; resource: NSIS gives it no resource of its own, and only a second build pass
; (building the uninstaller alone, then signing or patching it in) would.
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do Ximbra"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "CompanyName" "Ximbra"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!define MUI_ICON "${ICONE}"
!define MUI_UNICON "${ICONE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\LEIA-ME.txt"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The settings files stay (sistema_tovik.ini holds the password, enciphered):
; the last page says so, and where.
!define MUI_FINISHPAGE_TITLE "Ximbra desinstalado"
!define MUI_FINISHPAGE_TEXT "Os programas do Ximbra foram removidos.$\r$\n$\r$\nAs configurações ficam, se existirem: sistema_tovik.ini (a conexão com o servidor, com a senha embaralhada) e varzelina.ini, na pasta $INSTDIR. Apague-os se não for instalar o Ximbra de novo."
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "PortugueseBR"

; $R9: the first file of the installation that does not open for writing, or
; "" when every one does. The settings files and the lock and copies the
; window makes beside them are not the installation's, nor is the
; uninstaller, which runs from there when it removes the folder in place.
!macro FuncoesEmUso UN
Function ${UN}TestaArquivo  ; $R8: the file
  ClearErrors
  FileOpen $R7 "$R8" a
  IfErrors 0 fecha
  StrCmp $R9 "" 0 +2
    StrCpy $R9 "$R8"
  Return
fecha:
  FileClose $R7
FunctionEnd

Function ${UN}TestaPasta  ; $R6: the folder
  ClearErrors
  FindFirst $R5 $R4 "$R6\*.*"
laco:
  StrCmp $R4 "" fim
  StrCmp $R4 "." proximo
  StrCmp $R4 ".." proximo
  StrCmp $R4 "sistema_tovik.ini" proximo
  StrCmp $R4 "varzelina.ini" proximo
  StrCmp $R4 "${DESINSTALADOR}" proximo
  StrCpy $R3 $R4 1
  StrCmp $R3 "." proximo
  IfFileExists "$R6\$R4\*.*" proximo
  StrCpy $R8 "$R6\$R4"
  Call ${UN}TestaArquivo
proximo:
  FindNext $R5 $R4
  Goto laco
fim:
  FindClose $R5
FunctionEnd

; Asks, until every file opens or the user gives up; silently, gives up at
; once. Giving up ends the program with exit code 2, nothing changed.
Function ${UN}NadaEmUso
repete:
  StrCpy $R9 ""
  StrCpy $R6 "$INSTDIR"
  Call ${UN}TestaPasta
  StrCpy $R6 "$INSTDIR\platforms"
  Call ${UN}TestaPasta
  StrCpy $R6 "$INSTDIR\styles"
  Call ${UN}TestaPasta
  StrCmp $R9 "" 0 +2
    Return
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O Ximbra está aberto, ou o ximbra-cli está gerando um arquivo: $R9 está em uso.$\r$\n$\r$\nFeche o Ximbra (e espere o ximbra-cli terminar) e tente de novo. Até lá, nada foi mudado na instalação." /SD IDCANCEL IDRETRY repete
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro FuncoesEmUso ""
!insertmacro FuncoesEmUso "un."

Function un.onInit
  Call un.NadaEmUso
FunctionEnd

Section
  SetShellVarContext current
  Call NadaEmUso
  ; A new install over an old one: the old uninstaller first removes the old
  ; version's files (a file it had and this one lacks would stay otherwise),
  ; in place (_?=), and waits; the settings files stay.
  IfFileExists "$INSTDIR\${DESINSTALADOR}" 0 +2
    ExecWait '"$INSTDIR\${DESINSTALADOR}" /S _?=$INSTDIR'
  SetOutPath "$INSTDIR"
  !insertmacro Instala
  WriteUninstaller "$INSTDIR\${DESINSTALADOR}"
  ; The shortcut of older versions, before the folder.
  Delete "$SMPROGRAMS\Ximbra.lnk"
  CreateDirectory "$SMPROGRAMS\Ximbra"
  CreateShortcut "$SMPROGRAMS\Ximbra\Ximbra.lnk" "$INSTDIR\Ximbra.exe" "" "$INSTDIR\Ximbra.exe" 0
  CreateShortcut "$SMPROGRAMS\Ximbra\LEIA-ME.lnk" "$INSTDIR\LEIA-ME.txt"
  CreateShortcut "$SMPROGRAMS\Ximbra\Pasta do Ximbra.lnk" "$INSTDIR"
  WriteRegStr HKCU "${CHAVE}" "DisplayName" "Ximbra"
  WriteRegStr HKCU "${CHAVE}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKCU "${CHAVE}" "DisplayIcon" "$INSTDIR\Ximbra.exe,0"
  WriteRegStr HKCU "${CHAVE}" "Publisher" "Ximbra"
  WriteRegStr HKCU "${CHAVE}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CHAVE}" "UninstallString" '"$INSTDIR\${DESINSTALADOR}"'
  WriteRegStr HKCU "${CHAVE}" "QuietUninstallString" '"$INSTDIR\${DESINSTALADOR}" /S'
  WriteRegDWORD HKCU "${CHAVE}" "NoModify" 1
  WriteRegDWORD HKCU "${CHAVE}" "NoRepair" 1
  ; In KB, as Settings shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${CHAVE}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro Remove
  Delete "$INSTDIR\${DESINSTALADOR}"
  ; Only an empty folder goes: one with settings files stays, with them.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Ximbra\Ximbra.lnk"
  Delete "$SMPROGRAMS\Ximbra\LEIA-ME.lnk"
  Delete "$SMPROGRAMS\Ximbra\Pasta do Ximbra.lnk"
  RMDir "$SMPROGRAMS\Ximbra"
  Delete "$SMPROGRAMS\Ximbra.lnk"
  DeleteRegKey HKCU "${CHAVE}"
SectionEnd
