#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# installed_programs.sh DEB NAME VERSION: unpacks the package into a scratch root (dpkg -x) and
# checks what a user of it meets: each program's --help, a demo update from the installed CLI,
# the files the programs look for beside themselves, and the package's metadata.
set -u
deb=$1 name=$2 version=$3
if [ ! -f "$deb" ]; then
  echo "SKIPPED: $deb has not been built; scripts/package builds it"
  exit 77
fi
for tool in dpkg-deb gzip; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
echo "testing $deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x could not unpack $deb"; exit 1; }

# The field a user sees with dpkg -I.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package is '$(field Package)', not $name"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
depends=$(field Depends)
for dep in libc6 libhidapi-hidraw0 libcurl4 libssl3 libqt6widgets6 libqt6dbus6 tzdata xdg-utils; do
  echo "$depends" | grep -Eq "(^|, )$dep( |,|$)" || fail "Depends lacks $dep: $depends"
done

# The maintainer scripts: what they ask of udev, by the script's argument, whether dpkg runs them
# in a chroot and whether udev answers. udevadm and ischroot are stand-ins on PATH; the stand-in
# udevadm records each call and fails all but the ping, which the scripts must survive.
dpkg-deb -e "$deb" "$root/DEBIAN"
mkdir "$root/stubs"
reload="udevadm control --reload-rules;udevadm trigger --subsystem-match=hidraw --action=change;"
while IFS='|' read -r script arg chroot ping asks; do
  printf '#!/bin/sh\nexit %s\n' "$chroot" >"$root/stubs/ischroot"
  printf '#!/bin/sh\n[ "$*" = "control --ping" ] && exit %s\necho "udevadm $*" >>"%s/calls"\nexit 1\n' \
    "$ping" "$root" >"$root/stubs/udevadm"
  chmod +x "$root/stubs/ischroot" "$root/stubs/udevadm"
  rm -f "$root/calls"
  what="$script $arg (ischroot $chroot, ping $ping)"
  PATH="$root/stubs:$PATH" sh "$root/DEBIAN/$script" "$arg" || fail "$what failed"
  calls=
  [ -e "$root/calls" ] && calls=$(tr '\n' ';' <"$root/calls")
  expected=
  [ "$asks" = reload ] && expected=$reload
  [ "$calls" = "$expected" ] || fail "$what asked udev for '$calls', not '$expected'"
done <<'CASES'
postinst|configure|1|0|reload
postinst|configure|0|0|nothing
postinst|configure|1|1|nothing
postinst|abort-upgrade|1|0|nothing
postrm|remove|1|0|reload
postrm|purge|1|0|reload
postrm|remove|0|0|nothing
postrm|remove|1|1|nothing
postrm|upgrade|1|0|nothing
CASES

# Every program, run through its link in usr/bin, answers --help without a display.
for program in zr-updater zr-updater-cli zr-fwpack; do
  bin="$root/usr/bin/$program"
  [ -x "$bin" ] || { fail "usr/bin/$program is missing"; continue; }
  if ! out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help 2>&1); then
    fail "$program --help failed: $out"
  elif ! echo "$out" | grep -qi "usage"; then
    fail "$program --help prints no usage: $out"
  fi
  page="$root/usr/share/man/man1/$program.1.gz"
  if [ ! -s "$page" ]; then
    fail "no manual page for $program"
  elif ! gzip -dc "$page" | grep -q '^\.TH'; then
    fail "the manual page of $program is not a manual page"
  fi
done
gzip -dc "$root/usr/share/man/man1/zr-updater-cli.1.gz" | grep -q '^\.SS "update"' ||
  fail "the CLI's manual page does not describe its update command"
# The sections --help does not give, and the word on the udev rule's reach.
for page in zr-updater-cli zr-updater; do
  text=$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null)
  for section in ENVIRONMENT FILES '"EXIT STATUS"' EXAMPLES; do
    echo "$text" | grep -qx "\.SH $section" || fail "the manual page of $page has no $section section"
  done
  echo "$text" | tr '\n' ' ' | grep -q 'add the user to a group that the system.s own rules give access to hidraw nodes' ||
    fail "the manual page of $page does not say how a user without a local session reaches the headsets"
done
for status in 0 1 2 3 10 '128 + signal'; do
  gzip -dc "$root/usr/share/man/man1/zr-updater-cli.1.gz" | grep -qx "\.B $status" ||
    fail "the CLI's manual page does not explain exit status $status"
