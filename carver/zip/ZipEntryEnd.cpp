#include "carver/zip/ZipEntryEnd.h"

#include <algorithm>

namespace zipfind {

EntryEnd EntryEndOf(const SearchResult& f, uint64_t otherwise, EntryEnd::Kind nothing) {
    switch (f.kind) {
    case SearchResult::Descriptor: return {EntryEnd::Proven, f.next};
    case SearchResult::Record: return {EntryEnd::Followed, f.next, otherwise};
    case SearchResult::EndRecord: return {EntryEnd::ArchiveEnd, f.next, otherwise, f.at, f.directory};
    case SearchResult::Nothing: break;
    }
    return {nothing, otherwise};
}

SearchResult RecordAfter(DeviceWindow& w, uint64_t from, uint64_t dataAt) {
    SearchFor f;
    f.dataAt = dataAt;
    f.records = true;
    f.zipFrom = from + 25;
    return SearchOn(w, from, std::min(from + kRecordSearch, kZipCap), f);
}

EntryEnd DeflatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, bool& undecodable) {
    // The descriptor, looked for without decoding as far as no guess says
    // the data has ended.
    SearchFor first;
    first.dataAt = dataAt;
    first.sameRun = kSameRun;
    const SearchResult found = SearchOn(w, dataAt, std::min(dataAt + kUndecodedSearch, kZipCap), first);
    if (found.kind != SearchResult::Nothing) return EntryEndOf(found, dataAt);
    const DecodedStream s = DecodeStream(w, inflater, dataAt);
    if (s.how == DecodedStream::Undecodable) {
        undecodable = true;
        return {};
    }
    if (s.how == DecodedStream::Ended) {
        DataCheck check;
        check.decoded = true;
        check.plain = s.plain;
        check.crc = s.crc;
        if (const uint64_t next = AfterDescriptorAt(w, s.stop, dataAt, check)) return {EntryEnd::Proven, next};
        // Damaged data decodes to other bytes, but where its descriptor
        // stands, giving the data's length, the data ends: it is carved as
        // it is.
        if (const uint64_t next = AfterDescriptorAt(w, s.stop, dataAt, DataCheck())) return {EntryEnd::Proven, next};
        // The descriptor lies in an unreadable sector: the gap is the archive's.
        if (s.guess == kNowhere && w.Unreadable(s.stop, 12)) {
            uint64_t after = s.stop;
            if (!w.ReadableFrom(after, kZipCap)) return {EntryEnd::Gap, s.stop};
            return EntryEndOf(RecordAfter(w, after, dataAt), s.stop, EntryEnd::Gap);
        }
    }
    if (s.how == DecodedStream::Gap && s.guess == kNowhere) {
        // The data runs into an unreadable sector: its end, the descriptor
        // or the next record may follow it.
        uint64_t after = s.stop;
        if (!w.ReadableFrom(after, kZipCap)) return {EntryEnd::Gap, s.stop};
        return EntryEndOf(RecordAfter(w, after, dataAt), s.stop, EntryEnd::Gap);
    }
    const uint64_t provenTo = std::min(s.stop, s.guess);
    EntryEnd end = EntryEndOf(RecordAfter(w, provenTo, dataAt), provenTo);
    if (s.how == DecodedStream::Ended && s.guess == kNowhere) end.endedAt = s.stop;
    return end;
}

std::optional<EntryEnd> StatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, uint64_t statedEnd,
                                       bool descriptor) {
    const DecodedStream s = DecodeStream(w, inflater, dataAt);
    if (s.how == DecodedStream::Gap || s.how == DecodedStream::Undecodable) return std::nullopt;
    if (s.how == DecodedStream::Ended && s.guess == kNowhere) {
        if (descriptor) {
            DataCheck check;
            check.decoded = true;
            check.plain = s.plain;
            check.crc = s.crc;
            if (const uint64_t next = AfterDescriptorAt(w, s.stop, dataAt, check))
                return EntryEnd{EntryEnd::Proven, next};
        }
        if (s.stop >= statedEnd) return std::nullopt;
        EntryEnd end = EntryEndOf(RecordAfter(w, s.stop, kNowhere), s.stop);
        end.endedAt = s.stop;
        return end;
    }
    const uint64_t end = std::min(s.stop, s.guess);
    if (end >= statedEnd) return std::nullopt;
    return EntryEnd{EntryEnd::Unproven, end};
}

} // namespace zipfind
