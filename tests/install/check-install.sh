#!/bin/sh
# Installs the build ($1, version $2) with scripts/install-trovix ($3, what
# make install and make uninstall run) into a temporary prefix and checks
# what a user gets: the files, the desktop entry, the metadata, the licence,
# the programs running from there, the per-user folder seeded from the
# installed sample, and an uninstall that removes what the installs wrote,
# where they wrote it, and nothing else. $4 is the source folder.
set -eu
build="$1"
version="$2"
installer="$3"
source="$4"
licence="$source/LICENSE"
. "$(dirname "$0")/checks.sh"
prefix="$work/prefix"
record="$work/installed.txt"

DESTDIR= "$installer" install "$build" "$prefix" "$record" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    exit 1
}

for f in \
    bin/trovix bin/trovix-find \
    share/trovix/sample-settings.yaml \
    share/trovix/server/trovix-update.service share/trovix/server/trovix-update.timer \
    share/trovix/server/trovix-update.cron \
    share/applications/trovix.desktop \
    share/metainfo/org.example.trovix.metainfo.xml \
    share/icons/hicolor/scalable/apps/trovix.svg \
    share/icons/hicolor/16x16/apps/trovix.png \
    share/icons/hicolor/48x48/apps/trovix.png \
    share/icons/hicolor/256x256/apps/trovix.png \
    share/man/man1/trovix.1.gz share/man/man1/trovix-find.1.gz \
    share/bash-completion/completions/trovix-find \
    share/zsh/site-functions/_trovix-find \
    share/fish/vendor_completions.d/trovix-find.fish \
    share/doc/trovix/copyright share/doc/trovix/changelog.gz share/doc/trovix/trovix.html; do
    check "installed: $f" test -s "$prefix/$f"
done
check "the server's service runs trovix-find --update" \
    grep -q '^ExecStart=trovix-find --dir .* --update' "$prefix/share/trovix/server/trovix-update.service"
check "the server's timer starts it nightly" grep -qx 'OnCalendar=\*-\*-\* 03:00' "$prefix/share/trovix/server/trovix-update.timer"
check "the cron line runs trovix-find --update" grep -q '^0 3 \* \* \* .*trovix-find .*--update' \
    "$prefix/share/trovix/server/trovix-update.cron"
check "trovix is executable" test -x "$prefix/bin/trovix"
check "trovix-find is executable" test -x "$prefix/bin/trovix-find"
for program in trovix trovix-find; do
    check "$program is stripped" sh -c "file -L '$prefix/bin/$program' | grep -q ', stripped'"
done
check "the 48 px icon is a 48x48 PNG" sh -c "file '$prefix/share/icons/hicolor/48x48/apps/trovix.png' | grep -q 'PNG image data, 48 x 48'"

desktop="$prefix/share/applications/trovix.desktop"
check "desktop entry: Exec uses the per-user folder" grep -qx 'Exec=trovix --user' "$desktop"
check "desktop entry: Icon" grep -qx 'Icon=trovix' "$desktop"
check "desktop entry: categories" grep -qx 'Categories=Utility;FileTools;' "$desktop"
check "desktop entry: keywords" grep -q '^Keywords=.*search' "$desktop"
check "desktop entry: comment" grep -q '^Comment=.' "$desktop"
check "desktop entry: the actions New search and Settings" sh -c "
    grep -qx 'Actions=new-search;settings;' '$desktop' &&
    grep -qx 'Exec=trovix --user --search=' '$desktop' && grep -qx 'Exec=trovix --user --settings' '$desktop'"
servicemenu="$prefix/share/kio/servicemenus/trovix-search-here.desktop"
check "Dolphin's service menu hands the folder over" grep -qx 'Exec=trovix --user --folder %f' "$servicemenu"
# The Nautilus script, run as Nautilus runs it, with a trovix that tells what it was given.
script="$prefix/share/trovix/nautilus/Search in this folder"
check "the Nautilus script is installed, executable" test -x "$script"
mkdir -p "$work/fake" "$work/shown/picked dir"
printf '#!/bin/sh\nprintf "%%s|" "$@"\n' >"$work/fake/trovix"
chmod +x "$work/fake/trovix"
touch "$work/shown/a file"
nautilus() { (cd "$work/shown" && NAUTILUS_SCRIPT_SELECTED_FILE_PATHS="$1" PATH="$work/fake:$PATH" "$script"); }
check "Nautilus script: the folder selected" test "$(nautilus "$work/shown/picked dir
$work/shown/a file")" = "--user|--folder|$work/shown/picked dir|"
check "Nautilus script: the folder of the file selected" test "$(nautilus "$work/shown/a file")" = "--user|--folder|$work/shown|"
check "Nautilus script: the folder shown" test "$(nautilus "")" = "--user|--folder|$work/shown|"
if command -v desktop-file-validate >/dev/null 2>&1; then
    check "desktop-file-validate" sh -c "out=\$(desktop-file-validate '$desktop') && test -z \"\$out\" || { echo \"\$out\"; exit 1; }"
