#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# copyright.sh FONT_DIR PROGRAM_DIR OUT: the package's machine-readable copyright file, with the
# licence of every font the package carries (their licence files are installed beside them too).
set -eu
fonts=$1 dir=$2 out=$3

# The text of a licence file as a field's continuation lines.
indent() { sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "$1"; }

# The copyright lines of a font's licence: the lines before its first blank line.
notice() { sed -n -e '/^[[:space:]]*$/q' -e 's/^Copyright (c) //' -e 's/^/ /p' "$1" | sed '1s/^ //'; }

{
  cat <<HEAD
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zr-updater
Comment: The updater's fonts are files of their own, beside the program, each with its
 licence file (usr/$dir/font/*-LICENSE.txt).

Files: *
Copyright: the ZR Series Updater developers
License: GPL-3.0+
 This program is free software: you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation, either version 3 of the License, or (at your option)
 any later version.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT
 ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or
 FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License for
 more details.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in '/usr/share/common-licenses/GPL-3'.
HEAD
  for family in Pretendard PretendardJP; do
    licence="$fonts/$family-LICENSE.txt"
    [ -s "$licence" ] || continue
    printf '\nFiles: usr/%s/font/%s-*.ttf\nCopyright: %s\nLicense: OFL-1.1\n' "$dir" "$family" "$(notice "$licence")"
    printf 'Comment: The full text of the licence, as the font ships it:\n'
    indent "$licence"
  done
  # The display face's licence is the copyright file of the package it came from.
  licence="$fonts/HALVO-LICENSE.txt"
  if [ -s "$licence" ]; then
    printf '\nFiles: usr/%s/font/HALVO.ttf\n' "$dir"
    sed -n -e '/^Copyright:/,/^License:/{/^License:/q;p}' "$licence" | head -n 20
    printf 'License: OFL-1.1\nComment: The font is League Spartan (or Bebas Neue) under the name the program expects;\n'
    printf ' the copyright file of the package it came from:\n'
    indent "$licence"
  fi
  printf '\nLicense: OFL-1.1\n'
  # The licence text itself, from any of the font licences that carry it.
  for family in Pretendard PretendardJP; do
    licence="$fonts/$family-LICENSE.txt"
    [ -s "$licence" ] || continue
    sed -n '/^SIL OPEN FONT LICENSE/,$p' "$licence" | sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /'
    break
  done
} >"$out.tmp"
mv "$out.tmp" "$out"
