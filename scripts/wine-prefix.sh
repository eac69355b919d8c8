#!/bin/bash
# Makes the Wine prefix of a build folder once: a Chinese (code page 936) setting
# and the CJK font standing in for the dialog fonts the program names.
set -euo pipefail
prefix=$1
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.palimor-ready" ] && exit 0
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
env LC_ALL=zh_CN.UTF-8 $wine wineboot -i >/dev/null 2>&1
for face in 宋体 新宋体 SimSun NSimSun 黑体 SimHei 微软雅黑 "Microsoft YaHei"; do
  env LC_ALL=zh_CN.UTF-8 $wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v "$face" /t REG_SZ /d "WenQuanYi Zen Hei" /f >/dev/null 2>&1
done
# Windows unmanaged by a window manager: under Xvfb there is none, and hiding a
# managed window waits two seconds for one to answer.
env LC_ALL=zh_CN.UTF-8 $wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
/usr/lib/wine/wineserver -w
touch "$prefix/.palimor-ready"
