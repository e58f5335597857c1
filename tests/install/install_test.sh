#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs the build into a scratch prefix and checks what arrived.
set -euo pipefail
build=$1
command -v mandoc >/dev/null || { echo "mandoc is missing: scripts/install-deps test" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The page as a reader sees it, without the overstrike of bold and underline.
rendered() { mandoc -T ascii "$1" | sed 's/.\x08//g'; }

for program in corvane corvane-scan; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program was not installed"
  page=$prefix/share/man/man1/$program.1
  if [ ! -f "$page" ]; then
    fail "share/man/man1/$program.1 was not installed"
    continue
  fi
  mandoc -T lint -W warning "$page" >&2 || fail "$program.1 does not lint clean"
  # Whole into a variable first: grep stops at its first match when its output is /dev/null, and
  # the writer's SIGPIPE would then fail the pipeline.
  text=$(rendered "$page")
  grep -q "^NAME" <<<"$text" || fail "$program.1 has no NAME section"
  if command -v man >/dev/null; then
    shown=$(MANPATH=$prefix/share/man MANPAGER=cat man "$program" 2>/dev/null) || true
    grep -q "$program" <<<"$shown" ||
      fail "man does not find $program in the installed pages"
  fi
done

# Every option in the usage of corvane-scan is described in its page.
scan_page=$(rendered "$prefix/share/man/man1/corvane-scan.1")
usage=$("$prefix/bin/corvane-scan" --help)
for option in $(grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' <<<"$usage" | tr -d ' ,' | sort -u); do
  grep -qE -- "(^|[^a-zA-Z-])$option([^a-zA-Z-]|$)" <<<"$scan_page" ||
    fail "corvane-scan.1 does not describe $option, which --help lists"
done

[ "$failures" -eq 0 ]
