# The installed files, relative to the prefix, for the icon sizes in $icon_sizes.
expected_files() {
  local size
  printf '%s\n' \
    bin/tabulon \
    share/applications/tabulon.desktop \
    share/metainfo/com.dorvent.Tabulon.metainfo.xml \
    share/mime/packages/tabulon.xml \
    share/doc/tabulon/copyright \
    share/icons/hicolor/scalable/apps/tabulon.svg
  for size in $icon_sizes; do
    echo "share/icons/hicolor/${size}x${size}/apps/tabulon.png"
  done
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
