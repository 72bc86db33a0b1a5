#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# release_folder.sh SOURCE_DIR VERSION: scripts/release fills a folder from two packages with
# their sums and signatures that verify under the public half of the key, refuses a key inside
# the tree, and prints the updater list's lines of this version for both systems.
set -eu
src=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
printf 'deb bytes' >"$work/a.deb"
printf 'exe bytes' >"$work/a.exe"
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/pub.pem"

ZR_RELEASE_DIR=$work/release ZR_RELEASE_SIGNING_KEY=$work/key.pem "$src/scripts/release" --from "$work/a.deb" \
  "$work/a.exe" >"$work/out" 2>&1 || { cat "$work/out"; fail "scripts/release --from"; }
deb=zr-updater_${version}_$arch.deb exe=zr-updater-setup-$version.exe
cd "$work/release"
[ "$(cat "$deb")" = "deb bytes" ] && [ "$(cat "$exe")" = "exe bytes" ] || fail "the packages are not in the folder"
sha256sum -c --quiet SHA256SUMS || fail "SHA256SUMS"
[ "$(wc -l <SHA256SUMS)" -eq 2 ] || fail "SHA256SUMS names other files"
for f in "$deb" "$exe" SHA256SUMS; do
  [ "$(stat -c %s "$f.sig")" -eq 64 ] || fail "$f.sig is no raw Ed25519 signature"
  openssl pkeyutl -verify -rawin -pubin -inkey "$work/pub.pem" -in "$f" -sigfile "$f.sig" >/dev/null ||
    fail "$f.sig does not verify"
done
[ "$(cat publisher-key.txt)" = "$(sed '/-----/d' "$work/pub.pem" | tr -d '\n')" ] || fail "publisher-key.txt"

# A key inside the source tree is refused before anything is built or written.
inside=$(mktemp "$src/.release-test-key.XXXXXX")
cp "$work/key.pem" "$inside"
if ZR_RELEASE_DIR=$work/refused ZR_RELEASE_SIGNING_KEY=$inside "$src/scripts/release" --from "$work/a.deb" \
  "$work/a.exe" >/dev/null 2>&1; then
  rm -f "$inside"
  fail "a key inside the tree was taken"
fi
rm -f "$inside"
[ ! -e "$work/refused" ] || fail "the refused release wrote its folder"

lines=$("$src/scripts/release" --software-lines updater/)
expected="HalvoZRUpdaterForLinux:$version:updater/$deb
HalvoZRUpdaterForWindows:$version:updater/$exe"
[ "$lines" = "$expected" ] || fail "software lines: $lines"
echo "release folder: packages, sums and signatures"
