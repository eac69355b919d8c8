#include "carver/zip/ZipEntryEnd.h"

#include <algorithm>

#include "carver/zip/ZipTail.h"

namespace zipfind {

DataCheck Decoded(uint64_t plain, uint32_t crc, bool wide) {
    DataCheck check;
    check.decoded = true;
    check.plain = plain;
    check.crc = crc;
    check.wide = wide;
    return check;
}

uint64_t AfterDamagedStream(DeviceWindow& w, uint64_t at, uint64_t dataAt, uint32_t crc, bool wide) {
    uint32_t sig = 0, stated = 0;
    const uint64_t crcAt = w.U32(at, sig) && sig == kDataDescriptor ? at + 4 : at;
    if (!w.U32(crcAt, stated) || stated == crc) return 0;
    DataCheck sized;
    sized.wide = wide;
    const uint64_t next = AfterDescriptorAt(w, at, dataAt, sized);
    if (!next) return 0;
    uint32_t plain32 = 0;
    uint64_t plain = 0;
    const bool read = next - crcAt == 12 ? w.U32(next - 4, plain32) && (plain = plain32, true) : w.U64(next - 8, plain);
    return read && DeflateCanGive(plain, at - dataAt) ? next : 0;
}

EntryEnd EntryEndOf(const ZipTail& tail, uint64_t provenTo) {
    const TailEnd t = tail.Decide();
    switch (t.how) {
    case TailEnd::Checked: {
        EntryEnd end{EntryEnd::Proven, t.at};
        end.checked = true;
        return end;
    }
    // Its data (damaged, or not checked) ends at its descriptor.
    case TailEnd::Descriptor: return {EntryEnd::Proven, t.at};
    case TailEnd::EndRecord: {
        const SearchResult& f = tail.FoundEnd();
        return {EntryEnd::ArchiveEnd, t.at, provenTo, f.at, f.directory};
    }
    case TailEnd::GoesOn: {
        // The damaged data ends right where that header stands.
        EntryEnd end{EntryEnd::Followed, t.at, provenTo};
        end.endedAt = t.at;
        if (const uint64_t g = tail.FirstStretchAt(); g < t.at) end.stretchAt = g;
        return end;
    }
    case TailEnd::TakesIn: return {EntryEnd::Gap, t.at};
    // Not proven, the walk goes on at that record.
    case TailEnd::Follows: return {EntryEnd::Followed, t.at, provenTo};
    // (A search's evidence holds no directory's word.)
    case TailEnd::Named:
    case TailEnd::NamedEnds:
    case TailEnd::LooksOn:
    case TailEnd::CutData:
    case TailEnd::Ends:
    case TailEnd::Back: break;
    }
    return {EntryEnd::Unproven, t.at};
}

EntryEnd EntryEndOf(const SearchResult& f, uint64_t provenTo, bool stretch) {
    ZipTail tail;
    tail.Begin(provenTo, stretch);
    tail.Found(f);
    return EntryEndOf(tail, provenTo);
}

SearchResult RecordAfter(DeviceWindow& w, uint64_t from, uint64_t dataAt, const DataCheck& check,
                         std::vector<ByteSpan>* gaps) {
    SearchFor f;
    f.dataAt = dataAt;
    f.check = check;
    f.records = true;
    f.zipFrom = from + 25;
    f.gaps = gaps;
    return SearchOn(w, from, std::min(from + kRecordSearch, kZipCap), f);
}

namespace {

// The entry's own descriptor, proven, the archive going on at `next`
// (`checked`: the data's CRC-32 too).
EntryEnd ByOwnDescriptor(uint64_t next, bool checked) {
    SearchResult own;
    own.kind = SearchResult::Descriptor;
    own.next = next;
    own.crcChecked = checked;
    return EntryEndOf(own, next);
}

// The descriptor at `at`, where a deflated entry's stream (from `dataAt`)
// ended, decoded to `plain` bytes of CRC-32 `crc`: the entry's own (its
// sizes and CRC-32 agree with the stream), or one whose sizes fit while its
// CRC-32 fails (the data is damaged). Both are read from the same few bytes:
// which ends the entry, if either does, is ZipTail's to say.
std::optional<EntryEnd> ByDescriptorAt(DeviceWindow& w, uint64_t at, uint64_t dataAt, uint64_t plain, uint32_t crc,
                                       bool wide) {
    ZipTail tail;
    tail.Begin(dataAt);
    if (const uint64_t next = AfterDescriptorAt(w, at, dataAt, Decoded(plain, crc, wide))) {
        SearchResult own;
        own.kind = SearchResult::Descriptor;
        own.next = next;
        own.crcChecked = true;
        tail.Found(own);
    }
    if (const uint64_t next = AfterDamagedStream(w, at, dataAt, crc, wide)) tail.Damaged(next);
    const TailEnd end = tail.Decide();
    if (end.how != TailEnd::Checked && end.how != TailEnd::Descriptor) return std::nullopt;
    return EntryEndOf(tail, dataAt);
}

} // namespace

EntryEnd DeflatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, bool wide, bool& undecodable,
                          DescriptorSearch* search) {
    // Its ends are looked for in the order of what each costs, the first
    // found ending it: the descriptor found by the data's length without
    // decoding, then the stream decoded up to that descriptor, then the
    // stream decoded to its own end and the descriptor there (its own or a
    // damaged one, ranked by ZipTail), then a record a little past it.
    // Gathering them all before ranking them would decode a stream whose
    // end the first look already proved and search on past a descriptor
    // that stands: the disk is read once, and each end is taken as found.
    //
    // The descriptor, looked for without decoding as far as no guess says
    // the data has ended.
    DataCheck sized;
    sized.wide = wide;
    SearchFor first;
    first.dataAt = dataAt;
    first.check = sized;
    first.sameRun = kSameRun;
    // Nor past an archive that begins a sector: deflated data holds one
    // there only in a stored block, which the decode then passes. A cut
    // entry's search would otherwise run on over every archive after it.
    first.zipFrom = dataAt;
    // A look that only spares the decode reads no further than the scan
    // does: past a range's end the decode, which stops where the stream
    // does, reads less than a search that runs on over another file's bytes.
    const uint64_t most = std::min({dataAt + kUndecodedSearch, kZipCap, std::max(w.ScanReach(), dataAt)});
    uint64_t from = dataAt, limit = most;
    if (search) {
        from = std::max(from, search->from);
        limit = std::min(most, std::max(from, search->readTo));
        search->waits = false;
    }
    const SearchResult found = SearchOn(w, from, limit, first, nullptr, search ? &search->state : nullptr);
    if (search && limit < most && found.kind == SearchResult::Nothing && found.stop >= limit) {
        // Further than the scan lets it read now: the rest when it has read on.
        search->waits = true;
        search->from = found.stop;
        return {};
    }
    if (found.kind == SearchResult::Descriptor) {
        // Found by the data's length alone. Its other fields are checked
        // without decoding where they can be (the size deflate can give, a
        // record after it): a cut a few bytes into it leaves the length and
        // a next file's first bytes where the rest should be. Data that is
        // not decoded is not proven the entry's own: the deep scan examines
        // it, and asks for its CRC-32 where it finds a file inside.
        uint64_t plain = 0;
        uint32_t crc = 0, sig = 0;
        const uint64_t crcAt = w.U32(found.at, sig) && sig == kDataDescriptor ? found.at + 4 : found.at;
        if (DescriptorFits(w, found.at, found.next, dataAt, plain) && w.U32(crcAt, crc)) {
            EntryEnd end = ByOwnDescriptor(found.next, false);
            end.later = LaterEntry{dataAt, found.at - dataAt, crc, plain, true};
            return end;
        }
        // Else it proves the entry only where the data decodes, ending right
        // there, to the size it states (and its CRC-32, or the data is damaged).
        const DataProof proof = ProveData(w, inflater, dataAt, found.at - dataAt, true);
        if (proof.whole)
            if (const std::optional<EntryEnd> end = ByDescriptorAt(w, found.at, dataAt, proof.plain, proof.crc, wide))
                return *end;
    } else if (found.kind != SearchResult::Nothing) {
        return EntryEndOf(found, dataAt);
    }
    const DecodedStream s = DecodeStream(w, inflater, dataAt);
    if (s.how == DecodedStream::Undecodable) {
        undecodable = true;
        return {};
    }
    const DataCheck decoded = Decoded(s.plain, s.crc, wide);
    if (s.how == DecodedStream::Ended) {
        // The descriptor there ends the entry when it agrees with the
        // stream in its sizes, its CRC-32 right or not (damaged data). One
        // that does not proves nothing (a cut that left its first fields):
        // a record after it may still continue the archive.
        if (const std::optional<EntryEnd> end = ByDescriptorAt(w, s.stop, dataAt, s.plain, s.crc, wide)) return *end;
        // The descriptor lies in an unreadable sector: the gap is the archive's.
        if (s.guess == kNowhere && w.Unreadable(s.stop, 12)) {
            uint64_t after = s.stop;
            if (!w.ReadableFrom(after, kZipCap)) return EntryEndOf(SearchResult(), s.stop, true);
            return EntryEndOf(RecordAfter(w, after, dataAt, sized), s.stop, true);
        }
    }
    if (s.how == DecodedStream::Gap && s.guess == kNowhere) {
        // The data runs into an unreadable sector: its end, the descriptor
        // or the next record may follow it. Where none does, the stretch is
        // the archive's (ZipTail), and nothing past it: where the stream
        // ends in it cannot be told.
        uint64_t after = s.stop;
        if (!w.ReadableFrom(after, kZipCap)) return EntryEndOf(SearchResult(), s.stop, true);
        return EntryEndOf(RecordAfter(w, after, dataAt, sized), s.stop, true);
    }
    const bool ended = s.how == DecodedStream::Ended && s.guess == kNowhere;
    // A descriptor cut (or damaged) after its first fields: those that say
    // what the stream decoded to are the archive's.
    const uint64_t prefix = ended ? DescriptorPrefixEnd(w, s.stop, dataAt, s.plain, s.crc, wide) : 0;
    const uint64_t provenTo = prefix ? prefix : std::min(s.stop, s.guess);
    // Where the stream ended whole, its descriptor must say what it decodes
    // to; a broken stream leaves the data's length the only thing to check.
    EntryEnd end = EntryEndOf(RecordAfter(w, provenTo, dataAt, ended ? decoded : sized), provenTo);
    if (ended) end.endedAt = s.stop;
    return end;
}

