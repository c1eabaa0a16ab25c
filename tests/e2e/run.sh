#!/usr/bin/env bash
# Runs every tests/e2e/*.test.js against the real build/skelvane under Xvfb inside a private
# D-Bus session; prints "N passed, N failed" and exits non-zero when a test failed.
#   tests/e2e/run.sh [FILE...] [--name PATTERN] [--order reverse|random[:SEED]] [--alone]
# FILEs (default: every test file) and, with --name, only the tests whose name contains
# PATTERN or matches it as a regular expression. --order runs each file's tests in reverse or
# in a random order (its seed is printed), --alone each test in a program of its own: every
# test must pass whatever ran before it.
# SKELVANE_BIN (a program file) or SKELVANE_BUILD_DIR (a build folder) selects the program.
set -uo pipefail
cd "$(dirname "$0")/../.."

if [ ! -d node_modules/selenium-webdriver ]; then
  echo "e2e: node_modules missing: run scripts/setup first" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
shopt -s nullglob
files=()
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --name)
      if [ $# -lt 2 ]; then
        echo "e2e: --name takes a pattern" >&2
        echo "0 passed, 1 failed"
        exit 1
      fi
      options+=(--name "$2")
      shift 2
      ;;
    --order)
      if [ $# -lt 2 ]; then
        echo "e2e: --order takes reverse or random[:SEED]" >&2
        echo "0 passed, 1 failed"
        exit 1
      fi
      options+=(--order "$2")
      shift 2
      ;;
    --alone)
      options+=(--alone)
      shift
      ;;
    *)
      files+=("$1")
      shift
      ;;
  esac
done
if [ ${#files[@]} -eq 0 ]; then files=(tests/e2e/*.test.js); fi

# -noreset: without it the X server resets whenever its last client leaves and drops a client
# that was connecting then; a program started while the last one's web process was still
# ending could not open the display.
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  node tests/e2e/harness.js "${files[@]}" "${options[@]}"
