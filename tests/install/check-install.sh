#!/bin/sh
# Installs the build ($1, version $2) into a temporary prefix and checks what
# a user gets: the files, the desktop entry, the metadata, the programs
# running from there, the per-user folder seeded from the installed sample,
# and an uninstall that leaves the user's files alone.
set -eu
build="$1"
version="$2"
. "$(dirname "$0")/checks.sh"
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cp "$build/install_manifest.txt" "$work/installed.txt"

for f in \
    bin/trovix bin/trovix-find \
    share/trovix/sample-settings.yaml \
    share/applications/trovix.desktop \
    share/metainfo/org.example.trovix.metainfo.xml \
    share/icons/hicolor/scalable/apps/trovix.svg \
    share/icons/hicolor/16x16/apps/trovix.png \
    share/icons/hicolor/48x48/apps/trovix.png \
    share/icons/hicolor/256x256/apps/trovix.png \
    share/man/man1/trovix.1.gz share/man/man1/trovix-find.1.gz \
    share/bash-completion/completions/trovix-find \
    share/zsh/site-functions/_trovix-find \
    share/fish/vendor_completions.d/trovix-find.fish; do
    check "installed: $f" test -s "$prefix/$f"
done
check "trovix is executable" test -x "$prefix/bin/trovix"
check "trovix-find is executable" test -x "$prefix/bin/trovix-find"
check "the 48 px icon is a 48x48 PNG" sh -c "file '$prefix/share/icons/hicolor/48x48/apps/trovix.png' | grep -q 'PNG image data, 48 x 48'"

desktop="$prefix/share/applications/trovix.desktop"
check "desktop entry: Exec uses the per-user folder" grep -qx 'Exec=trovix --user' "$desktop"
check "desktop entry: Icon" grep -qx 'Icon=trovix' "$desktop"
check "desktop entry: categories" grep -qx 'Categories=Utility;FileTools;' "$desktop"
check "desktop entry: keywords" grep -q '^Keywords=.*search' "$desktop"
check "desktop entry: comment" grep -q '^Comment=.' "$desktop"
if command -v desktop-file-validate >/dev/null 2>&1; then
    check "desktop-file-validate" sh -c "out=\$(desktop-file-validate '$desktop') && test -z \"\$out\" || { echo \"\$out\"; exit 1; }"
fi
metainfo="$prefix/share/metainfo/org.example.trovix.metainfo.xml"
check "metainfo: this version" grep -q "<release version=\"$version\"" "$metainfo"
check "metainfo: launches the desktop entry" grep -q '<launchable type="desktop-id">trovix.desktop</launchable>' "$metainfo"
if command -v appstreamcli >/dev/null 2>&1; then
    check "appstreamcli validate" appstreamcli validate --no-net --pedantic "$metainfo"
fi
check "man pages are gzip" sh -c "gzip -t '$prefix/share/man/man1/trovix.1.gz' '$prefix/share/man/man1/trovix-find.1.gz'"
check "trovix-find's man page names the version" sh -c "gzip -dc '$prefix/share/man/man1/trovix-find.1.gz' | grep -q 'trovix $version'"
check "bash completion parses" bash -n "$prefix/share/bash-completion/completions/trovix-find"

# The installed programs, with no display.
check "trovix --version" sh -c "env -u DISPLAY -u WAYLAND_DISPLAY '$prefix/bin/trovix' --version | grep -qx 'trovix $version'"
check "trovix --help names --user" sh -c "env -u DISPLAY -u WAYLAND_DISPLAY '$prefix/bin/trovix' --help | grep -q -- '--user'"
check "trovix-find --version" sh -c "'$prefix/bin/trovix-find' --version | grep -qx 'trovix-find $version'"

# --user: a per-user folder made on first use and seeded from the installed sample.
home="$work/home"
mkdir -p "$home"
check "trovix-find --user seeds the per-user folder" sh -c "
    cd '$work' && HOME='$home' XDG_DATA_HOME= '$prefix/bin/trovix-find' --user --list-tabs >'$work/tabs' &&
    printf 'Documentation\nHeaders\n' | cmp - '$work/tabs' &&
    cmp '$prefix/share/trovix/sample-settings.yaml' '$home/.local/share/trovix/sample-settings.yaml'"
check "nothing lands in the current directory" sh -c "test ! -e '$work/settings.yaml' && test ! -e '$work/sample-settings.yaml'"
check "XDG_DATA_HOME is followed" sh -c "
    cd '$work' && HOME='$home' XDG_DATA_HOME='$work/xdg' '$prefix/bin/trovix-find' --user --list-tabs >/dev/null &&
    test -f '$work/xdg/trovix/sample-settings.yaml'"
echo "tabs: {Mine: {suffixes: [txt], locations: ['$work']}}" >"$home/.local/share/trovix/settings.yaml"
check "trovix-find --user reads the user's settings" sh -c "
    cd / && HOME='$home' XDG_DATA_HOME= '$prefix/bin/trovix-find' --user --list-tabs | grep -qx Mine"

# The uninstall removes what was installed and nothing of the user's.
check "the list of installed files is this prefix's" sh -c "! grep -v '^$prefix/' '$work/installed.txt'"
check "uninstall" sh -c "xargs -d '\n' rm -f <'$work/installed.txt'"
check "the programs are gone" sh -c "test ! -e '$prefix/bin/trovix' && test ! -e '$prefix/bin/trovix-find'"
check "the user's settings stay" test -f "$home/.local/share/trovix/settings.yaml"

echo "install_tree: $passed passed, $failed failed"
test "$failed" -eq 0
