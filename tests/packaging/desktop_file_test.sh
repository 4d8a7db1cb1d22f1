#!/usr/bin/env bash
# desktop-file-validate passes the menu entry: no errors and no warnings
# (hints are advice, and Security as a second category earns one).
#   desktop_file_test.sh FILE
set -euo pipefail
report=$(desktop-file-validate "$1") || { echo "$report" >&2; exit 1; }
if grep -E ': (error|warning): ' <<<"$report" >&2; then
  exit 1
fi
# The keys that menus and the icon theme rely on. The window's class is the
# application's id, which the AppStream metadata beside the entry names.
app_id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$(dirname "$1")/orvane.metainfo.xml")
for line in 'Exec=orvane' 'Icon=orvane' 'Categories=Utility;Security;' 'Terminal=false' \
  'GenericName[en]=' 'Comment[en]=' "StartupWMClass=$app_id"; do
  grep -qF -- "$line" "$1" || { echo "FAIL: $1 lacks $line" >&2; exit 1; }
done
echo "desktop file: ok"
