#!/usr/bin/env bash
# Builds the Debian package of the build folder and checks its fields, its computed dependencies and its
# files.
#   check-deb.sh BUILD_DIR WORK_DIR "ICON SIZES"
set -euo pipefail
build=$1 work=$2 icon_sizes=$3
source "$(dirname "$0")/expected-files.sh"

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/tabulon_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one tabulon_*.deb in $work"
deb=${debs[0]}

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == tabulon ]] || fail "package name $(field Package)"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "architecture $(field Architecture)"
version=$("$build/src/app/tabulon" --version | cut -d' ' -f2)
[[ $(field Version) == "$version" ]] || fail "package version $(field Version), program version $version"
[[ -n $(field Maintainer) && -n $(field Description) ]] || fail "no maintainer or description"

# The dependencies come from the libraries the binary links (dpkg-shlibdeps), not from a list.
depends=$(field Depends)
echo "Depends: $depends"
for package in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6svg6 libqt6network6 \
  libsqlite3-0 libpq5 libmariadb3; do
  [[ ", $depends," =~ ,\ $package[\ ,] ]] || fail "Depends lacks $package"
done
[[ $depends == *"libpq5 (>="* ]] || fail "Depends carries no versions: $depends"
dpkg-deb --info "$deb" >/dev/null

# The same files as a prefix install, under /usr.
contents=$(dpkg-deb --contents "$deb")
diff <(expected_files | sed 's|^|usr/|' | sort) \
  <(awk '$1 !~ /^d/ {print $NF}' <<<"$contents" | sed 's|^\./||' | sort) ||
  fail "package files differ from the expected list (< expected, > packaged)"
grep -q -- '^-rwxr-xr-x root/root .* \./usr/bin/tabulon$' <<<"$contents" ||
  fail "usr/bin/tabulon is not an executable owned by root"

echo "$deb: OK"
