#!/usr/bin/env bash
# What a Windows user downloads, under Wine: the installer installs both
# programs silently (/S) under Program Files with a Start-menu entry and a
# registered uninstaller, the installed programs run, and the silent
# uninstall removes all of it. The zip holds the two programs, the licence
# and the readme, and the web edition where it was built. Both programs
# carry their version and the DPI-aware manifest.
#
#   packages_test.sh INSTALLER ZIP VERSION
source "$(dirname "$0")/lib.sh"

INSTALLER=$1
ZIP=$2
VERSION=$3
t=$GUI_TMP

# --- the zip
unzip -Z1 "$ZIP" | sort >"$t/zip.list"
# The two programs, the licence, the readme and, where Emscripten is
# installed to build it, the web edition.
{
  printf '%s\n' LICENSE.txt LIESMICH.txt orvane-cli.exe orvane.exe
  if command -v emcmake >/dev/null 2>&1; then echo orvane.html; fi
} | sort >"$t/zip.expected"
must_equal "$t/zip.expected" "$t/zip.list" "the zip holds other files"
unzip -q "$ZIP" -d "$t/zip"
if [ -f "$t/zip/orvane.html" ]; then
  grep -q "http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'" "$t/zip/orvane.html" ||
    gui_fail "the zip's orvane.html is not the web edition with its policy"
fi
grep -q "Orvane $VERSION für Windows" "$t/zip/LIESMICH.txt" || gui_fail "the readme does not name the version"
grep -q $'\r$' "$t/zip/LIESMICH.txt" || gui_fail "the readme lacks Windows line ends"
tr -d '\r' <"$t/zip/LICENSE.txt" | sed '1s/^\xef\xbb\xbf//' | cmp -s - "$(dirname "$0")/../../LICENSE" \
    || gui_fail "the zip's LICENSE.txt is not the licence"
gui_log "zip: $(tr '\n' ' ' <"$t/zip.list")"

# --- version resource and manifest in both programs
for exe in orvane.exe orvane-cli.exe; do
    python3 - "$t/zip/$exe" "$VERSION" "$exe" <<'EOF' || gui_fail "$exe: version resource or manifest wrong"
import re, sys
data = open(sys.argv[1], "rb").read()
version, name = sys.argv[2], sys.argv[3]
def value(key):
    # A VS_VERSIONINFO String: its key in UTF-16, padding, then its value.
    m = re.search(re.escape(key.encode("utf-16-le")) + rb"\0\0(?:\0\0)?((?:[^\0].|\0[^\0])*?)\0\0", data, re.S)
    return m.group(1).decode("utf-16-le") if m else None
want = {"ProductName": "Orvane", "ProductVersion": version, "FileVersion": version, "OriginalFilename": name}
for key, expected in want.items():
    if value(key) != expected:
        sys.exit(f"{name}: {key} is {value(key)!r}, not {expected!r}")
if not value("FileDescription"):
    sys.exit(f"{name}: no FileDescription")
if b"PerMonitorV2" not in data or b"Microsoft.Windows.Common-Controls" not in data:
    sys.exit(f"{name}: no DPI-aware manifest")
EOF
done
gui_log "version $VERSION and DPI-aware manifest in both programs"

# Self-contained: no MinGW runtime or wxWidgets DLL beside the programs.
for exe in orvane.exe orvane-cli.exe; do
    x86_64-w64-mingw32-objdump -p "$t/zip/$exe" | sed -n 's/^\tDLL Name: //p' >"$t/dlls"
    ! grep -iE 'libstdc|libgcc|winpthread|^wx' "$t/dlls" || gui_fail "$exe needs DLLs that Windows lacks"
done
gui_log "both programs import only system DLLs"

# --- the installer, silent
drive_c=$WINEPREFIX/drive_c
dir="$drive_c/Program Files/Orvane"
link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Orvane.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane'

wine "$INSTALLER" /S || gui_fail "the installer failed with status $?"
# It asks for admin rights, and may go on in a process of its own after the
# one started here has ended: its end is awaited by the registry key it
# writes last.
registered() { wine reg query "$key" /v UninstallString >"$t/reg" 2>/dev/null; }
poll "$GUI_TIMEOUT" registered || gui_fail "no uninstaller registered"
for f in orvane.exe orvane-cli.exe uninstall.exe LICENSE.txt LIESMICH.txt; do
    [ -f "$dir/$f" ] || gui_fail "the installer left out $f"
done
cmp -s "$dir/orvane.exe" "$t/zip/orvane.exe" || gui_fail "the installed orvane.exe is not the zip's"
[ -f "$link" ] || gui_fail "no Start-menu entry"
grep -qF 'uninstall.exe' "$t/reg" || gui_fail "UninstallString: $(cat "$t/reg")"
gui_log "installed: $(ls "$dir" | tr '\n' ' ')"

# The installed programs run: orvane-cli gives the native bytes, the dialog
# opens and closes with 0.
printf 'Grüße\r\n' >"$t/text.txt"
ORVANE_KEY=k "$NATIVE_CLI" encode <"$t/text.txt" >"$t/expected"
ORVANE_KEY=k wine "C:\\Program Files\\Orvane\\orvane-cli.exe" encode <"$t/text.txt" >"$t/actual" \
    || gui_fail "the installed orvane-cli.exe failed"
must_equal "$t/expected" "$t/actual" "the installed orvane-cli.exe gives other bytes"
ORVANE="C:\\Program Files\\Orvane\\orvane.exe"
orvane_start
orvane_close "the installed orvane.exe"
gui_log "installed programs run"

# --- the uninstaller, silent. It copies itself away and runs from there, so
# its end is awaited by what it removes.
wine "C:\\Program Files\\Orvane\\uninstall.exe" /S || gui_fail "the uninstaller failed with status $?"
gone() { [ ! -e "$dir" ] && [ ! -e "$link" ]; }
poll "$GUI_TIMEOUT" gone || gui_fail "the uninstaller left $(ls "$dir" 2>/dev/null | tr '\n' ' ') $( [ -e "$link" ] && echo "the Start-menu entry")"
! wine reg query "$key" >/dev/null 2>&1 || gui_fail "the uninstaller left its registry key"
gui_log "uninstalled: programs, Start-menu entry and registry key gone"

echo "packages: all cases passed"
