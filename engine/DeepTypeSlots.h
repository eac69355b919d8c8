// The sizes of the deep scan's per-type tables, which the engine keeps
// (m_aDeepTypeEnabled, m_aDeepTypeFound and the scan's parameter block) and
// the carver fills and reads, taken from the list of carved types.
#pragma once
#include "engine/DeepTypeList.h"

// Type switches, indexed by type code: 45 (codes 0 and those past the last
// type stay 0), at least one per code.
constexpr int kDeepTypeSwitches = 45;
// Per-type counts of carved files: one slot per type and slot 4, which
// belongs to no type.
constexpr int kDeepCountSlots = kDeepTypeCount + 1;

namespace deep_type_list_checks {

// True when the codes run from 1 to the number of rows, each once.
consteval bool CodesAreOneToCount() {
    bool seen[kDeepTypeCount + 1] = {};
    for (const DeepTypeRow& r : kDeepTypeRows) {
        if (r.code < kDeepFirstType || r.code > kDeepLastType || seen[r.code]) return false;
        seen[r.code] = true;
    }
    return true;
}

// True when every count slot lies inside the engine's table, each type's
// its own.
consteval bool SlotsInsideTheTable() {
    bool seen[kDeepCountSlots] = {};
    for (const DeepTypeRow& r : kDeepTypeRows) {
        if (r.countSlot < 0 || r.countSlot >= kDeepCountSlots || seen[r.countSlot]) return false;
        seen[r.countSlot] = true;
    }
    return true;
}

} // namespace deep_type_list_checks

static_assert(deep_type_list_checks::CodesAreOneToCount(),
              "a carved type's code lies outside 1 to the number of types, or two types share one");
static_assert(kDeepLastType < kDeepTypeSwitches, "a carved type's code lies past the engine's type switches");
static_assert(deep_type_list_checks::SlotsInsideTheTable(),
              "a carved type's count slot lies past the engine's count table, or two types share one");
