#!/usr/bin/env bash
# The install rule lays the program out as the about window expects: the licences page in
# Resources beside the folder of the executable, and a link to the program in <prefix>/bin.
# usage: install_layout_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_layout_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/My Prefix" >/dev/null
root="$prefix/My Prefix/lib/tavrenholt"
[ -x "$root/bin/tavrenholt" ] || fail "no program in lib/tavrenholt/bin"
[ -x "$root/bin/tavrenholt-helper" ] || fail "no helper in lib/tavrenholt/bin"
link="$prefix/My Prefix/bin/tavrenholt"
[ -L "$link" ] || fail "bin/tavrenholt is not a link"
[ "$(readlink -f "$link")" = "$(readlink -f "$root/bin/tavrenholt")" ] || fail "bin/tavrenholt leads elsewhere"

# What the about window computes: the executable's path cut at its last "/" twice.
exe=$(readlink -f "$link")
page="$(dirname "$(dirname "$exe")")/Resources/third-party-licenses.html"
[ -f "$page" ] || fail "no licences page at $page"
for name in wxWidgets libcurl OpenSSL SQLite spdlog fmt RapidJSON tweeny WebKitGTK; do
  grep -q "<h2 id=\"lib[0-9]*\">$name</h2>" "$page" || fail "the page has no section for $name"
done
# Copyright texts are escaped: every tag on the page is one the generator wrote.
if grep -o '<[a-zA-Z/!][^>]*>' "$page" | grep -qvE '^</?(html|head|meta|title|style|body|h1|h2|p|ul|li|a|pre)( [^>]*)?>$|^<!DOCTYPE html>$'; then
  fail "the page holds markup of the copyright texts"
fi
# The build tree keeps the same relation for a program run from it.
[ -f "$build/src/Resources/third-party-licenses.html" ] || fail "no licences page in the build tree"
echo "install layout ok"
