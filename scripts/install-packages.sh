#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing:
# directly as root, through sudo otherwise, or prints the line to run.
set -euo pipefail

missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sh -c "$install_line"
elif command -v sudo >/dev/null 2>&1; then
  sudo sh -c "$install_line"
else
  echo "Please run as root: $install_line" >&2
  exit 1
fi
