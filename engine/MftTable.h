// The MFT child-list table of an NTFS scan: one slot per MFT record number;
// slot p holds the chain (pNextInSlot/pPrevInSlot) of the entries whose
// parent record is p. The table is one block that knows its own slot count.
#pragma once
#include <cstdint>

#include "engine/MftEntry.h"

// A table of `slots` null slots; null when the block cannot be had (also
// when the size does not fit the address space).
MftEntry** AllocateMftTable(uint64_t slots);
// The slot count the table was made with; 0 for null.
uint64_t MftTableSlotCount(MftEntry* const* table);
// Frees the entries of one slot and leaves it null.
void FreeMftSlot(MftEntry** table, uint64_t slot);
// Frees every entry of every slot, then the table, and sets the slot that
// held it to null. Returns 0.
int FreeMftTable(MftEntry*** slot);
