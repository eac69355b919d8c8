// The fixed progress steps of the NTFS volume tools: for each percent p from
// `from` to `to`, g_qwEngineProgressDone = g_qwEngineProgressTotal * p / 100,
// then a pause (100 ms; the bench prints these pauses apart).
#pragma once
#include <cstdint>

void AdvanceEngineProgress(int from, int to);
// The pause of one step in milliseconds; tests set 0. Returns the old one.
uint32_t SetEngineProgressPause(uint32_t milliseconds);
