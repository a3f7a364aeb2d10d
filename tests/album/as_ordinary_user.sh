#!/bin/sh
# Runs a test binary as an ordinary user (nobody, when started as root), from
# a copy in a fresh folder under /tmp, since the build folder need not be open
# to other users.
# usage: as_ordinary_user.sh BINARY ARGUMENTS...
set -eu
binary=$1
shift
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$binary" "$folder/test"
chmod 755 "$folder" "$folder/test"
cd "$folder"
# An ordinary user already is one; only root can become nobody.
if [ "$(id -u)" -ne 0 ]; then
  "$folder/test" "$@"
else
  TMPDIR=/tmp setpriv --reuid=nobody --regid=nogroup --clear-groups "$folder/test" "$@"
fi