done
# A synopsis line per form of the command, not one form and the rest as description.
[ "$(gzip -dc "$root/usr/share/man/man1/zr-fwpack.1.gz" | sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' | grep -c '^\.B zr\\-fwpack$\|^\.B zr-fwpack$')" = 3 ] ||
  fail "the synopsis of zr-fwpack(1) does not show its three forms"

# The CLI's completions where each shell looks for them.
for file in share/bash-completion/completions/zr-updater-cli share/zsh/vendor-completions/_zr-updater-cli \
            share/fish/vendor_completions.d/zr-updater-cli.fish; do
  grep -q 'self-update' "$root/usr/$file" 2>/dev/null || fail "usr/$file is missing"
done
if command -v bash >/dev/null 2>&1; then
  bash -n "$root/usr/share/bash-completion/completions/zr-updater-cli" || fail "the bash completion does not parse"
fi

# The programs look for their fonts and Config folder beside the executable they resolve to.
program_dir=$(dirname "$(readlink -f "$root/usr/bin/zr-updater")")
[ "$program_dir" = "$(dirname "$(readlink -f "$root/usr/bin/zr-updater-cli")")" ] ||
  fail "the two updaters are in different folders, so they would read different Config folders"
for font in Pretendard-Medium.ttf Pretendard-Regular.ttf Pretendard-Bold.ttf PretendardJP-Regular.ttf \
            PretendardJP-Medium.ttf PretendardJP-Bold.ttf HALVO.ttf; do
  [ -s "$program_dir/font/$font" ] || fail "font/$font is not beside zr-updater"
done
grep -q 'Reserved Font Name Pretendard JP' "$root/usr/share/doc/$name/copyright" ||
  fail "the copyright file lacks the fonts' licences"
grep -q '^License: GPL-3.0+' "$root/usr/share/doc/$name/copyright" ||
  fail "the copyright file does not give the updater's own licence"

# The installed desktop program draws with the package's fonts: its screens differ once the
# font folder beside it is gone. The fontconfig file hides the system's fonts.
if [ -x "$root/usr/bin/zr-updater" ]; then
  printf '<?xml version="1.0"?>\n<fontconfig><cachedir>%s/fc-cache</cachedir></fontconfig>\n' "$root" >"$root/fonts.conf"
  shots() {
    env -u DISPLAY -u WAYLAND_DISPLAY FONTCONFIG_FILE="$root/fonts.conf" QT_QPA_PLATFORM=offscreen \
      XDG_RUNTIME_DIR="$root" "$root/usr/bin/zr-updater" --screenshots "$root/$1" >/dev/null 2>&1
  }
  if ! shots with-fonts || [ ! -s "$root/with-fonts/01-home.png" ]; then
    fail "the installed zr-updater drew no screenshots"
  else
    mv "$program_dir/font" "$program_dir/font.away"
    shots without-fonts
    mv "$program_dir/font.away" "$program_dir/font"
    if cmp -s "$root/with-fonts/01-home.png" "$root/without-fonts/01-home.png"; then
      fail "the installed zr-updater draws the same without its font folder: it does not load the package's fonts"
    fi
  fi
fi

for file in lib/udev/rules.d/70-zr-headsets.rules share/applications/zr-updater.desktop \
            share/icons/hicolor/256x256/apps/zr-updater.png; do
  [ -s "$root/usr/$file" ] || fail "usr/$file is missing"
done
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml 2>/dev/null | head -n 1)
if [ -z "$metainfo" ]; then
  fail "no AppStream metainfo file"
elif command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net "$metainfo" >/dev/null 2>&1 || fail "$(appstreamcli validate --no-net "$metainfo" 2>&1)"
fi
[ -z "$metainfo" ] || grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "the AppStream file does not give the updater's licence"

# A complete demo update from the installed CLI: the emulated headset and loopback server come
# with the program. HOME is the scratch root, so nothing of the user's is read or written.
if out=$(cd "$root" && HOME="$root" "$root/usr/bin/zr-updater-cli" update --demo --yes --demo-speed 1000 2>&1); then
  echo "$out" | grep -q "^Update complete" && echo "$out" | tail -n 1 | grep -q "^Result 0:" ||
    fail "the demo update ended oddly: $(echo "$out" | tail -n 3)"
else
  fail "the demo update from the package failed: $(echo "$out" | tail -n 5)"
fi

# Debian's own checks: no error and no warning that the package does not override with a reason.
if command -v lintian >/dev/null 2>&1; then
  if ! report=$(lintian --fail-on error,warning "$deb" 2>/dev/null); then
    fail "lintian: $report"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package installs and its programs run"
