#include "fat/format/FatLongName.h"

#include "platform/CodePage.h"

namespace {
// Byte offsets of the 13 UTF-16 units of a long-name entry, in name order.
const int kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
} // namespace

void FatLongName::Clear() {
    for (char16_t& u : m_units) u = 0;
    m_slot = kFirstSlot;
}

void FatLongName::Lose() {
    for (char16_t& u : m_units) u = 0;
    m_slot = -1;
}

void FatLongName::Take(plm::ByteView entry) {
    if (m_slot < 0 || !entry.Has(0, 32)) return;
    for (int k = 0; k < 13; ++k) {
        uint16_t u = entry.u16(kUnitOffsets[k]);
        if (u != 0x0000 && u != 0xFFFF) m_units[m_slot + k] = static_cast<char16_t>(u);
    }
    m_slot -= 13;
}

bool FatLongName::Empty() const { return Units().empty(); }

std::u16string FatLongName::Units() const {
    int first = 0;
    while (first < kUnits && m_units[first] == 0) ++first;
    int end = first;
    while (end < kUnits && m_units[end] != 0) ++end;
    return std::u16string(m_units + first, m_units + end);
}

std::string FatLongName::Text() const {
    std::u16string units = Units();
    std::string text = plm::FromUtf16(units, plm::CodePage::Oem);
    // Too long for the node's name field: drop whole characters from the end
    // rather than cut a double-byte character in half.
    while (text.size() > kMaxBytes && !units.empty()) {
        units.pop_back();
        if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
        text = plm::FromUtf16(units, plm::CodePage::Oem);
    }
    return text;
}
