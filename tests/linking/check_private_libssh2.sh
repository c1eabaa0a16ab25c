#!/usr/bin/env bash
# The program links its own libssh2 statically while libcurl loads the system's: none of our
# copy's symbols may be exported, and no library may bind to them at run time.
# Usage: check_private_libssh2.sh CONSOLE [PROGRAM...]; CONSOLE is also started once.
set -euo pipefail
status=0
for program in "$@"; do
  exported=$(nm -D --defined-only "$program" | grep -E ' _?libssh2_' || true)
  if [[ -n $exported ]]; then
    echo "$program exports libssh2 symbols:"
    head -5 <<<"$exported"
    status=1
  fi
done

console=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# With immediate binding (-z now) every symbol is bound at load time, so an empty run shows all.
bindings=$(HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config LD_DEBUG=bindings \
           "$console" </dev/null 2>&1 >/dev/null | grep -E "to $console .*\`_?libssh2_" || true)
if [[ -n $bindings ]]; then
  echo "libraries bind to the program's libssh2:"
  head -5 <<<"$bindings"
  status=1
fi
exit $status
