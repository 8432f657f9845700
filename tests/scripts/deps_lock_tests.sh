#!/usr/bin/env bash
# scripts/deps.sh against a stand-in apt-get whose package lists' lock another apt holds at
# first: it waits and tries again, says what it waits for, and asks apt-get install to wait for
# dpkg's lock; any other failure of apt-get update ends it at once.
set -euo pipefail
deps=$1
scratch=$(mktemp -d /tmp/quernix-deps-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"

cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$scratch/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
# $STUB_UPDATE_FAILURE is what the first apt-get update says before it fails.
cat >"$scratch/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$STUB_LOG"
case " $* " in
*" update "*)
    if [ ! -e "$STUB_LOG.updated" ]; then
        : >"$STUB_LOG.updated"
        echo "$STUB_UPDATE_FAILURE" >&2
        exit 100
    fi ;;
esac
exit 0
STUB
chmod +x "$scratch/bin/"*

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

run_deps() { # failure of the first update; sets status, out, log
    rm -f "$scratch/log" "$scratch/log.updated"
    status=0
    out=$(PATH="$scratch/bin:$PATH" STUB_LOG="$scratch/log" STUB_UPDATE_FAILURE="$1" \
        bash "$deps" 2>&1) || status=$?
    log=$(cat "$scratch/log")
}

run_deps "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"
[ "$status" -eq 0 ] || fail "a held lists lock ended deps.sh with $status: $out"
[ "$(grep -c ' update' <<<"$log")" -eq 2 ] || fail "update was not tried again: $log"
grep -q "Waiting .*package lists' lock .*held by process 4242" <<<"$out" ||
    fail "the wait is not told: $out"
grep -q -- "-o DPkg::Lock::Timeout=[1-9][0-9]* install " <<<"$log" ||
    fail "install does not wait for dpkg's lock: $log"

run_deps "E: The repository 'http://example.invalid bookworm Release' does not have a Release file."
[ "$status" -ne 0 ] || fail "a failed update was taken for success"
[ "$(grep -c ' update' <<<"$log")" -eq 1 ] || fail "a failure that is no lock was retried: $log"
grep -q "does not have a Release file" <<<"$out" || fail "the failure is not shown: $out"
grep -q " install " <<<"$log" && fail "installed after a failed update: $log"
echo "deps.sh waits for the package locks"
