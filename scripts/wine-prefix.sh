#!/bin/bash
# Makes the Wine prefix of a build folder once: a Chinese (code page 936) setting
# and the CJK font standing in for the fonts the program names. A prefix made
# by an older version of this script is made anew.
set -euo pipefail
prefix=$1
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
version=6
[ "$(cat "$prefix/.palimor-ready" 2>/dev/null)" = "$version" ] && exit 0
rm -rf "$prefix" "$prefix.fonts"
# "宋体": one face made from two at set-up, Latin letters and digits from
# DejaVu Serif, Chinese from the Ming face AR PL UMing (its glyphs copied in
# behind). No installed Song face draws both well at 12-14 px: UMing's own
# Latin is narrow ("M" reads as "N"), WenQuanYi Zen Hei draws them from coarse
# bitmaps ("Locel", "85", no underscore), Noto Serif CJK is a third smaller for
# a given cell height. Linking UMing behind DejaVu Serif instead draws plain
# text but not the rich edit control's, which shows boxes for the Chinese.
# (Made while the emulator sets the prefix up.)
mkdir -p "$prefix.fonts"
make_song() {
  /usr/bin/python3 "$(dirname "$0")/make-song-font.py" "/usr/share/fonts/truetype/dejavu/$1" \
    /usr/share/fonts/truetype/arphic/uming.ttc "Palimor Song" "$prefix.fonts/$2" "${@:3}"
}
make_song DejaVuSerif.ttf palimor-song.ttf & regular=$!
make_song DejaVuSerif-Bold.ttf palimor-song-bold.ttf --bold & bold=$!
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
env LC_ALL=zh_CN.UTF-8 $wine wineboot -i >/dev/null 2>&1
reg() { env LC_ALL=zh_CN.UTF-8 $wine reg add "$@" /f >/dev/null 2>&1; }
wait "$regular"
wait "$bold"
mv "$prefix.fonts"/*.ttf "$prefix/drive_c/windows/Fonts/" && rmdir "$prefix.fonts"
for face in 宋体 新宋体 SimSun NSimSun; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "Palimor Song"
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
