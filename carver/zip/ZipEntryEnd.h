#pragma once
#include <cstdint>
#include <optional>

#include "carver/DeviceWindow.h"
#include "carver/zip/ZipRecords.h"
#include "carver/zip/ZipLaterCheck.h"
#include "carver/zip/ZipSearch.h"
#include "carver/zip/ZipStream.h"

namespace zipfind {

// Where an entry whose sizes follow its data ends, as far as it is known.
struct EntryEnd {
    enum Kind {
        Proven,      // its descriptor: the walk goes on at `at`
        Followed,    // not proven, but a record the walk can follow stands at `at`
        ArchiveEnd,  // an end record whose directory ends right before it ends the archive at `at`
        Unproven,    // the archive's proven part ends at `at`
        Gap,         // its structure reaches the unreadable sector at `at`, and nothing follows it
    } kind = Unproven;
    uint64_t at = 0;
    uint64_t provenTo = 0;  // with Followed: where the entry's proven part ended
    uint64_t recordAt = 0;  // with ArchiveEnd: the end record, and the directory it names
    Directory directory = {};
    // With Followed: where the entry's data is known to end (its stream's
    // end, its stated size), though nothing there proved it.
    uint64_t endedAt = kNowhere;
    // With Proven: its descriptor said the CRC-32 of the data (decoded) too.
    bool checked = false;
    // With Proven, not checked: the deflated data to decode for its CRC-32
    // should the scan find a file inside it.
    std::optional<LaterEntry> later = std::nullopt;
};

// What a descriptor must say of a stream decoded to `plain` bytes of CRC-32 `crc`.
DataCheck Decoded(uint64_t plain, uint32_t crc);
// Proven by a descriptor that said the data's CRC-32 too; the walk goes on at `next`.
EntryEnd Checked(uint64_t next);

// The position after a descriptor at `at`, where a deflated entry's stream
// (from `dataAt`) ended, decoded to `plain` bytes, when it agrees with that
// stream in its sizes, whatever CRC-32 it states; 0 otherwise. The stream
// ends the entry there: the descriptor's sizes place its end as firmly as a
// record after it would, and a CRC-32 that fails says only that the data is
// damaged (it stays unchecked: the deep scan examines it).
uint64_t AfterDamagedStream(DeviceWindow& w, uint64_t at, uint64_t dataAt, uint64_t plain);

EntryEnd EntryEndOf(const SearchResult& f, uint64_t otherwise, EntryEnd::Kind nothing = EntryEnd::Unproven);

// After `from`, where an entry's end was not proven: this entry's
// descriptor, a record the walk can follow or the end record, a little
// further and short of another file. A ZIP-family archive that begins a
// sector is another file, unless it stands where a descriptor right at
// `from` would be followed by the next record. Runs of equal bytes are
// passed: a damaged entry may hold them.
SearchResult RecordAfter(DeviceWindow& w, uint64_t from, uint64_t dataAt, const DataCheck& check = DataCheck());

// The look for a deflated entry's descriptor in a deep scan, which reads no
// further ahead of the scan than `readTo`: where it finds nothing up to
// there, short of where it stops by itself, it `waits`, and goes on from
// where it stopped (`from`, `state`) once the scan has read on.
struct DescriptorSearch {
    uint64_t readTo = kNowhere;
    bool waits = false;
    uint64_t from = 0;
    SearchState state;
};

// A deflated entry's end. `undecodable` is set when no decoder could be had:
// the entry is then measured as a stored one. With `search`, its descriptor
// is looked for only as far as that allows (nothing is answered while it
// waits).
EntryEnd DeflatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, bool& undecodable,
                          DescriptorSearch* search = nullptr);

// A deflated entry whose size its local header states, and after which
// what should follow does not stand, measured by its stream (none when the
// stream tells nothing new: it is whole up to that size and the damage lies
// after it, or an unreadable sector stops it):
// - where its stream ends before that size, the entry ends: at a descriptor
//   that proves it (with `descriptor`: a writer that states the sizes twice,
//   one of them damaged), or where the archive goes on after it;
// - where the stream breaks, or runs into free space or another file,
//   before that size, the entry was cut there.
std::optional<EntryEnd> StatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, uint64_t statedEnd,
                                       bool descriptor);

// The gap at an archive's end: where a stored entry ends (its data from
// `dataAt`) whose search for its descriptor found nothing. A stored entry's
// data shows no end of its own, so where the search ran into the unreadable
// sector at `gap` with the data going on right up to it (no free space right
// before it, no end record of another archive on the way: the first one at
// `otherEnd`), the end may lie in that gap, which the archive then takes in;
// otherwise the archive's proven part ends before the entry.
EntryEnd StoredEndInGap(DeviceWindow& w, uint64_t dataAt, uint64_t gap, uint64_t otherEnd);

// A record followed past a damaged entry stands next to that entry's end:
// right where its data is known to end, or one descriptor after it (12, 16,
// 20 or 24 bytes: sizes of 32 or 64 bits, with or without the signature).
// The archive goes on there: the damage lay in the entry's own bytes.
bool StandsAtDataEnd(const EntryEnd& end);

} // namespace zipfind
