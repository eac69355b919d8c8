#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/zip/ZipRecords.h"
#include "carver/zip/ZipLaterCheck.h"
#include "carver/zip/ZipSearch.h"
#include "carver/zip/ZipStream.h"
#include "carver/zip/ZipTail.h"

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
    // With Followed: the first unreadable stretch the data ran into before
    // that record (kNowhere: none), which ends it should the record prove
    // another archive's.
    uint64_t stretchAt = kNowhere;
    // With Proven: its descriptor said the CRC-32 of the data (decoded) too.
    bool checked = false;
    // With Proven, not checked: the deflated data to decode for its CRC-32
    // should the scan find a file inside it.
    std::optional<LaterEntry> later = std::nullopt;
};

// What a descriptor must say of a stream decoded to `plain` bytes of CRC-32
// `crc` (of 64-bit sizes where `wide`: a ZIP64 entry's).
DataCheck Decoded(uint64_t plain, uint32_t crc, bool wide);

// The position after a descriptor at `at`, where a deflated entry's stream
// (from `dataAt`) ended, decoded to bytes of CRC-32 `crc`, when its
// compressed size is that stream's length and the CRC-32 it states is
// another: the data is damaged, and the uncompressed size it states may
// then differ from what the stream decodes to (one deflate can give for
// that length); 0 otherwise. The stream ends the entry there: the stream's
// own end and the descriptor's length place it as firmly as a record after
// it would, and the CRC-32 says only that the data is damaged (it stays
// unchecked: the deep scan examines it). A descriptor that states the
// stream's CRC-32 but not its size is no such descriptor: the data is whole,
// so its fields after the CRC are another file's (a cut inside it). Of
// 64-bit sizes where `wide` (a ZIP64 entry's).
uint64_t AfterDamagedStream(DeviceWindow& w, uint64_t at, uint64_t dataAt, uint32_t crc, bool wide);

// The entry's end as ZipTail::Decide gives it from the evidence in `tail`,
// what was proven of the entry ending at `provenTo`.
EntryEnd EntryEndOf(const ZipTail& tail, uint64_t provenTo);
// The same where the evidence is what a search after the entry's proven part
// found (its own end, or nothing), that part ending at `provenTo`: where it
// found nothing, the archive's proven part ends there, or (`stretch`) the
// unreadable stretch the data ran into at `provenTo` is taken in.
EntryEnd EntryEndOf(const SearchResult& f, uint64_t provenTo, bool stretch = false);

// After `from`, where an entry's end was not proven: this entry's
// descriptor, a record the walk can follow or the end record, a little
// further and short of another file. A ZIP-family archive that begins a
// sector is another file, unless it stands where a descriptor right at
// `from` would be followed by the next record. Runs of equal bytes are
// passed: a damaged entry may hold them.
// With `gaps`, the unreadable stretches it passes are noted there.
SearchResult RecordAfter(DeviceWindow& w, uint64_t from, uint64_t dataAt, const DataCheck& check = DataCheck(),
                         std::vector<ByteSpan>* gaps = nullptr);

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

// A deflated entry's end (`wide`: a ZIP64 entry, whose descriptor has sizes
// of 64 bits). `undecodable` is set when no decoder could be had: the entry
// is then measured as a stored one. With `search`, its descriptor is looked
// for only as far as that allows (nothing is answered while it waits).
EntryEnd DeflatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, bool wide, bool& undecodable,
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
                                       bool descriptor, bool wide);

// The local header at `at` states sizes whose data its own CRC-32 proves:
// the data they give (stored, or deflated to the stated uncompressed size)
// has the header's CRC-32. Such a header is the archive's whatever odd field
// it holds (a version no writer writes), with nothing after its data to
// vouch for it (the directory lost). Data longer than kUndecodedSearch is
// not read for it (nor longer than `most`).
bool StatedDataProven(DeviceWindow& w, Inflater& inflater, uint64_t at, uint64_t most = kUndecodedSearch);

// The local header at `at` begins an entry whose data its own CRC-32 proves,
// no more than kRecordSearch of it read: the data its sizes state
// (StatedDataProven), or a stored entry's data up to the descriptor that
// follows it and states its CRC-32. Such a header, met past a damaged entry,
// shows where the archive goes on.
bool ProvesItsData(DeviceWindow& w, Inflater& inflater, uint64_t at);

} // namespace zipfind
