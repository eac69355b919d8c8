// The sizes of the deep scan's per-type tables, which the engine keeps
// (m_aDeepTypeEnabled, m_aDeepTypeFound and the scan's parameter block) and
// the carver fills and reads.
#pragma once

constexpr int kDeepTypeSwitches = 45;  // type switches, indexed by type code
constexpr int kDeepCountSlots = 42;    // per-type counts of carved files
