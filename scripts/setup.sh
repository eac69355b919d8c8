#!/bin/bash
# Installs the Debian packages that building and testing need, only those missing.
# Usage: scripts/setup.sh [extra package ...]
set -euo pipefail
# fonts-wine: Marlett, which draws the glyphs of system-drawn frames. DejaVu
# Serif and AR PL UMing make the stand-in for "宋体" (python3-fonttools puts
# them together); tesseract reads text back in tests; sleuthkit's command-line
# readers check the volumes our tools write and list real images independently
# for the tests that read them. zlib for the cross compilers decodes deflate
# data (the carver follows a ZIP entry's compressed stream to its end).
want=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 xvfb xauth
      fonts-wqy-zenhei fonts-wine fonts-dejavu-core fonts-arphic-uming python3-fonttools tesseract-ocr tesseract-ocr-eng
      cmake ninja-build googletest unzip locales ccache sleuthkit libz-mingw-w64-dev "$@")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# Wine takes its code page (936) from the zh_CN.UTF-8 locale, and needs that
# locale to exist to turn Chinese file names into names on the Linux side.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  if command -v localedef >/dev/null; then
    $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  fi
fi
