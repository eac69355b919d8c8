#!/bin/bash
# Makes the Wine prefix of a build folder once: a Chinese (code page 936) setting
# and the CJK font standing in for the fonts the program names. A prefix made
# by an older version of this script is made anew.
set -euo pipefail
prefix=$1
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
version=4
[ "$(cat "$prefix/.palimor-ready" 2>/dev/null)" = "$version" ] && exit 0
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
env LC_ALL=zh_CN.UTF-8 $wine wineboot -i >/dev/null 2>&1
reg() { env LC_ALL=zh_CN.UTF-8 $wine reg add "$@" /f >/dev/null 2>&1; }
# "宋体": Latin letters and digits from DejaVu Serif, Chinese from the Ming face
# AR PL UMing linked behind it. No installed Song face draws both well at
# 12-14 px: UMing's own Latin is narrow ("M" reads as "N"), WenQuanYi Zen Hei
# draws them from coarse bitmaps ("Locel", "85", no underscore), Noto Serif CJK
# is a third smaller for a given cell height. The link names the installed
# font's file without its folder (a path does not find it).
for face in 宋体 新宋体 SimSun NSimSun; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "DejaVu Serif"
done
# The bold face needs a link of its own (without one its Chinese shows as boxes).
for face in "DejaVu Serif" "DejaVu Serif Bold"; do
  reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" /t REG_MULTI_SZ \
      /d 'uming.ttc,AR PL UMing CN'
done
for face in 黑体 SimHei 微软雅黑 "Microsoft YaHei"; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Zen Hei"
done
# Marlett draws the glyphs of system-drawn frames (the close box's cross is
# its "r"). This emulator does not load the fonts of its own data folder, so
# the prefix gets a copy among its system fonts.
cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
# A crash ends the process at once instead of waiting for ever in the
# emulator's debugger (a crashing test fails instead of timing out).
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d false
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
# Windows unmanaged by a window manager: under Xvfb there is none, and hiding a
# managed window waits two seconds for one to answer.
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
/usr/lib/wine/wineserver -w
echo "$version" >"$prefix/.palimor-ready"
