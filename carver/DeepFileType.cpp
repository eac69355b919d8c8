#include "carver/DeepFileType.h"

#include <array>

#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

// The finder columns of a row: the fixed length, the sector finder and the
// device finder, of which the row's kind fills one.
#define PALIMOR_DEEP_FINDER_Fixed(length) length, nullptr, nullptr
#define PALIMOR_DEEP_FINDER_Sector(finder) 0, finder, nullptr
#define PALIMOR_DEEP_FINDER_Device(finder) 0, nullptr, finder
#define PALIMOR_DEEP_TYPE_INFO(Name, code, ext, fileExt, slot, group, tree, page, signature, kind, finder, header) \
    DeepTypeInfo{code, ext, fileExt, slot, FinderKind::kind, PALIMOR_DEEP_FINDER_##kind(finder), header, &signature},
constexpr DeepTypeInfo kRows[] = {PALIMOR_DEEP_TYPES(PALIMOR_DEEP_TYPE_INFO)};
#undef PALIMOR_DEEP_TYPE_INFO
#undef PALIMOR_DEEP_FINDER_Fixed
#undef PALIMOR_DEEP_FINDER_Sector
#undef PALIMOR_DEEP_FINDER_Device

// The rows indexed by code - 1 (engine/DeepTypeSlots.h holds the codes to
// 1 to kDeepLastType, each once).
constexpr std::array<DeepTypeInfo, kDeepLastType> kTypes = [] {
    std::array<DeepTypeInfo, kDeepLastType> byCode{};
    for (const DeepTypeInfo& t : kRows) byCode[static_cast<size_t>(t.code - 1)] = t;
    return byCode;
}();

// Every code has its row, and every row names its test and its header.
consteval bool EveryRowIsWhole() {
    for (const DeepTypeInfo& t : kTypes)
        if (t.code < kDeepFirstType || !t.ext || !t.fileExt || !t.signature || t.headerBytes == 0) return false;
    return true;
}
static_assert(EveryRowIsWhole(), "a code between 1 and kDeepLastType has no row, or a row lacks a column");

} // namespace

const DeepTypeInfo* DeepType(DeepFileType code) {
    if (code < kDeepFirstType || code > kDeepLastType) return nullptr;
    return &kTypes[static_cast<size_t>(code - 1)];
}

bool DeepTypeCanBeCarved(DeepFileType code) {
    const DeepTypeInfo* t = DeepType(code);
    if (!t) return false;
    switch (t->kind) {
    case FinderKind::Fixed: return t->fixedLength > 0;
    case FinderKind::Sector: return t->sectorFinder != nullptr;
    case FinderKind::Device: return t->deviceFinder != nullptr;
    }
    return false;
}
