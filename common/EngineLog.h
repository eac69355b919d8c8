// The FAT and NTFS engines' message log: every message is formatted into
// g_szEngineMsg, appended to g_strEngineLog with "\r\n", and g_bEngineLogged
// is set. Nothing displays the log; it only grows.
#pragma once

// printf-style; both "%I64d" and "%lld" work. A message longer than the
// scratch buffer is cut there, but goes into the log whole.
void EngineLog(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
