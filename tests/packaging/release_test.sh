#!/usr/bin/env bash
# Checks the Debian package as Debian's own tools do, and that it builds
# reproducibly:
#   - the AppStream metadata validates, in the source tree and as installed;
#   - lintian finds no error and no warning, and every override that the
#     package ships is used;
#   - hardening-check finds every protection in orvane and orvane-cli;
#   - a second build, from scratch in another directory with the same
#     SOURCE_DATE_EPOCH, gives a package identical to the byte.
#   release_test.sh BUILD-DIR VERSION
set -euo pipefail
build=$(realpath "$1")
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source_dir=$(cache CMAKE_HOME_DIRECTORY)
with_dialog=$(grep -q '^ORVANE_BUILD_APP:BOOL=ON$' "$build/CMakeCache.txt" && echo 1 || echo 0)

# The time stamps in the package: those of the latest changelog entry.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source_dir/packaging/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
[ "$(dpkg-parsechangelog -l "$source_dir/packaging/debian/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's latest entry is not for version $version"

package() { # BUILD-DIR OUT-DIR: prints the path of the .deb
  if ! cpack -G DEB --config "$1/CPackConfig.cmake" -B "$2" >"$2.log" 2>&1; then
    cat "$2.log" >&2
    fail "cpack -G DEB in $1"
  fi
  echo "$2/orvane_${version}_$(dpkg --print-architecture).deb"
}
deb=$(package "$build" "$scratch/a")
[ -f "$deb" ] || fail "no $deb"
dpkg-deb -x "$deb" "$scratch/root"

# AppStream: the file as written, and the tree as installed (the id, the
# file names and the desktop entry that it launches must agree).
appstreamcli validate --no-net "$source_dir/data/orvane.metainfo.xml" >"$scratch/appstream" 2>&1 ||
  { cat "$scratch/appstream" >&2; fail "appstreamcli validate: data/orvane.metainfo.xml"; }
appstreamcli validate-tree --no-net "$scratch/root" >"$scratch/appstream" 2>&1 ||
  { cat "$scratch/appstream" >&2; fail "appstreamcli validate-tree on the unpacked package"; }

# lintian: nothing at warning level or above, and no override without a use
# (a tag that is gone must leave the overrides file too).
lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb" >"$scratch/lintian" 2>&1 ||
  { cat "$scratch/lintian" >&2; fail "lintian"; }
# Without the dialog its man page's override has nothing to match.
if [ "$with_dialog" = 1 ] && grep -E 'unused-override|mismatched-override' "$scratch/lintian" >&2; then
  fail "lintian: an override that no tag uses"
fi
# Each override carries its reason on the line above it.
awk '!/^#/ && NF && prev !~ /^# ./ { bad = 1; print "no reason: " $0 > "/dev/stderr" } { prev = $0 } END { exit bad }' \
  "$scratch/root/usr/share/lintian/overrides/orvane" || fail "an override without a reason"

# hardening-check on the programs as packaged (stripped). Control-flow
# protection shows in a program only when every object linked into it has
# it, the C library's start files included; where those lack it (glibc 2.36
# in Debian 12), the objects of our own must have it instead.
programs=("$scratch/root/usr/bin/orvane-cli")
[ "$with_dialog" = 1 ] && programs+=("$scratch/root/usr/bin/orvane")
start_files_cet=1
for start in Scrt1.o crti.o crtn.o; do
  path=$("$(cache CMAKE_CXX_COMPILER)" -print-file-name="$start")
  readelf -n "$path" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK' || start_files_cet=0
done
arch=$(dpkg --print-architecture)
options=()
if [ "$arch" != amd64 ] && [ "$arch" != i386 ]; then
  options+=(--nocfprotection) # an x86 feature
elif [ "$start_files_cet" = 0 ]; then
  options+=(--nocfprotection)
  # One a NUL: the build folder's path may hold blanks.
  mapfile -d '' objects < <(find "$build/transform" "$build/adapter" "$build/cli" "$build/app" -name '*.o' -print0 2>/dev/null)
  [ ${#objects[@]} -gt 0 ] || fail "no object files in $build"
  for object in "${objects[@]}"; do
    readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' || fail "no control-flow protection in $object"
  done
fi
hardening-check "${options[@]}" "${programs[@]}" >"$scratch/hardening" 2>&1 ||
  { cat "$scratch/hardening" >&2; fail "hardening-check"; }

# Reproducible: the same sources built again elsewhere, from scratch.
cmake -S "$source_dir" -B "$scratch/b" -DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" \
  -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" -DORVANE_BUILD_APP="$(cache ORVANE_BUILD_APP)" \
  -DORVANE_BUILD_TESTS=OFF >"$scratch/b.configure" 2>&1 ||
  { cat "$scratch/b.configure" >&2; fail "configuring the second build"; }
cmake --build "$scratch/b" -j "$(nproc)" >"$scratch/b.build" 2>&1 ||
  { cat "$scratch/b.build" >&2; fail "the second build"; }
second=$(package "$scratch/b" "$scratch/b-out")
if ! cmp "$deb" "$second"; then
  command -v diffoscope >/dev/null && diffoscope --text - "$deb" "$second" | head -100 >&2
  fail "two builds with SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH differ"
fi

echo "release: ok ($(basename "$deb"): lintian clean, hardened, reproducible)"
