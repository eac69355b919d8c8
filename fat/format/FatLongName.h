// The long name a directory walker gathers from the long-name entries in
// front of a short entry. Parts lie on disk last part first, so they are
// stored from the end of a 260-unit buffer backwards: slot 247, 234, ... 0,
// at most 20 parts. Units 0x0000 and 0xFFFF (terminator and padding) are not
// stored. Sequence numbers and checksums are not checked: a deleted entry's
// parts keep their characters but its short name has lost its first byte.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ByteView.h"

class FatLongName {
public:
    static constexpr int kUnits = 260;
    static constexpr int kFirstSlot = 247;
    static constexpr size_t kMaxBytes = 259;  // of the converted name, before its terminator

    FatLongName() { Clear(); }
    // Empties the buffer; walkers call it after every short entry.
    void Clear();
    // Some parts could not be read: the name gathered is dropped, and so are
    // the parts after the gap up to the next short entry (Clear). A part
    // does not say which name it belongs to (a deleted one has lost its
    // sequence byte), so a name that may have a part in the gap is not
    // pieced together from what is left.
    void Lose();
    // Takes one long-name entry (32 bytes); ignored once 20 parts are held.
    void Take(plm::ByteView entry);
    bool Empty() const;
    // The name from the first unit held to the end of the buffer, ended by
    // the first zero unit, in the OEM code page; at most 259 bytes, cut
    // only between characters.
    std::string Text() const;
    std::u16string Units() const;

private:
    char16_t m_units[kUnits];
    int m_slot;
};
