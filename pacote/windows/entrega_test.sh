#!/usr/bin/env bash
# The Windows deliverables as a user gets them, from build/windows/entrega (scripts/windows
# makes them there before the tests):
# - the zip holds the folder as made, with the samples under names of their own and never a
#   sistema_tovik.ini or varzelina.ini that would overwrite the user's;
# - the installer, in a fresh Wine prefix of this test's own: a silent install per user into
#   %LOCALAPPDATA%\Programs\Ximbra (every file as in the folder, the Start menu shortcut,
#   the HKCU uninstall entry, programs that run), a silent install over it (the settings
#   files kept as they were, a missing program file put back), a silent uninstall (what
#   was installed removed, the settings files and so their folder left), and an uninstall
#   of a folder without settings files, which removes the folder too.
#
#   entrega_test.sh ENTREGA VERSION SOURCE_FOLDER
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 ENTREGA VERSION SOURCE_FOLDER" >&2; exit 2; }
entrega=$1 versao=$2 fontes=$3
nome=Ximbra-$versao-win64
pasta=$entrega/$nome
zip=$entrega/$nome.zip
instalador=$entrega/$nome-setup.exe
for f in "$pasta" "$zip" "$instalador"; do
  [ -e "$f" ] || { echo "FAIL: $f is missing: scripts/windows makes it before the tests" >&2; exit 1; }
done
falhas=0
falha() { echo "FAIL: $*" >&2; falhas=$((falhas + 1)); }

# The zip.
lista_zip=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
lista_pasta=$(cd "$entrega" && find "$nome" -type f | sort)
[ "$lista_zip" = "$lista_pasta" ] || falha "the zip holds other files than the folder: $(diff <(echo "$lista_zip") <(echo "$lista_pasta") | tr '\n' ' ')"
for f in sistema_tovik.ini.exemplo varzelina.ini.exemplo LEIA-ME.txt Ximbra.exe ximbra-cli.exe; do
  grep -qx "$nome/$f" <<<"$lista_zip" || falha "the zip lacks $f"
done
if grep -qiE '/(sistema_tovik|varzelina)\.ini$' <<<"$lista_zip"; then
  falha "the zip holds a settings file that unzipping would write over the user's"
fi
grep -q 'ximbra-cli cifrar' "$pasta/LEIA-ME.txt" || falha "LEIA-ME.txt does not say how to encipher the password"

# The installer, in a prefix of its own.
export WINEPREFIX WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
WINEPREFIX=$(mktemp -d /tmp/ximbra-instalador-XXXXXX)
unset DISPLAY WINEPATH QT_PLUGIN_PATH
limpa() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap limpa EXIT
"$fontes/scripts/wine-prefixo" "$WINEPREFIX"
# A Windows folder's name in this prefix as a Linux path.
linux() { winepath -u "$(timeout 60 wine cmd /c "echo $1" | tr -d '\r')" 2>/dev/null; }
programas=$(linux '%LOCALAPPDATA%')/Programs/Ximbra
atalho=$(linux '%APPDATA%')/Microsoft/Windows/Start\ Menu/Programs/Ximbra.lnk
chave='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ximbra'
# Waits for every process of the prefix: the uninstaller goes on in a copy of itself.
silencioso() { timeout 120 wine "$@" /S; timeout 60 wineserver -w; }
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
[ -f "$atalho" ] || falha "no Start menu shortcut at $atalho"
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
[ ! -e "$atalho" ] || falha "the uninstall left the Start menu shortcut"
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
