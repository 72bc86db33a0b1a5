#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# sign_sample.sh OPENSSL OSSLSIGNCODE PROGRAM OUT: PROGRAM signed with a fresh self-made
# code-signing certificate whose subject is "ZR Headsets Test".
set -eu
openssl=$1 osslsigncode=$2 program=$3 out=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$openssl" req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=ZR Headsets Test" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
"$osslsigncode" sign -certs "$work/cert.pem" -key "$work/key.pem" -n "ZR test" -in "$program" -out "$work/out.exe" \
  >/dev/null
mv "$work/out.exe" "$out"