fi
metainfo="$prefix/share/metainfo/org.example.trovix.metainfo.xml"
check "metainfo: this version" grep -q "<release version=\"$version\"" "$metainfo"
check "metainfo: launches the desktop entry" grep -q '<launchable type="desktop-id">trovix.desktop</launchable>' "$metainfo"
check "metainfo: the MIT licence" grep -q '<project_license>MIT</project_license>' "$metainfo"
check "metainfo: no made-up web address" sh -c "! grep -n 'example\.org' '$metainfo'"
if command -v appstreamcli >/dev/null 2>&1; then
    check "appstreamcli validate" appstreamcli validate --no-net --pedantic "$metainfo"
fi
check "man pages are gzip" sh -c "gzip -t '$prefix/share/man/man1/trovix.1.gz' '$prefix/share/man/man1/trovix-find.1.gz'"
check "trovix-find's man page names the version" sh -c "gzip -dc '$prefix/share/man/man1/trovix-find.1.gz' | grep -q 'trovix $version'"
copyright="$prefix/share/doc/trovix/copyright"
check "copyright: machine-readable" grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "copyright: every file under the MIT (Expat) licence" sh -c "grep -A2 -x 'Files: \*' '$copyright' | grep -qx 'License: Expat'"
# The licence paragraph is LICENSE's text from "Permission" on, as DEP-5
# writes it: each line indented, an empty line as " .".
check "copyright: the licence text of LICENSE" sh -c "
    sed -n '/^License: Expat\$/,\$p' '$copyright' | sed '1,/^License: Expat\$/d' | sed -n '/^ Permission/,\$p' >'$work/dep5' &&
    sed -n '/^Permission/,\$p' '$licence' | sed 's/^\$/./; s/^/ /' | cmp - '$work/dep5'"
check "copyright: the copyright line of LICENSE" sh -c "
    grep -x \"Copyright: \$(sed -n 's/^Copyright (c) //p' '$licence')\" '$copyright'"
check "changelog: compressed" gzip -t "$prefix/share/doc/trovix/changelog.gz"
# The man pages: the environment each program reads (every variable the code
# reads with getenv, and those its libraries read for it), the files trovix
# keeps, and fd as Debian names it.
man="$prefix/share/man/man1"
for page in trovix trovix-find; do
    gzip -dc "$man/$page.1.gz" >"$work/$page.1"
    for name in ENVIRONMENT FILES "SEE ALSO"; do
        sed -n "/^\.SH $name\$/,/^\.SH /p" "$work/$page.1" >"$work/$page.$name"
    done
