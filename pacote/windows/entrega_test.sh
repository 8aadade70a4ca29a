#!/usr/bin/env bash
# The Windows deliverables as a user gets them, from build/windows/entrega (scripts/windows
# makes them there before the tests):
# - the zip holds the folder as made, with the samples under names of their own and never a
#   sistema_tovik.ini or varzelina.ini that would overwrite the user's;
# - the installer, in a fresh Wine prefix of this test's own: a silent install per user into
#   %LOCALAPPDATA%\Programs\Ximbra (every file as in the folder, the Start menu folder with
#   its three shortcuts, the HKCU uninstall entry with EstimatedSize, the uninstaller's
#   version strings, programs that run), a silent install over it (the settings
#   files kept as they were, a missing program file put back), a silent uninstall (what
#   was installed removed, the settings files and so their folder left), and an uninstall
#   of a folder without settings files, which removes the folder too; and while the window
#   runs from the installation (on an Xvfb display of this test's own), a silent upgrade and
#   a silent uninstall that refuse with exit code 2 and change nothing, then, once it is
#   closed, the upgrade done.
#
#   entrega_test.sh ENTREGA VERSION SOURCE_FOLDER
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 ENTREGA VERSION SOURCE_FOLDER" >&2; exit 2; }
entrega=$1 versao=$2 fontes=$3
nome=Ximbra-$versao-win64
pasta=$entrega/Ximbra
zip=$entrega/$nome.zip
instalador=$entrega/$nome-setup.exe
for f in "$pasta" "$zip" "$instalador"; do
  [ -e "$f" ] || { echo "FAIL: $f is missing: scripts/windows makes it before the tests" >&2; exit 1; }
done
falhas=0
falha() { echo "FAIL: $*" >&2; falhas=$((falhas + 1)); }

# The zip.
lista_zip=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
lista_pasta=$(cd "$entrega" && find Ximbra -type f | sort)
[ "$lista_zip" = "$lista_pasta" ] || falha "the zip holds other files than the folder: $(diff <(echo "$lista_zip") <(echo "$lista_pasta") | tr '\n' ' ')"
for f in sistema_tovik.ini.exemplo varzelina.ini.exemplo LEIA-ME.txt LICENSE.txt AVISOS.txt \
         Ximbra.exe ximbra-cli.exe; do
  grep -qx "Ximbra/$f" <<<"$lista_zip" || falha "the zip lacks Ximbra/$f"
done
if grep -qiE '/(sistema_tovik|varzelina)\.ini$' <<<"$lista_zip"; then
  falha "the zip holds a settings file that unzipping would write over the user's"
fi
grep -q 'ximbra-cli cifrar' "$pasta/LEIA-ME.txt" || falha "LEIA-ME.txt does not say how to encipher the password"
grep -q 'Permission is hereby granted' "$pasta/LICENSE.txt" || falha "LICENSE.txt is not the program's licence"
# The notices: the licence of each DLL and of what Qt and Connector/C carry inside theirs, and
# the source packages the build used, by name and version.
receita=${XIMBRA_WINDOWS_PREFIXO:-}/receita
for texto in "GNU LESSER GENERAL PUBLIC LICENSE" "Version 3, 29 June 2007" "Version 2.1, February 1999" \
             "GNU GENERAL PUBLIC LICENSE" "GCC RUNTIME LIBRARY EXCEPTION" "mingw-w64-libraries/winpthreads" \
             "Data Compression Library (zlib)" "LibPNG" "Freetype 2" "HarfBuzz-NG" "PCRE2" \
             "Binary-Decimal and Decimal-Binary" "MD4C" "zlib, dentro de libmariadb.dll" \
             "gcc-mingw-w64 " "mingw-w64 "; do
  grep -aqF "$texto" "$pasta/AVISOS.txt" || falha "AVISOS.txt lacks '$texto'"
done
if [ -f "$receita" ]; then
  for pacote in qt6-base mariadb; do
    v=$(awk -v p=$pacote '$1 == p {print $2}' "$receita")
    grep -aqF "$pacote $v " "$pasta/AVISOS.txt" || falha "AVISOS.txt does not name the source package $pacote $v"
  done
fi

