#!/bin/sh
# Builds the Debian package of the build ($1, version $2, released on $4)
# with cpack ($3) into a temporary folder and checks its control fields and
# contents.
set -eu
build="$1"
version="$2"
cpack="$3"
released="$4"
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
check "Maintainer has no made-up address" sh -c "! dpkg-deb -f '$deb' Maintainer | grep 'example\.org'"
check "no Homepage (trovix has none)" sh -c "test -z \"\$(dpkg-deb -f '$deb' Homepage)\""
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
    ./usr/share/trovix/server/trovix-update.service ./usr/share/trovix/server/trovix-update.timer \
    ./usr/share/applications/trovix.desktop ./usr/share/metainfo/org.example.trovix.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/trovix.svg ./usr/share/icons/hicolor/256x256/apps/trovix.png \
    ./usr/share/man/man1/trovix.1.gz ./usr/share/man/man1/trovix-find.1.gz \
    ./usr/share/bash-completion/completions/trovix-find \
    ./usr/share/doc/trovix/copyright ./usr/share/doc/trovix/changelog.gz ./usr/share/doc/trovix/trovix.html; do
    check "contains $f" grep -qx "$f" "$work/contents"
done
check "nothing outside /usr" sh -c "! grep -v '^\./usr/' '$work/contents' | grep -vx './'"
check "no test or benchmark programs" sh -c "! grep -E '_tests|bench' '$work/contents'"

# The files as installed from the package.
dpkg-deb -x "$deb" "$work/root"
for program in trovix trovix-find; do
    check "$program is stripped" sh -c "file '$work/root/usr/bin/$program' | grep -q ', stripped'"
done
doc="$work/root/usr/share/doc/trovix"
check "copyright: machine-readable, MIT (Expat)" sh -c "
    head -1 '$doc/copyright' | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
    grep -qx 'License: Expat' '$doc/copyright'"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
changelog() { dpkg-parsechangelog -l "$work/changelog" -S "$1"; }
check "changelog: this version first" test "$(changelog Version)" = "$version"
check "changelog: of the release day" test "$(date -u -d "$(changelog Date)" +%F)" = "$released"
check "changelog: signed by the maintainer" test "$(changelog Maintainer)" = "$(field Maintainer)"

echo "deb_package: $passed passed, $failed failed"
test "$failed" -eq 0
