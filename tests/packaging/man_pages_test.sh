#!/usr/bin/env bash
# The man pages format without a warning from groff.
#   man_pages_test.sh PAGE...
set -euo pipefail
for page in "$@"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page:" >&2
    echo "$warnings" >&2
    exit 1
  fi
done
echo "man pages: ok"