# The installer, in a prefix of its own.
export WINEPREFIX WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
WINEPREFIX=$(mktemp -d /tmp/ximbra-instalador-XXXXXX)
unset DISPLAY WINEPATH QT_PLUGIN_PATH
xvfb=""
limpa() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$WINEPREFIX" "${tela:-}"
}
trap limpa EXIT
# The window needs a display: one of this test's own, before the prefix (whose desktop takes
# the display of the wineserver that makes it).
tela=$(mktemp /tmp/ximbra-tela-XXXXXX)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tela" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$tela" ] && break; sleep 0.1; done
[ -s "$tela" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$tela")
"$fontes/scripts/wine-prefixo" "$WINEPREFIX"
# A Windows folder's name in this prefix as a Linux path.
linux() { winepath -u "$(timeout 60 wine cmd /c "echo $1" | tr -d '\r')" 2>/dev/null; }
programas=$(linux '%LOCALAPPDATA%')/Programs/Ximbra
menu=$(linux '%APPDATA%')/Microsoft/Windows/Start\ Menu/Programs
atalho=$menu/Ximbra/Ximbra.lnk
chave='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ximbra'
# Waits for every process of the prefix: the uninstaller goes on in a copy of itself.
silencioso() {
  timeout 120 wine "$@" /S || falha "$1 /S ended with status $?"
  timeout 60 wineserver -w || falha "the prefix's programs still ran a minute after $1 /S"
}
entrada() {  # the value of $1 in the uninstall entry, or nothing
  timeout 60 wine reg query "$chave" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}
instalado_igual() {
  local f
  while read -r f; do
    cmp -s "$pasta/$f" "$programas/$f" || { falha "$1: $f is not installed as in the folder"; return; }
  done < <(cd "$pasta" && find . -type f | sed 's|^\./||')
}

silencioso "$instalador"
instalado_igual "after the install"
[ -f "$programas/desinstalar.exe" ] || falha "no uninstaller in $programas"
for f in Ximbra.lnk LEIA-ME.lnk "Pasta do Ximbra.lnk"; do
  [ -f "$menu/Ximbra/$f" ] || falha "no Start menu shortcut $f in $menu/Ximbra"
done
[ ! -e "$menu/Ximbra.lnk" ] || falha "the Start menu still has the shortcut outside the folder"
# What each shortcut opens: the program, LEIA-ME.txt, the folder.
for par in "Ximbra.lnk|Ximbra.exe" "LEIA-ME.lnk|LEIA-ME.txt" "Pasta do Ximbra.lnk|Programs\\Ximbra"; do
  /usr/bin/python3 -c '
import sys
dados, alvo = open(sys.argv[1], "rb").read(), sys.argv[2]
sys.exit(0 if alvo.encode("utf-16-le") in dados or alvo.encode() in dados else 1)' \
    "$menu/Ximbra/${par%|*}" "${par#*|}" || falha "the shortcut ${par%|*} does not lead to ${par#*|}"
done
# EstimatedSize: the installed files in KB.
tamanho=$(entrada EstimatedSize) || true
medido=$(du -sk "$programas" | cut -f1)
if [[ "$tamanho" =~ ^0x[0-9a-fA-F]+$ ]]; then tamanho=$((tamanho)); else tamanho=-1; fi
[ "$tamanho" -ge $((medido * 8 / 10)) ] && [ "$tamanho" -le $((medido * 12 / 10)) ] ||
  falha "EstimatedSize is $tamanho KB for about $medido KB installed"
# The uninstaller's version strings: NSIS gives it the installer's resource (the description
# stays "Instalador do Ximbra": only a second build pass would change it).
versoes_desinstalador=$(/usr/bin/python3 - "$programas/desinstalar.exe" <<'EOF2'
import sys
import pefile
pe = pefile.PE(sys.argv[1])
for info in getattr(pe, "FileInfo", [[]])[0]:
    if info.Key == b"StringFileInfo":
        for tabela in info.StringTable:
            for k, v in sorted(tabela.entries.items()):
                print(f"{k.decode()}={v.decode()}")
EOF2
)
for esperado in "ProductName=Ximbra" "ProductVersion=$versao" "FileVersion=$versao" \
                "FileDescription=Instalador do Ximbra"; do
  grep -qxF "$esperado" <<<"$versoes_desinstalador" ||
    falha "the uninstaller's version strings lack $esperado: $(tr '\n' ' ' <<<"$versoes_desinstalador")"
done
[ "$(entrada DisplayName)" = Ximbra ] || falha "DisplayName is '$(entrada DisplayName)'"
[ "$(entrada DisplayVersion)" = "$versao" ] || falha "DisplayVersion is '$(entrada DisplayVersion)'"
[[ "$(entrada DisplayIcon)" == *'\Programs\Ximbra\Ximbra.exe,0' ]] ||
  falha "DisplayIcon is '$(entrada DisplayIcon)'"
[[ "$(entrada UninstallString)" == '"'*'\Programs\Ximbra\desinstalar.exe"' ]] ||
  falha "UninstallString is '$(entrada UninstallString)'"
# The installed programs run.
ajuda=$(timeout 60 wine "$programas/ximbra-cli.exe" --help | tr -d '\r') ||
  falha "the installed ximbra-cli.exe --help failed"
[[ "$ajuda" == *"ximbra-cli cifrar"* ]] || falha "the installed ximbra-cli.exe gave '$ajuda'"

# The settings files of the user, then a new install over the old one.
printf '[ip]\r\nlocal=10.1.2.3\r\nsenha=A791C161A2330753\r\n' >"$programas/sistema_tovik.ini"
printf '[varzelina]\r\narquivo=c:\\folha\\saida.txt\r\ncod_empres=12\r\n' >"$programas/varzelina.ini"
cp "$programas/sistema_tovik.ini" "$programas/varzelina.ini" "$WINEPREFIX/"

# The window open: an upgrade or an uninstall would leave half of each version. Both refuse,
# exit code 2, and change nothing: every file as it was (a LEIA-ME.txt changed by hand shows
# that the installer wrote nothing either), the uninstall entry and the Start menu folder.
printf 'antigo\r\n' >"$programas/LEIA-ME.txt"
timeout 300 wine "$programas/Ximbra.exe" >/dev/null 2>&1 &
janela_pid=$!
# Running once its process has mapped the Qt DLL (Wine maps a PE file from its Linux path).
aberta=0
for _ in $(seq 600); do
  for p in $(pgrep -f 'Ximbra\.exe' || true); do
    grep -q 'Qt6Widgets\.dll' "/proc/$p/maps" 2>/dev/null && aberta=1
  done
  [ "$aberta" = 1 ] && break
  sleep 0.1
done
[ "$aberta" = 1 ] || falha "the installed window did not start"
retrato() { (cd "$programas" && find . -type f -exec sha256sum {} + | sort); }
antes=$(retrato)
igual_a_antes() {
  [ "$(retrato)" = "$antes" ] || falha "$1 changed the folder: $(diff <(echo "$antes") <(retrato) | tr '\n' ' ')"
  [ "$(entrada DisplayName)" = Ximbra ] || falha "$1 left no uninstall entry"
  [ -f "$atalho" ] || falha "$1 left no Start menu folder"
}
status=0
timeout 120 wine "$instalador" /S || status=$?
[ "$status" = 2 ] || falha "a silent upgrade with the window open ended with $status, not 2"
igual_a_antes "a silent upgrade with the window open"
# In place (_?=), as an upgrade runs it, the uninstaller's own exit code shows.
status=0
timeout 120 wine "$programas/desinstalar.exe" /S "_?=$(winepath -w "$programas")" || status=$?
[ "$status" = 2 ] || falha "a silent uninstall with the window open ended with $status, not 2"
igual_a_antes "a silent uninstall with the window open"
# As Settings, Apps starts it: the uninstaller goes on in a copy of itself in %TEMP%.
timeout 120 wine "$programas/desinstalar.exe" /S || true
for _ in $(seq 600); do pgrep -f 'Au_\.exe' >/dev/null || break; sleep 0.1; done
igual_a_antes "a silent uninstall (its copy) with the window open"
# Closed, the upgrade goes through.
kill "$janela_pid" 2>/dev/null || true
for p in $(pgrep -f 'Ximbra\.exe' || true); do kill "$p" 2>/dev/null || true; done
wait "$janela_pid" 2>/dev/null || true
timeout 60 wineserver -w || falha "the prefix's programs still ran a minute after the window closed"
silencioso "$instalador"
instalado_igual "after the upgrade once the window closed"
for f in sistema_tovik.ini varzelina.ini; do
  cmp -s "$WINEPREFIX/$f" "$programas/$f" || falha "the upgrades changed $f"
done
rm "$programas/Qt6Gui.dll"
silencioso "$instalador"
instalado_igual "after the second install"
for f in sistema_tovik.ini varzelina.ini; do
  cmp -s "$WINEPREFIX/$f" "$programas/$f" || falha "the second install changed $f"
done
[ -f "$atalho" ] && [ "$(entrada DisplayName)" = Ximbra ] ||
  falha "the second install left no shortcut or no uninstall entry"

# The uninstall: what was installed goes, the settings files stay.
silencioso "$programas/desinstalar.exe"
restam="(no folder)"
[ ! -d "$programas" ] || restam=$(cd "$programas" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$restam" = "sistema_tovik.ini varzelina.ini " ] ||
  falha "after the uninstall the folder holds '$restam', not the two settings files alone"
for f in sistema_tovik.ini varzelina.ini; do
  cmp -s "$WINEPREFIX/$f" "$programas/$f" || falha "the uninstall changed $f"
done
[ ! -e "$menu/Ximbra" ] || falha "the uninstall left the Start menu folder"
timeout 60 wine reg query "$chave" >/dev/null 2>&1 && falha "the uninstall left the entry $chave"

# Without settings files the uninstall leaves nothing.
rm -f "$programas/sistema_tovik.ini" "$programas/varzelina.ini"
silencioso "$instalador"
silencioso "$programas/desinstalar.exe"
[ ! -e "$programas" ] || falha "an uninstall without settings files left $programas"

if [ "$falhas" -gt 0 ]; then
  echo "$falhas failures" >&2
  exit 1
fi
echo "the zip, the install, the second install and the uninstall are as they should be"
