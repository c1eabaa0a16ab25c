#!/usr/bin/env bash
# Runs every tests/e2e/*.test.js against the real build/skelvane under Xvfb inside a private
# D-Bus session; prints "N passed, N failed" and exits non-zero when a test failed.
# SKELVANE_BIN (a program file) or SKELVANE_BUILD_DIR (a build folder) selects the program.
set -uo pipefail
cd "$(dirname "$0")/../.."

if [ ! -d node_modules/selenium-webdriver ]; then
  echo "e2e: node_modules missing: run scripts/setup first" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
shopt -s nullglob
files=(tests/e2e/*.test.js)
if [ $# -gt 0 ]; then files=("$@"); fi

exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  node tests/e2e/harness.js "${files[@]}"
