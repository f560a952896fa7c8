#!/bin/sh
# Debian's lintian on the package of the build ($1) made with cpack ($2): no
# error and no hardening warning. $3 is "yes" when the build is hardened,
# else what build it is (the check is then skipped). Lintian's whole
# report is printed, whatever it finds.
set -eu
build="$1"
cpack="$2"
hardened="$3"

if [ "$hardened" != yes ]; then
    echo "deb_lintian: skipped: the package of $hardened is not hardened"
    exit 77
fi
if ! command -v lintian >/dev/null 2>&1; then
    echo "deb_lintian: skipped: lintian is not installed (scripts/install-deps installs it)"
    exit 77
fi
. "$(dirname "$0")/checks.sh"

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
deb=$(ls "$work"/trovix_*.deb)
# --pedantic and --display-info: every finding is shown, down to the hints.
status=0
lintian --pedantic --display-info "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" || status=$?
echo "lintian $(lintian --version | sed 's/^Lintian v//') on $(basename "$deb") (exit $status):"
sed 's/^/    /' "$work/lintian.txt"
grep -v 'running with root privileges is not recommended' "$work/lintian.err" | sed 's/^/    stderr: /' || true

# Exit 2 is lintian's for an error found (its --fail-on), 1 for its own failure.
check "lintian ran" test "$status" -ne 1
check "no error" sh -c "! grep '^E: ' '$work/lintian.txt'"
check "no hardening finding" sh -c "! grep -E '^[EWIPX]: [^ ]+: hardening-' '$work/lintian.txt'"

echo "deb_lintian: $passed passed, $failed failed"
test "$failed" -eq 0
