#!/bin/sh
# Makes the Windows zip of the build ($1, version $2, wine prefix $3) with
# scripts/package-windows and checks what a Windows user unpacks: the files,
# programs that load no DLL but Windows's own, and both programs answering
# from the unpacked folder (under wine).
set -eu
build="$1"
version="$2"
export WINEPREFIX="$3"
export WINEDEBUG=-all
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/checks.sh"

zip=$("$root/scripts/package-windows" "$build" "$work")
check "the zip's name" test "$(basename "$zip")" = "trovix-$version-windows-x64.zip"
(cd "$work" && cmake -E tar xf "$zip")
dir="$work/trovix-$version"
for f in trovix.exe trovix-find.exe sample-settings.yaml README.md; do
    check "in the zip: $f" test -s "$dir/$f"
done
if [ -f "$root/LICENSE" ]; then
    check "in the zip: LICENSE" cmp "$root/LICENSE" "$dir/LICENSE"
fi
check "the sample settings are the tree's" cmp "$root/sample-settings.yaml" "$dir/sample-settings.yaml"
# Where trovix.exe looks for what comes with it: share/ beside it.
check "the manual where the help button looks" grep -q "<h2>Searching</h2>" "$dir/share/doc/trovix/trovix.html"
check "the sample where --user looks" cmp "$root/sample-settings.yaml" "$dir/share/trovix/sample-settings.yaml"

# Linked statically: no C++ runtime, Qt or other library DLL to carry along.
for exe in trovix.exe trovix-find.exe; do
    x86_64-w64-mingw32-objdump -p "$dir/$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' >"$work/$exe.dlls"
    check "$exe names the DLLs it loads" test -s "$work/$exe.dlls"
    check "$exe loads only Windows's own DLLs" sh -c "! grep -iE '^(lib|qt|zlib|yaml|utf8proc)' '$work/$exe.dlls'"
done
check "trovix.exe is a window program" sh -c "x86_64-w64-mingw32-objdump -p '$dir/trovix.exe' | grep -q 'Subsystem.*(Windows GUI)'"

# Started from the unpacked folder, as a user would from Explorer or cmd.
cd "$dir"
check "trovix.exe --version" sh -c "env -u DISPLAY -u WAYLAND_DISPLAY wine ./trovix.exe --version | grep -qx 'trovix $version'"
check "trovix-find.exe --version" sh -c "env -u DISPLAY -u WAYLAND_DISPLAY wine ./trovix-find.exe --version | grep -qx 'trovix-find $version'"
# --user seeds the user's folder from share/ beside the program, the place
# the help button finds the manual too (wine sets APPDATA itself, so cmd
# sets it for the program).
mkdir "$work/appdata"
appdata=$(winepath -w "$work/appdata" 2>/dev/null)
check "trovix-find.exe --user seeds from share/ beside it" sh -c \
    "env -u DISPLAY -u WAYLAND_DISPLAY wine cmd /c 'set APPDATA=$appdata&& trovix-find.exe --user --list-tabs' >/dev/null &&
     cmp '$root/sample-settings.yaml' '$work/appdata/trovix/sample-settings.yaml'"

echo "windows_zip: $passed passed, $failed failed"
test "$failed" -eq 0