std::optional<EntryEnd> StatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, uint64_t statedEnd,
                                       bool descriptor, bool wide) {
    // (As for DeflatedEntryEnd: the descriptor at the stream's end before
    // the search for a record after it, which would read on.)
    const DecodedStream s = DecodeStream(w, inflater, dataAt);
    if (s.how == DecodedStream::Gap || s.how == DecodedStream::Undecodable) return std::nullopt;
    if (s.how == DecodedStream::Ended && s.guess == kNowhere) {
        if (descriptor)
            if (const uint64_t next = AfterDescriptorAt(w, s.stop, dataAt, Decoded(s.plain, s.crc, wide)))
                return ByOwnDescriptor(next, true);
        if (s.stop >= statedEnd) return std::nullopt;
        EntryEnd end = EntryEndOf(RecordAfter(w, s.stop, kNowhere), s.stop);
        end.endedAt = s.stop;
        return end;
    }
    const uint64_t end = std::min(s.stop, s.guess);
    if (end >= statedEnd) return std::nullopt;
    return EntryEndOf(SearchResult(), end);
}

bool StatedDataProven(DeviceWindow& w, Inflater& inflater, uint64_t at, uint64_t most) {
    uint16_t flags = 0, method = 0, m = 0, e = 0;
    uint32_t crc = 0;
    StatedSizes sizes;
    if (!w.U16(at + 6, flags) || !w.U16(at + 8, method) || !w.U32(at + 14, crc) || !LocalHeaderSizes(w, at, sizes) ||
        !w.U16(at + 26, m) || !w.U16(at + 28, e))
        return false;
    if ((flags & kFlagEncrypted) || (method != kMethodStored && method != kMethodDeflated)) return false;
    // Sizes that follow the data are no sizes here.
    const uint64_t dataAt = at + 30 + uint64_t(m) + e;
    // No data, nothing proven: an empty entry's CRC-32 is the zeros a
    // header cut short before free space holds.
    if (sizes.packed == 0 || sizes.packed == kNowhere || sizes.plain == kNowhere || sizes.packed > most ||
        ((flags & kFlagDataDescriptor) && sizes.packed == 0) || dataAt + sizes.packed > w.ScanReach())
        return false;
    const DataProof proof = ProveData(w, inflater, dataAt, sizes.packed, method == kMethodDeflated);
    return proof.whole && proof.crc == crc && proof.plain == sizes.plain;
}

