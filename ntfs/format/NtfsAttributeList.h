// Attribute lists: a record whose attributes do not fit it keeps some in
// extension records and names every attribute, with the record that holds it,
// in its $ATTRIBUTE_LIST. The entries are decoded here and nowhere else; the
// $DATA of a file (or of the $MFT itself) is gathered from its pieces across
// the extension records by FindWholeNtfsData.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/format/MftExtent.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsDataAttribute.h"
#include "platform/ByteView.h"

namespace plm {
class Device;
}
class MftRecordWindow;

struct NtfsAttributeListEntry {
    uint32_t type = 0;
    uint64_t lowestVcn = 0;   // the first cluster of the attribute this piece maps
    uint64_t record = 0;      // 48 bits: the record that holds the piece
    uint16_t sequence = 0;
    uint16_t id = 0;          // the attribute's id in that record
    std::u16string name;
    uint32_t offset = 0;      // where the entry starts in the list
    uint16_t length = 0;      // its bytes
};

enum class NtfsListEnd {
    End,      // the value ends after a whole entry
    Damaged,  // an entry shorter than its fields, past the value, or with its name outside it
};
// Decodes the entries of an $ATTRIBUTE_LIST value in order (appending to
// `out`); a damaged entry ends the list, the entries before it kept.
NtfsListEnd DecodeNtfsAttributeList(plm::ByteView list, std::vector<NtfsAttributeListEntry>& out);

// An attribute list is at most 256 KiB; a longer one is read that far.
constexpr uint32_t kNtfsMaxAttributeList = 256 * 1024;

// Where the records of a volume are read from.
struct NtfsRecordSource {
    plm::Device* device = nullptr;
    uint64_t partitionOffset = 0;
    NtfsBootSector boot{};
    // The $MFT's extents (the engine's list head). Null while the $MFT itself
    // is being gathered: its extension records are then found through the
    // pieces of its runlist gathered so far.
    const MftExtent* extents = nullptr;
    MftRecordWindow* window = nullptr;  // optional
};

// FindNtfsData over the fixed-up base record `number` and, when it has an
// $ATTRIBUTE_LIST, over the pieces of that $DATA the list names in extension
// records. The pieces are joined in VCN order into one runlist, their sizes
// and compression taken from the piece that starts the data. A piece is only
// taken from a "FILE" record that names `number` as its base; each (record,
// VCN) is read once, so a list that names records over and over, or records
// that point at each other, still ends. A gap or a piece that cannot be read
// ends the runs there (piecesMissing). Without a list, or when the list
// names no piece that starts the data, the result is FindNtfsData's.
NtfsWalkEnd FindWholeNtfsData(plm::ByteView base, uint64_t number, uint64_t limit, const NtfsDataQuery& query,
                              const NtfsRecordSource& source, NtfsDataAttribute& out);
