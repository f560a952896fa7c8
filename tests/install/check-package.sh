#!/bin/sh
# Builds the Debian package of the build ($1, version $2) with cpack ($3) into
# a temporary folder and checks its control fields and contents.
set -eu
build="$1"
version="$2"
cpack="$3"
. "$(dirname "$0")/checks.sh"

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
deb=$(ls "$work"/trovix_*.deb)
arch=$(dpkg --print-architecture)
check "file name" test "$(basename "$deb")" = "trovix_${version}_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
check "Package" test "$(field Package)" = trovix
check "Version" test "$(field Version)" = "$version"
check "Architecture" test "$(field Architecture)" = "$arch"
check "Maintainer" sh -c "test -n '$(field Maintainer)'"
check "Section" test "$(field Section)" = utils
check "Description" sh -c "dpkg-deb -f '$deb' Description | grep -q 'file finder'"
depends=$(field Depends)
for want in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libyaml-cpp0.7 libutf8proc2 \
    qt6-qpa-plugins fonts-dejavu-core; do
    # libyaml-cpp's and libutf8proc's package names carry their ABI; match the stem.
    stem=$(echo "$want" | sed 's/[0-9.]*$//')
    check "Depends names $want" sh -c "echo '$depends' | tr ',' '\n' | sed 's/^ *//' | grep -q '^$stem'"
done

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for f in ./usr/bin/trovix ./usr/bin/trovix-find ./usr/share/trovix/sample-settings.yaml \
    ./usr/share/applications/trovix.desktop ./usr/share/metainfo/org.example.trovix.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/trovix.svg ./usr/share/icons/hicolor/256x256/apps/trovix.png \
    ./usr/share/man/man1/trovix.1.gz ./usr/share/man/man1/trovix-find.1.gz \
    ./usr/share/bash-completion/completions/trovix-find; do
    check "contains $f" grep -qx "$f" "$work/contents"
done
check "nothing outside /usr" sh -c "! grep -v '^\./usr/' '$work/contents' | grep -vx './'"
check "no test or benchmark programs" sh -c "! grep -E '_tests|bench' '$work/contents'"

echo "deb_package: $passed passed, $failed failed"
test "$failed" -eq 0
