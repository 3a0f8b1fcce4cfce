#!/usr/bin/env bash
# Checks of scripts/install-deps against fake package tools: it waits while another package
# manager holds the lock, gives up after its timeout, and fails at once on any other error.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Fake tools: one package is missing; apt-get fails with the lock error while the counter
# file holds a positive number (each call takes one off), then succeeds, or fails with the text
# in $work/other_error when that file exists. Every call is recorded.
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'TOOL'
#!/usr/bin/env bash
[ "${*: -1}" = "cmake" ] && { printf 'unknown ok not-installed'; exit 1; }
printf 'install ok installed'
TOOL
cat >"$work/bin/apt-get" <<'TOOL'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DIR/calls"
held=$(cat "$FAKE_DIR/held")
if [ "$held" -gt 0 ]; then
  echo $((held - 1)) >"$FAKE_DIR/held"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt)" >&2
  exit 100
fi
if [ -f "$FAKE_DIR/other_error" ]; then
  cat "$FAKE_DIR/other_error" >&2
  exit 100
fi
TOOL
cat >"$work/bin/sudo" <<'TOOL'
#!/usr/bin/env bash
exec "$@"
TOOL
chmod +x "$work/bin/"*

run() {
  rm -f "$work/calls" "$work/other_error"
  echo "$1" >"$work/held"
  shift
  env PATH="$work/bin:$PATH" FAKE_DIR="$work" INSTALL_DEPS_LOCK_POLL=0.1 "$@" \
    "$script" >"$work/out" 2>&1
}

# The lock is held for two tries: it says so once, waits, then updates and installs.
run 2 INSTALL_DEPS_LOCK_TIMEOUT=60
status=$?
[ "$status" -eq 0 ] || fail "a lock released after two tries: exit $status: $(cat "$work/out")"
[ "$(grep -c "holds the lock" "$work/out")" -eq 1 ] || fail "no single waiting message: $(cat "$work/out")"
[ "$(wc -l <"$work/calls")" -eq 4 ] || fail "expected 4 apt-get calls: $(cat "$work/calls")"
grep -q "install -y -qq --no-install-recommends cmake" "$work/calls" || fail "cmake not installed"
grep -q "DPkg::Lock::Timeout=60 update" "$work/calls" || fail "apt-get does not wait itself"

# The lock is never released: it gives up after the timeout, with a message.
run 1000000 INSTALL_DEPS_LOCK_TIMEOUT=1
status=$?
[ "$status" -ne 0 ] || fail "a lock that is never released reported success"
grep -q "gave up waiting" "$work/out" || fail "no message on giving up: $(cat "$work/out")"
grep -q "install" "$work/calls" && fail "installed although the update never ran"

# Any other failure ends it at once, without waiting.
rm -f "$work/calls"
echo 0 >"$work/held"
echo "E: Unable to locate package cmake" >"$work/other_error"
env PATH="$work/bin:$PATH" FAKE_DIR="$work" INSTALL_DEPS_LOCK_TIMEOUT=60 \
  "$script" >"$work/out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "another apt error reported success"
[ "$(wc -l <"$work/calls")" -eq 1 ] || fail "another apt error was retried: $(cat "$work/calls")"
grep -q "holds the lock" "$work/out" && fail "waited on an error that is not the lock"
grep -q "Unable to locate package" "$work/out" || fail "the apt error was not shown"

[ "$failures" -eq 0 ] && echo "install-deps checks passed"
exit "$failures"
