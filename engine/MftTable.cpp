/*
 * Keeps the child-list table as one allocation: a header holding the slot count sits just before
 * the slot array, and the pointer handed out points past it, so HeaderOf steps back by the
 * header's size to reach the count or the block to free. FreeMftSlot frees one slot's chain along
 * pNextInSlot, and FreeMftTable does that for every slot, then frees the block and nulls the
 * caller's pointer.
 */
#include "engine/MftTable.h"

#include <cstddef>
#include <cstdint>

#include "engine/RecordAlloc.h"

namespace {

// The block: the slot count, then the slots. The header keeps the slots
// aligned for pointers on both 32- and 64-bit builds.
struct alignas(alignof(MftEntry*) > alignof(uint64_t) ? alignof(MftEntry*) : alignof(uint64_t)) TableHeader {
    uint64_t slots;
};

TableHeader* HeaderOf(MftEntry* const* table) {
    return reinterpret_cast<TableHeader*>(const_cast<char*>(reinterpret_cast<const char*>(table)) -
                                          sizeof(TableHeader));
}

} // namespace

MftEntry** AllocateMftTable(uint64_t slots) {
    // Above this count the header plus the slot bytes would exceed SIZE_MAX, so the size computed
    // below would wrap to a small block; such counts are refused with null instead.
    const uint64_t maxSlots = (SIZE_MAX - sizeof(TableHeader)) / sizeof(MftEntry*);
    if (slots > maxSlots) return nullptr;
    size_t bytes = sizeof(TableHeader) + static_cast<size_t>(slots) * sizeof(MftEntry*);
    auto* header = static_cast<TableHeader*>(AllocateRecord(bytes));
    if (!header) return nullptr;
    header->slots = slots;
    return reinterpret_cast<MftEntry**>(reinterpret_cast<char*>(header) + sizeof(TableHeader));
}

uint64_t MftTableSlotCount(MftEntry* const* table) { return table ? HeaderOf(table)->slots : 0; }

void FreeMftSlot(MftEntry** table, uint64_t slot) {
    MftEntry* e = table[slot];
    while (e) {
        // The next link must be read before FreeRecord, since the entry is gone afterwards.
        MftEntry* next = e->pNextInSlot;
        FreeRecord(e);
        e = next;
    }
    table[slot] = nullptr;
}

int FreeMftTable(MftEntry*** slot) {
    // A null holder or an already freed table returns 0 just as a real free does.
    if (!slot || !*slot) return 0;
    MftEntry** table = *slot;
    uint64_t n = MftTableSlotCount(table);
    for (uint64_t i = 0; i < n; ++i) FreeMftSlot(table, i);
    FreeRecord(HeaderOf(table));
    *slot = nullptr;
    return 0;
}
