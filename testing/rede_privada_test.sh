#!/usr/bin/env bash
# scripts/rede-privada: the command runs where the only network device is the
# loopback, up, in a network namespace of its own, under the caller's own user;
# a run from inside one stays in it; --dentro runs its command only inside one.
# "Outside" is this test's own network with XIMBRA_REDE_PRIVADA unset. Exit 77
# (skipped) where no namespace can be made.
set -uo pipefail

rede=$1
PATH=$PATH:/usr/sbin:/sbin # ip
[ "${XIMBRA_REDE_PRIVADA:-}" = maquina ] && { echo "no network namespace can be made here"; exit 77; }

falhas=0
confere() { # what, got, expected
  if [ "$2" != "$3" ]; then
    printf 'FAILED: %s\n  got:      %s\n  expected: %s\n' "$1" "$2" "$3"
    falhas=$((falhas + 1))
  fi
}

fora() { env -u XIMBRA_REDE_PRIVADA "$@"; }
aqui=$(readlink /proc/self/ns/net)

# shellcheck disable=SC2016 # expanded by the inner shell
mostra='echo "$(readlink /proc/self/ns/net) ${XIMBRA_REDE_PRIVADA:-} $(id -u):$(id -g)";
  ip -o link show | sed -E "s/^[0-9]+: ([^:]+): <([^>]*)>.*/\1 \2/"'
saida=$(fora "$rede" bash -c "$mostra" 2>&1)
read -r dentro variavel identidade <<<"$saida"
confere "another namespace than the caller's" "$([ "$dentro" != "$aqui" ] && echo yes)" yes
confere "XIMBRA_REDE_PRIVADA names it" "$variavel" "$dentro"
confere "the caller's own uid and gid" "$identidade" "$(id -u):$(id -g)"
confere "the loopback alone, up" "$(tail -n +2 <<<"$saida")" "lo LOOPBACK,UP,LOWER_UP"

confere "a run from inside stays in the same namespace" \
  "$(fora "$rede" bash -c "readlink /proc/self/ns/net; $rede readlink /proc/self/ns/net" |
    sort -u | wc -l)" 1

# --dentro: refused outside (the command does not run), run inside with its status.
recusa=$(fora "$rede" --dentro echo ran 2>&1)
confere "--dentro outside: status" "$?" 1
confere "--dentro outside: the command did not run" "$(grep -c '^ran$' <<<"$recusa")" 0
confere "--dentro outside: says how to run the tests" \
  "$(grep -c 'scripts/rede-privada ctest --preset ci' <<<"$recusa")" 1
fora "$rede" "$rede" --dentro bash -c 'exit 3'
confere "--dentro inside: the command's status" "$?" 3
fora "$rede" --dentro
confere "--dentro without a command, outside" "$?" 1

[ "$falhas" -eq 0 ] && echo "all checks passed"
exit $((falhas > 0))
