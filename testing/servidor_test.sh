#!/usr/bin/env bash
# scripts/servidor and testing/servidor_tls when mariadbd takes its time to become itself:
# a mariadbd put in front on the PATH stays for two seconds a process whose command line
# names no data folder (as a child started with & is the shell until its exec), then
# becomes the real server in the same process. Each server still starts, answers and
# stops; a server that dies while it starts is still reported as ended, with its log.
#
#   servidor_test.sh SERVIDOR SERVIDOR_TLS FOLDER
# FOLDER (made afresh, removed at the end) holds the servers' folders; they listen on
# ports 3326 and 3327, away from the suite's own servers.
set -uo pipefail

servidor=$1
servidor_tls=$2
base=$(realpath -m -- "$3")

falhas=0
confere() { # what, got, expected
  if [ "$2" != "$3" ]; then
    printf 'FAILED: %s\n  got:      %s\n  expected: %s\n' "$1" "$2" "$3"
    falhas=$((falhas + 1))
  fi
}
contem() { # what, text, part expected in it
  if [[ "$2" != *"$3"* ]]; then
    printf 'FAILED: %s\n  got:      %s\n  expected a text with: %s\n' "$1" "$2" "$3"
    falhas=$((falhas + 1))
  fi
}
# True while process PID runs (not gone, not a zombie).
roda() {
  local estado
  estado=$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ "$estado" != [ZXx] ]]
}

real=$(PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin command -v mariadbd) || {
  echo "mariadbd is not installed"
  exit 1
}
# What an earlier run that was cut short may have left.
for pasta in simples morre; do "$servidor" remove "$base/$pasta" >/dev/null 2>&1; done
"$servidor_tls" remove "$base/tls" >/dev/null 2>&1
rm -rf "$base"
lento=$base/lento
mkdir -p "$lento"
# The pid of each start goes to $lento/usados (and $lento/todos); the arguments to a file
# of their own, so that the command line during the wait shows none of them.
cat >"$lento/mariadbd" <<EOF
#!/usr/bin/env bash
echo "\$\$" >>"$lento/usados"
echo "\$\$" >>"$lento/todos"
printf '%s\\0' "\$@" >"$lento/argumentos.\$\$"
exec bash -c 'sleep 2; mapfile -d "" -t a <"\$0"; rm -f "\$0"; exec "$real" "\${a[@]}"' \\
  "$lento/argumentos.\$\$"
EOF
chmod +x "$lento/mariadbd"
# A server that a failing script left behind is not left running.
# shellcheck disable=SC2317 # run by the trap
termina() {
  local pid
  while read -r pid; do
    if roda "$pid" && tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qF -- "$base/"; then
      echo "stopping mariadbd (pid $pid), left running"
      kill -KILL "$pid"
    fi
  done < <(cat "$lento/todos" 2>/dev/null)
  rm -rf "$base"
}
trap termina EXIT
comeca() { PATH=$lento:$PATH "$@" 2>&1; }

# Starts a server through the slow mariadbd (SCRIPT inicia FOLDER ARGS...), checks that the
# server announced is the process the slow mariadbd became and that it answers on PORT,
# then that SCRIPT remove FOLDER stops it.
inicia_e_remove() { # name, script, folder, port, args...
  local nome=$1 script=$2 pasta=$3 porta=$4 saida status pid
  shift 4
  : >"$lento/usados"
  saida=$(comeca "$script" inicia "$pasta" "$@")
  status=$?
  confere "$nome, a slow exec: the start's status ($saida)" "$status" 0
  pid=$(cat "$pasta/pid" 2>/dev/null)
  contem "$nome: the start says where it runs" "$saida" \
    "MariaDB for Ximbra on 127.0.0.1:$porta (socket $pasta/sock, pid $pid,"
  confere "$nome: the server is the process the slow mariadbd became" "$pid" \
    "$(<"$lento/usados")"
  confere "$nome: it answers" \
    "$(mariadb --defaults-file="$pasta/cliente.cnf" -N -e 'SELECT @@port' 2>&1)" "$porta"
  "$script" remove "$pasta" >/dev/null 2>&1
  confere "$nome: remove's status" "$?" 0
  confere "$nome: the server is gone" "$(roda "$pid" && echo running)" ""
  confere "$nome: its folder is gone" "$([ -e "$pasta" ] && echo there)" ""
}
inicia_e_remove "the server" "$servidor" "$base/simples" 3326 --port=3326
inicia_e_remove "the TLS server" "$servidor_tls" "$base/tls" 3327 3327

# A server that dies while it starts (an option it does not know), after the same wait.
: >"$lento/usados"
saida=$(comeca "$servidor" inicia "$base/morre" --port=3326 --nao-existe)
confere "a server that dies: the start's status" "$?" 1
contem "a server that dies: reported as ended" "$saida" \
  "servidor: mariadbd (pid $(<"$lento/usados")) ended while starting"
contem "a server that dies: its log is shown" "$saida" "unknown option '--nao-existe'"
"$servidor" remove "$base/morre" >/dev/null 2>&1
confere "a server that dies: remove's status" "$?" 0

[ "$falhas" -eq 0 ] && echo "all checks passed"
exit $((falhas > 0))
