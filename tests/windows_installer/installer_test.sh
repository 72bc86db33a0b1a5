#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# installer_test.sh CASE BUILD_DIR WORK_DIR WINE_RUN
#   install:      an older installer, then this one over it, into a scratch folder; the installed
#                 programs run; the history outlives both the upgrade and the uninstaller, which
#                 leaves nothing else behind.
#   reproducible: the same programs packed twice, a second apart, give the same bytes.
set -euo pipefail
case_name=$1 build=$2 work=$3 wine_run=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
make_installer=$root/packaging/windows/make-installer
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

if [ "$case_name" = reproducible ]; then
  # A second apart, and from copies of the programs with other file dates: neither the time of
  # the packing nor a file's date is kept.
  export SOURCE_DATE_EPOCH=1700000000
  first=$("$make_installer" "$build" "$work/first")
  mkdir -p "$work/copy/cli" "$work/copy/tools"
  cp "$build/cli/zr-updater-cli.exe" "$work/copy/cli/"
  cp "$build/tools/zr-fwpack.exe" "$work/copy/tools/"
  if [ -f "$build/src/ui/zr-updater.exe" ]; then
    mkdir -p "$work/copy/src/ui"
    cp "$build/src/ui/zr-updater.exe" "$work/copy/src/ui/"
  fi
  find "$work/copy" -type f -exec touch -d @86400 {} +
  sleep 1
  second=$("$make_installer" "$work/copy" "$work/second")
  cmp "$first" "$second" || fail "two packings of the same programs differ"
  echo "the installer is the same bytes each time"
  exit 0
fi

wine() { "$wine_run" "$@"; }
# Windows' own names of the scratch folder and the user's local data.
prefix=$ZR_WINEPREFIX
target_win='C:\zr-installer-test'
target=$prefix/drive_c/zr-installer-test
rm -rf "$target"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zr-updater'
local_win=$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')
local_dir=$(wine winepath -u "$local_win" 2>/dev/null | tr -d '\r' || true)
[ -n "$local_dir" ] && [ -d "$local_dir" ] || fail "no local application data folder ($local_win)"
history=$local_dir/zr-updater/history.jsonl
version=$(sed -n 's/^project(zr_updater VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")

# The quick compressor: this case is about what the installer does, not its size.
export ZR_INSTALLER_COMPRESSOR=zlib
older=$(ZR_INSTALLER_VERSION=0.9.0 "$make_installer" "$build" "$work/older")
newer=$("$make_installer" "$build" "$work/newer")
[ "$(basename "$newer")" = "zr-updater-setup-$version.exe" ] || fail "installer named $(basename "$newer")"

wine "$older" /S "/D=$target_win" || fail "the older installer failed"
[ -f "$target/zr-updater-cli.exe" ] || fail "the older installer put no zr-updater-cli.exe in $target"
wine reg query "$key" /v DisplayVersion | grep -q "0\.9\.0" || fail "the older version is not listed"

# A demo update from the installed folder writes the user's history.
lines_before=0
[ -f "$history" ] && lines_before=$(wc -l <"$history")
(cd "$target" && wine "$target_win\\zr-updater-cli.exe" update --demo --yes --demo-speed 50 --timeout 120 \
  --products "$target_win\\demo\\products.json") >"$work/update.out" 2>&1 || { cat "$work/update.out"; fail "demo update"; }
grep -q "Result 0: the headset now runs firmware 2.0" "$work/update.out" || { cat "$work/update.out"; fail "demo update"; }
[ -f "$history" ] && [ "$(wc -l <"$history")" -gt "$lines_before" ] || fail "the demo update wrote no history"
cp "$history" "$work/history.kept"

# This version over the older one: the history stays, the entry names the new version.
wine "$newer" /S "/D=$target_win" || fail "the installer failed over the older one"
cmp "$history" "$work/history.kept" || fail "installing over the older version changed the history"
wine reg query "$key" /v DisplayVersion | grep -q "$version" || fail "the entry does not name $version"
for value in DisplayName Publisher UninstallString InstallLocation EstimatedSize; do
  wine reg query "$key" /v "$value" >/dev/null 2>&1 || fail "the entry has no $value"
done
wine reg query "$key" /v InstallLocation | grep -qF "$target_win" || fail "the entry names another folder"
out=$(wine "$target_win\\zr-updater-cli.exe" --version | tr -d '\r')
[ "$out" = "zr-updater-cli $version" ] || fail "the installed CLI says '$out'"
for f in zr-fwpack.exe uninstall.exe demo/products.json LICENSE.txt; do
  [ -f "$target/$f" ] || fail "$f is not installed"
done
start_menu_win=$(wine cmd /c echo %APPDATA% | tr -d '\r')'\Microsoft\Windows\Start Menu\Programs\ZR Series Updater'
start_menu=$(wine winepath -u "$start_menu_win" | tr -d '\r')
ls "$start_menu"/*.lnk >/dev/null 2>&1 || fail "no Start-menu entry"

# The uninstaller goes on from a copy of itself after it returns: its work is done once the
# folder is gone.
wine "$target_win\\uninstall.exe" /S || fail "the uninstaller failed"
for _ in $(seq 1 120); do
  [ -e "$target" ] || break
  sleep 0.5
done
[ ! -e "$target" ] || { find "$target" >&2; fail "the uninstaller left files"; }
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left the Apps & features entry"
[ ! -e "$start_menu" ] || fail "the uninstaller left the Start-menu entry"
cmp "$history" "$work/history.kept" || fail "the uninstaller changed the user's history"
echo "installed, upgraded and uninstalled; the history stayed"
