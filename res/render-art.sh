#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the SVG art to the PNGs that the program embeds. Each SVG carries its output size
# (twice what its rectangle needs at scale 1, so scaled drawing stays sharp); the number in its
# name is the resource number the screens load.
set -euo pipefail
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { echo "render-art: rsvg-convert missing (librsvg2-bin)" >&2; exit 1; }
mkdir -p png
for svg in art/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert -o "png/$name.png" "$svg"
done
