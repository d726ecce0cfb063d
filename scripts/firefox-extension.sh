#!/usr/bin/env bash
# Writes the extension as Firefox loads it: the same files, with `web/` copied in. Chromium follows
# the `extension/web` link to the display's own files; Firefox refuses every file an extension
# reaches through a link out of its folder.
#
#   scripts/firefox-extension.sh [OUT]      (OUT defaults to build/extension-firefox)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/extension-firefox}"

# Only a folder this script wrote before (or an empty or missing one) is replaced.
if [ -e "$out" ]; then
  if [ ! -d "$out" ] || { [ -n "$(ls -A "$out")" ] && [ ! -f "$out/manifest.json" ]; }; then
    echo "firefox-extension.sh: $out exists and is not an extension folder; not replacing it" >&2
    exit 1
  fi
  rm -rf "$out"
fi
mkdir -p "$out"
cp -RL "$root/extension/." "$out/"
echo "$out"
