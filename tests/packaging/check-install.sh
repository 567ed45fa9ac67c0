#!/usr/bin/env bash
# Installs the build into a throw-away prefix, then checks that every file is where the freedesktop
# specifications look for it and that the desktop entry, the AppStream data and the MIME glob are valid.
#   check-install.sh BUILD_DIR PREFIX "ICON SIZES"
set -euo pipefail
build=$1 prefix=$2 icon_sizes=$3
source "$(dirname "$0")/expected-files.sh"

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# Exactly the expected files: nothing missing, nothing stray.
diff <(expected_files | sort) <(cd "$prefix" && find . -type f -printf '%P\n' | sort) ||
  fail "installed files differ from the expected list (< expected, > installed)"
[[ -x $prefix/bin/tabulon ]] || fail "bin/tabulon is not executable"

for size in $icon_sizes; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/tabulon.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a $size px PNG: $(file -b "$png")"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/tabulon.svg" || fail "the scalable icon is no SVG"

desktop=$prefix/share/applications/tabulon.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
# %U: files come as file:// URLs, server links as they are; an entry may carry one such field code only.
grep -qx 'Exec=tabulon %U' "$desktop" || fail "the desktop entry does not start tabulon with files and links"
for scheme in postgresql postgres mysql mariadb; do
  grep -q "^MimeType=.*x-scheme-handler/$scheme;" "$desktop" || fail "the desktop entry does not open $scheme: links"
done
grep -qx 'Icon=tabulon' "$desktop" || fail "the desktop entry's icon is not the installed one"
grep -q '^MimeType=.*application/vnd.sqlite3;' "$desktop" || fail "the desktop entry takes no SQLite files"

metainfo=$prefix/share/metainfo/com.dorvent.Tabulon.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q '<launchable type="desktop-id">tabulon.desktop</launchable>' "$metainfo" ||
  fail "the AppStream data does not launch tabulon.desktop"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "the AppStream data does not name the licence GPL-3.0-or-later"
copyright=$prefix/share/doc/tabulon/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: GPL-3+' "$copyright" || fail "the copyright file does not name the licence GPL-3+"
# The newest release listed is the version the program reports.
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
version=$("$prefix/bin/tabulon" --version)
[[ $version == "Tabulon $release "* ]] || fail "newest release $release, but the program says: $version"

# The MIME package compiles and maps *.sqlite to the SQLite type.
update-mime-database "$prefix/share/mime" 2>&1 | { grep -v '^$' || true; }
grep -q '^50:application/vnd.sqlite3:\*\.sqlite$' "$prefix/share/mime/globs2" ||
  fail "*.sqlite is not mapped to application/vnd.sqlite3"

echo "installed layout under $prefix: OK"