done
# The variables that a program's own code reads (getenv, Qt's qgetenv): the window's in
# every source folder but trovix-find's, trovix-find's in the core and its own.
getenvs() {
    grep -rhoE '(std::getenv|qgetenv|qEnvironmentVariable[A-Za-z]*)\("[A-Z_]+"' "$@" | sed 's/.*("//; s/"$//' | sort -u
}
window_reads=$(getenvs $(ls -d "$source"/src/* | grep -v '/cli$'))
find_reads=$(getenvs "$source/src/core" "$source/src/cli")
check "the code reads variables (the lists below are not empty)" test -n "$window_reads" -a -n "$find_reads"
for v in $window_reads XDG_CONFIG_HOME; do
    check "man trovix: ENVIRONMENT names $v" grep -qw "$v" "$work/trovix.ENVIRONMENT"
done
for v in $find_reads PATH; do
    check "man trovix-find: ENVIRONMENT names $v" grep -qw "$v" "$work/trovix-find.ENVIRONMENT"
done
for page in trovix trovix-find; do
    for f in settings.yaml '<tab name>.json' '\.snapshot' 'XDG_CACHE_HOME/trovix' '~/\.cache/trovix' 'window\.conf'; do
        check "man $page: FILES names $f" grep -q "$f" "$work/$page.FILES"
    done
done
check "man trovix: the window's settings file" grep -q '~/\.config/trovix/window\.conf' "$work/trovix.FILES"
check "man trovix-find: SEE ALSO fdfind(1)" grep -qx '\.BR fdfind (1),\{0,1\}' "$work/trovix-find.SEE ALSO"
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

# A second install, staged into DESTDIR for a PREFIX that holds files of the
# user's (one where trovix puts its program, one where it puts its sample),
# added to the same record: the uninstall removes both installs' files where
# they were written and leaves everything else.
stage="$work/stage"
live="$work/p2"
mkdir -p "$live/bin" "$live/share/trovix" "$stage$live/share/man"
echo "the user's own trovix" >"$live/bin/trovix"
echo "the user's own sample" >"$live/share/trovix/sample-settings.yaml"
check "staged install" sh -c "DESTDIR='$stage' '$installer' install '$build' '$live' '$record' >'$work/stage.log' 2>&1"
check "the staged files are in DESTDIR" sh -c "cmp '$prefix/bin/trovix' '$stage$live/bin/trovix' && test -s '$stage$live/share/man/man1/trovix.1.gz'"
check "the live prefix is untouched by the staged install" sh -c "
    grep -qx \"the user's own trovix\" '$live/bin/trovix' && ! test -e '$live/bin/trovix-find'"
check "the record names where the files were written" sh -c "
    grep -q ' $stage$live/bin/trovix\$' '$record' && grep -q ' $prefix/bin/trovix\$' '$record' && ! grep -q ' $live/bin/trovix\$' '$record'"

# What happened since the install: a file changed, one replaced by a link to
# a file of the same content, and a file of the user's put into a folder the
# install made.
echo "# my own note" >>"$stage$live/share/trovix/sample-settings.yaml"
cp "$stage$live/share/trovix/sample-settings.yaml" "$work/changed-sample"
cp "$prefix/share/applications/trovix.desktop" "$work/my.desktop"
ln -sf "$work/my.desktop" "$prefix/share/applications/trovix.desktop"
echo "notes" >"$prefix/share/doc/trovix/notes"

check "uninstall" sh -c "'$installer' uninstall '$record' >'$work/uninstall.out' 2>'$work/uninstall.err'"
check "the programs are gone from both" sh -c "
    for p in '$prefix' '$stage$live'; do test ! -e \$p/bin/trovix && test ! -e \$p/bin/trovix-find || exit 1; done"
check "the other installed files are gone" sh -c "
    test ! -e '$prefix/share/man/man1/trovix.1.gz' && test ! -e '$stage$live/share/doc/trovix/copyright' &&
    test ! -e '$stage$live/share/icons'"
check "the user's files under PREFIX stay" sh -c "
    grep -qx \"the user's own trovix\" '$live/bin/trovix' &&
    grep -qx \"the user's own sample\" '$live/share/trovix/sample-settings.yaml'"
check "a file changed since the install stays, and is named" sh -c "
    cmp '$work/changed-sample' '$stage$live/share/trovix/sample-settings.yaml' &&
    grep -q 'changed since the install: $stage$live/share/trovix/sample-settings.yaml' '$work/uninstall.err'"
check "a link put in place of a file stays" sh -c "
    test -L '$prefix/share/applications/trovix.desktop' && test -f '$work/my.desktop' &&
    grep -q 'a link since the install: $prefix/share/applications/trovix.desktop' '$work/uninstall.err'"
check "a file of the user's in an installed folder stays" test -f "$prefix/share/doc/trovix/notes"
check "a folder that was there before the install stays" test -d "$stage$live/share/man"
check "folders the install made go when empty" sh -c "test ! -e '$stage$live/bin' && test ! -e '$prefix/share/metainfo'"
check "the record is gone" test ! -e "$record"
check "the user's settings stay" test -f "$home/.local/share/trovix/settings.yaml"
check "a second uninstall says there is nothing to remove" sh -c "
    ! '$installer' uninstall '$record' 2>'$work/again.err' && grep -q 'nothing was installed' '$work/again.err'"
# An install that stops half way (a file where it needs a folder) records
# what it wrote before, and the uninstall removes that and leaves the file.
broken="$work/broken"
mkdir -p "$broken/share"
echo "in the way" >"$broken/share/icons"
check "an install that fails says so" sh -c "! DESTDIR= '$installer' install '$build' '$broken' '$work/broken.txt' >'$work/broken.log' 2>&1"
check "what it wrote before is recorded" grep -q " $broken/bin/trovix-find\$" "$work/broken.txt"
check "and uninstalled" sh -c "
    '$installer' uninstall '$work/broken.txt' >/dev/null && test ! -e '$broken/bin' && test -f '$broken/share/icons'"

# A record of an older make install held bare paths, without DESTDIR or
# checksum: they are named and left.
echo "mine" >"$work/bare"
echo "$work/bare" >"$record"
check "bare paths of an older record are left and named" sh -c "
    '$installer' uninstall '$record' 2>'$work/old.err' && test -f '$work/bare' &&
    grep -q 'without a checksum by an older make install: $work/bare' '$work/old.err'"

echo "install_tree: $passed passed, $failed failed"
test "$failed" -eq 0
