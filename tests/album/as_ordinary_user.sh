#!/bin/sh
# Runs a test binary as the user nobody, from a copy in a fresh folder under
# /tmp, since the build folder need not be open to other users.
# usage: as_ordinary_user.sh BINARY ARGUMENTS...
set -eu
binary=$1
shift
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$binary" "$folder/test"
chmod 755 "$folder" "$folder/test"
cd "$folder"
TMPDIR=/tmp setpriv --reuid=nobody --regid=nogroup --clear-groups "$folder/test" "$@"
