# Sourced by the install and package checks: a work folder removed at exit,
# and check DESCRIPTION COMMAND... that counts what passed and shows what failed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0

check() {
    what="$1"
    shift
    if "$@" >"$work/out" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what" >&2
        sed 's/^/    /' "$work/out" >&2
    fi
}