bool ProvesItsData(DeviceWindow& w, Inflater& inflater, uint64_t at) {
    if (StatedDataProven(w, inflater, at, kRecordSearch)) return true;
    uint16_t flags = 0, method = 0, m = 0, e = 0;
    StatedSizes sizes;
    if (!w.U16(at + 6, flags) || !w.U16(at + 8, method) || !LocalHeaderSizes(w, at, sizes) || !w.U16(at + 26, m) ||
        !w.U16(at + 28, e))
        return false;
    const bool deflated = method == kMethodDeflated;
    if (!(flags & kFlagDataDescriptor) || (flags & kFlagEncrypted) || (method != kMethodStored && !deflated))
        return false;
    const uint64_t dataAt = at + 30 + uint64_t(m) + e;
    SearchFor f;
    f.dataAt = dataAt;
    f.check.storedSizes = !deflated;
    f.check.wide = sizes.zip64;
    f.otherFiles = false;
    DataCrc crc(dataAt);
    const SearchResult r = SearchOn(w, dataAt, std::min({dataAt + kRecordSearch, kZipCap, std::max(w.ScanReach(), dataAt)}),
                                    f, deflated ? nullptr : &crc);
    if (r.kind != SearchResult::Descriptor) return false;
    if (!deflated) return r.crcChecked;
    // A deflated entry's descriptor found by the data's length: its stream
    // must decode to the size and CRC-32 it states.
    uint32_t sig = 0, stated = 0, plain32 = 0;
    uint64_t plain = 0;
    const uint64_t crcAt = w.U32(r.at, sig) && sig == kDataDescriptor ? r.at + 4 : r.at;
    if (!w.U32(crcAt, stated) ||
        !(r.next - crcAt == 12 ? w.U32(r.next - 4, plain32) && (plain = plain32, true) : w.U64(r.next - 8, plain)))
        return false;
    const DataProof proof = ProveData(w, inflater, dataAt, r.at - dataAt, true);
    return proof.whole && proof.crc == stated && proof.plain == plain;
}

} // namespace zipfind
