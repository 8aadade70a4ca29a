#!/usr/bin/env bash
# Ctrl+C as a user's console gives it to ximbra-cli.exe gerar: a console that a terminal
# backs (script(1) runs Wine on a pseudo-terminal), in a fresh Wine prefix of this test's
# own, first with the program of the zip's folder, then with the one the installer put in
# %LOCALAPPDATA%\Programs\Ximbra after a silent install in that prefix. consola_teste starts
# the program on a console of its own and sends Ctrl-C two seconds after the report
# statement began to wait for a table another session holds locked. Each run must end as
# Ctrl-C ends a Windows program (0xC000013A, which Wine gives the shell as 58), the
# statement gone from the server, the target as it was.
#
#   ctrlc_instalado_test.sh ENTREGA VERSION SOURCE_FOLDER CONSOLA_TESTE
#
# Against the ctest server (XIMBRA_TESTE_DIR).
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 ENTREGA VERSION SOURCE_FOLDER CONSOLA_TESTE" >&2; exit 2; }
entrega=$1 versao=$2 fontes=$3 consola=$4
pasta=$entrega/Ximbra
instalador=$entrega/Ximbra-$versao-win64-setup.exe
for f in "$pasta" "$instalador" "$consola"; do
  [ -e "$f" ] || { echo "FAIL: $f is missing: scripts/windows makes it before the tests" >&2; exit 1; }
done
command -v script >/dev/null || { echo "FAIL: script(1) (bsdutils) is missing" >&2; exit 1; }
[ -n "${XIMBRA_TESTE_DIR:-}" ] || { echo "FAIL: XIMBRA_TESTE_DIR names no test server" >&2; exit 1; }
sql() { mariadb --defaults-file="$XIMBRA_TESTE_DIR/cliente.cnf" -N "$@"; }
banco=t_ctrlc_instalado
sql -e "DROP DATABASE IF EXISTS $banco; CREATE DATABASE $banco"
sql "$banco" <"$fontes/testing/esquema.sql"
sql "$banco" -e "INSERT INTO empresa VALUES (1, 'Alfa'); INSERT INTO clientes VALUES (1, '12345', 1);
  INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, apagado, quantidade)
  VALUES (1, '2005-07-15 10:00:00', '000001', 1.5, 0, 'N', 1)"

export WINEPREFIX WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
WINEPREFIX=$(mktemp -d /tmp/ximbra-ctrlc-XXXXXX)
unset DISPLAY WINEPATH QT_PLUGIN_PATH
trava=""
limpa() {
  [ -n "$trava" ] && kill "$trava" 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap limpa EXIT
"$fontes/scripts/wine-prefixo" "$WINEPREFIX"
trabalho=$WINEPREFIX/drive_c/ctrlc
mkdir -p "$trabalho"
# The driver beside the runtime DLLs it needs, from the zip's folder.
cp "$consola" "$pasta"/libgcc_s_seh-1.dll "$pasta"/libstdc++-6.dll "$pasta"/libwinpthread-1.dll "$trabalho/"
senha=$(cat "$XIMBRA_TESTE_DIR/senha")
cifrada=$(printf '%s\n' "$senha" | timeout 60 wine "$pasta/ximbra-cli.exe" cifrar | tr -d '\r')
printf '[ip]\r\nlocal=127.0.0.1\r\ndatabase=%s\r\nsenha=%s\r\n' "$banco" "$cifrada" >"$trabalho/conexao.ini"

falhas=0
falha() { echo "FAIL: $*" >&2; falhas=$((falhas + 1)); }
esperando() {
  sql -e "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE 'Select clientes.chapa%'"
}
# Ctrl+C to a generation of the program CLI (a Windows path) on a terminal-backed console.
interrompe() {
  local quem=$1 cli=$2 status
  printf 'anterior' >"$trabalho/saida.txt"
  rm -f "$trabalho/agora"
  sql "$banco" -e "LOCK TABLES receber WRITE; SELECT SLEEP(120)" >/dev/null 2>&1 &
  trava=$!
  until [ "$(sql -e "SELECT COUNT(*) FROM information_schema.processlist WHERE info = 'SELECT SLEEP(120)'")" = 1 ]; do
    sleep 0.1
  done
  script -qefc "timeout 60 wine '$trabalho/consola_teste.exe' --evento c --quando C:/ctrlc/agora '$cli' gerar --empresa 1 --inicio 2005-07-15 --fim 2005-07-15 --arquivo C:/ctrlc/saida.txt --config C:/ctrlc/conexao.ini" /dev/null >"$trabalho/tela.txt" 2>&1 &
  local roda=$!
  local i
  for i in $(seq 300); do [ "$(esperando)" = 1 ] && break; sleep 0.1; done
  [ "$(esperando)" = 1 ] || falha "$quem: the report statement never waited on the server"
  sleep 2
  : >"$trabalho/agora"
  status=0
  wait "$roda" || status=$?
  for i in $(seq 30); do [ "$(esperando)" = 0 ] && break; sleep 0.1; done
  [ "$(esperando)" = 0 ] || falha "$quem: the statement still runs on the server"
  kill "$trava" 2>/dev/null || true
  for id in $(sql -e "SELECT id FROM information_schema.processlist WHERE info = 'SELECT SLEEP(120)'"); do
    sql -e "KILL $id" 2>/dev/null || true
  done
  wait "$trava" 2>/dev/null || true
  trava=""
  [ "$status" = 58 ] || falha "$quem: exit status $status, not 58 (0xC000013A): $(tr -d '\r' <"$trabalho/tela.txt")"
  [ "$(cat "$trabalho/saida.txt")" = anterior ] || falha "$quem: the target was written"
}

interrompe "the zip's folder, a fresh prefix" "Z:${pasta//\//\\}\\ximbra-cli.exe"
timeout 120 wine "$instalador" /S
timeout 60 wineserver -w
instalado='C:\users\'"$(id -un)"'\AppData\Local\Programs\Ximbra\ximbra-cli.exe'
[ -e "$(winepath -u "$instalado" 2>/dev/null)" ] || falha "the installer put no ximbra-cli.exe at $instalado"
interrompe "after the install, the zip's folder" "Z:${pasta//\//\\}\\ximbra-cli.exe"
interrompe "after the install, the installed program" "$instalado"
sql -e "DROP DATABASE $banco"
[ "$falhas" = 0 ] || exit 1
echo "Ctrl+C on a terminal-backed console ended each run, before and after the install"
