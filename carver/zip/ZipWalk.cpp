#include "carver/zip/ZipWalk.h"

#include <algorithm>

#include "carver/LengthFinders.h"
#include "carver/zip/ZipSearch.h"

namespace zipfind {

bool ZipWalk::Run(DeviceWindow& w) {
    if (m_readTo < kZipCap) w.CountReadsFrom(m_readTo);
    Inflater& inflater = m_decoder;
    for (;;) {
        if (m_waiting && m_waitRecord) {
            m_waiting = m_waitRecord = false;
        } else if (m_waiting && m_waitDeflated) {
            const Step step = DescriptorAfterData(w, inflater);
            if (step == Step::Waits) return false;
            if (step == Step::Stopped) m_walked = true;
        } else if (m_waiting && m_directory != Sought::Seeking) {
            EntryEnd end;
            if (!StoredSearch(w, inflater, end)) return false;
            NoteEnd(end, m_waitData, !m_waitPlain);
            if (!After(w, end)) m_walked = true;
        }
        if (!m_walked) {
            if (!Walk(w, inflater)) return false;
            m_walked = true;
        }
        if (!m_endLooked) {
            LookForEnd(w);
            m_endLooked = true;
        }
        if (!DirectoryMayName()) break;
        if (!SeekDirectory(w)) return false;
        if (EndsAsGuessed()) return true;
        if (m_directory != Sought::Found || !ByTheDirectory(w, inflater)) break;
        m_walked = m_endLooked = false;
        m_oddHeader = false;
    }
    Finish(w);
    return true;
}

void ZipWalk::GiveUp(DeviceWindow& w) {
    if (m_waiting && m_waitRecord) {
        // The record never read proves nothing: an entry stepped over before
        // it is not the archive's.
        m_waiting = m_waitRecord = false;
        ZipTail tail;
        tail.Stop(m_s.p);
        tail.Unproven(m_s.spanFrom);
        if (const TailEnd end = tail.Decide(); end.how == TailEnd::Back) m_s.p = end.at;
        m_s.spanFrom = m_s.stepped = kNowhere;
        m_walked = true;
    } else if (m_waiting && m_waitDeflated) {
        // Never found, the entry proves nothing: the archive's proven part
        // ends before it.
        m_waiting = m_waitDeflated = false;
        After(w, EntryEndOf(SearchResult(), m_waitData));
        m_walked = true;
    } else if (m_waiting && m_directory == Sought::Seeking) {
        m_waiting = false;
        m_directory = Sought::None;
        if (EndsAsGuessed()) return;
    } else if (m_waiting) {
        m_waiting = false;
        const EntryEnd end = StoredEnd(w);
        NoteEnd(end, m_waitData, !m_waitPlain);
        After(w, end);
        m_walked = true;
    }
    if (!m_walked) return;
    if (!m_endLooked) {
        LookForEnd(w);
        m_endLooked = true;
    }
    Finish(w);
}

uint64_t ZipWalk::Unfound(DeviceWindow& w) const {
    ZipWalk guess = *this;
    guess.m_guessed.reset();
    guess.GiveUp(w);
    const uint64_t length = guess.m_length;
    m_guessed.reset();
    if (m_waiting && m_directory == Sought::Seeking && m_oddHeader)
        m_guessed = std::make_shared<const ZipWalk>(std::move(guess));
    return length;
}

bool ZipWalk::EndsAsGuessed() {
    if (m_directory != Sought::None || !m_oddHeader || !m_guessed || m_guessed->m_waitData != m_waitData) return false;
    const std::shared_ptr<const ZipWalk> guessed = std::move(m_guessed);
    *this = *guessed;
    return true;
}

std::vector<ByteSpan> ZipWalk::Unchecked() const {
    std::vector<ByteSpan> all = m_s.unchecked;
    if (!m_s.ended) all.insert(all.end(), m_s.opaque.begin(), m_s.opaque.end());
    std::sort(all.begin(), all.end(), [](const ByteSpan& a, const ByteSpan& b) { return a.from < b.from; });
    std::vector<ByteSpan> out;
    for (ByteSpan span : all) {
        span.to = std::min(span.to, m_s.verified);
        if (span.from >= span.to) continue;
        if (!out.empty() && span.from <= out.back().to) out.back().to = std::max(out.back().to, span.to);
        else out.push_back(span);
    }
    return out;
}

std::vector<LaterEntry> ZipWalk::Later() const {
    std::vector<LaterEntry> out;
    for (const LaterEntry& e : m_s.later)
        if (e.dataAt + e.bytes <= m_s.verified) out.push_back(e);
    return out;
}

void ZipWalk::NoteData(uint64_t from, uint64_t to, Proof proof) {
    if (proof == Proof::Checked || proof == Proof::Later || from >= to) return;
    (proof == Proof::Opaque ? m_s.opaque : m_s.unchecked).push_back({from, to});
}

void ZipWalk::NoteEnd(const EntryEnd& end, uint64_t dataAt, bool opaque) {
    if (end.kind == EntryEnd::Proven && end.checked) return;
    if (end.kind == EntryEnd::Proven && end.later) {
        m_s.later.push_back(*end.later);
        return;
    }
    uint64_t to = end.at;
    if (end.kind == EntryEnd::ArchiveEnd) to = end.directory.end ? end.directory.start : end.recordAt;
    NoteData(dataAt, to, opaque ? Proof::Opaque : Proof::Unchecked);
}

ZipWalk::Proof ZipWalk::ProveEntry(DeviceWindow& w, Inflater& inflater, uint64_t header, uint64_t dataAt,
                                   uint64_t bytes, uint64_t descriptorAt) {
    uint16_t flags = 0, method = 0;
    uint32_t crc = 0, sig = 0;
    StatedSizes sizes;
    if (!w.U16(header + 6, flags) || !w.U16(header + 8, method) || !w.U32(header + 14, crc) ||
        !LocalHeaderSizes(w, header, sizes))
        return Proof::Unchecked;
    uint64_t plain = sizes.plain;
    if ((flags & kFlagEncrypted) || (method != kMethodStored && method != kMethodDeflated)) return Proof::Opaque;
    bool plainKnown = true;
    if (descriptorAt != kNowhere) {
        // The descriptor states what the header may have left zero.
        const uint64_t crcAt = w.U32(descriptorAt, sig) && sig == kDataDescriptor ? descriptorAt + 4 : descriptorAt;
        if (!w.U32(crcAt, crc)) return Proof::Unchecked;
        plainKnown = false;
    }
    return ProveFields(w, inflater, flags, method, crc, plain, plainKnown, dataAt, bytes);
}

ZipWalk::Proof ZipWalk::ProveFields(DeviceWindow& w, Inflater& inflater, uint16_t flags, uint16_t method, uint32_t crc,
                                    uint64_t plain, bool plainKnown, uint64_t dataAt, uint64_t bytes) {
    if ((flags & kFlagEncrypted) || (method != kMethodStored && method != kMethodDeflated)) return Proof::Opaque;
    if (method == kMethodDeflated || BehindTheScan()) {
        m_s.later.push_back({dataAt, bytes, crc, plain, plainKnown, method == kMethodDeflated});
        return Proof::Later;
    }
    // A longer entry is not read ahead of the scan for its CRC: the scan
    // examines its data as it reads.
    if (bytes > kUndecodedSearch) return Proof::Unchecked;
    const DataProof proof = ProveData(w, inflater, dataAt, bytes, false);
    const bool proven = proof.whole && proof.crc == crc && (!plainKnown || proof.plain == plain);
    return proven ? Proof::Checked : Proof::Unchecked;
}

bool ZipWalk::StoredSearch(DeviceWindow& w, Inflater& inflater, EntryEnd& end) {
    SearchFor f;
    f.dataAt = m_waitData;
    f.check.storedSizes = m_waitPlain;
    f.check.wide = m_waitWide;
    f.otherFiles = false;
    f.check.damagedEnds = m_waitPlain;
    // Past a descriptor whose CRC-32 fails (below), a better one is looked
    // for no further than the scan reads: past a range's end the look would
    // cost reads the range does not hold, and that descriptor ends the entry.
    const auto searchLimit = [&] {
        const uint64_t limit = SearchLimit();
        return m_tail.DamagedMet() ? std::min(limit, std::max(w.ScanReach(), m_searchedTo)) : limit;
    };
    uint64_t limit = searchLimit();
    SearchResult r;
    std::vector<uint64_t> headers;
    for (;;) {
        f.barriers = m_tail.WantsBarriers();
        std::vector<ByteSpan> gaps;
        f.gaps = &gaps;
        headers.clear();
        f.headers = m_tail.WantsProvers() ? &headers : nullptr;
        r = SearchOn(w, m_searchedTo, limit, f, m_waitPlain ? &m_crc : nullptr);
        m_tail.OtherArchive(r.barrier);
        for (const ByteSpan& g : gaps) m_tail.Stretch(g.from, g.to);
        // The search stopped after as many headers as it notes at a time:
        // they are asked, and it goes on (noting more while none proves), so
        // that however many prove nothing, the first that proves is asked.
        if (r.kind == SearchResult::Nothing && headers.size() >= kHeadersNoted) {
            for (const uint64_t h : headers)
                if (m_tail.AsksProver(h) && ProvesItsData(w, inflater, h)) m_tail.Prover(h);
            m_searchedTo = r.stop;
            continue;
        }
        // A descriptor whose sizes fit and whose CRC-32 fails, no record
        // after it: the data is damaged, or the bytes are not the entry's
        // descriptor at all (a stored file holds any bytes). It ends the
        // entry only where nothing better follows: a descriptor whose CRC-32
        // holds, or the archive's own directory. One that a record follows
        // stands at once. One whose CRC-32 cannot be told (the data ran
        // over an unreadable sector) proves no more than one whose CRC-32
        // fails.
        uint32_t sig = 0;
        if (r.kind != SearchResult::Descriptor || r.crcChecked || !m_waitPlain || (w.U32(r.next, sig) && IsRecord(sig)))
            break;
        m_tail.Damaged(r.next);
        // The data's CRC-32 was worked out up to the descriptor's first byte.
        m_searchedTo = r.at + 1;
        limit = searchLimit();
    }
    m_tail.Found(r);
    for (const uint64_t h : headers)
        if (m_tail.AsksProver(h) && ProvesItsData(w, inflater, h)) m_tail.Prover(h);
    // In a deep scan, what the data's end depends on (the files the scan
    // carves whole over it) is known only once the scan has read on: a
    // search that found nothing waits for it, also one that stopped short of
    // its limit at the device's end, so that where the disk ends changes no
    // carve.
    const bool stoppedShort = m_fromProven && r.kind == SearchResult::Nothing && r.stop < limit;
    if (WaitsForTheScan(r, stoppedShort ? r.stop : limit)) return false;
    // A search that finds nothing has passed every end record up to its
    // limit: this archive's own is not there to name anything either.
    if (r.kind == SearchResult::Nothing && m_directory == Sought::Not) m_directory = Sought::None;
    end = StoredEnd(w);
    return true;
}

bool ZipWalk::WholeFile(uint64_t at, uint64_t end, const std::function<bool()>& tarMember) {
    return StoredWait() && m_tail.WholeFile(at, end, tarMember);
}

EntryEnd ZipWalk::StoredEnd(DeviceWindow& w) {
    m_tail.Settle(w);
    return EntryEndOf(m_tail, m_waitData);
}

bool ZipWalk::After(DeviceWindow& w, const EntryEnd& end) {
    m_s.p = end.at;
    switch (end.kind) {
    case EntryEnd::Proven:
        Verify(m_s.p);
        if (!m_fallback) m_mark.reset();
        return true;
    case EntryEnd::Followed: {
        // Next to the damaged entry's end, or a local header whose own
        // CRC-32 proves its data: the archive goes on there.
        ZipTail followed;
        followed.Followed(end.at, end.endedAt);
        if (!followed.NextToDataEnd() && ProvenHeader(w, end.at)) followed.Prover(end.at);
        if (followed.Decide().how == TailEnd::GoesOn) {
            if (m_s.nextTo == kNowhere && !m_fallback) m_s.nextTo = end.at;
            m_besides.push_back({end.at, end.endedAt != kNowhere ? end.endedAt : end.at, m_s.localAt, end.provenTo,
                                 end.stretchAt});
            Verify(m_s.p);
            return true;
        }
        if (!m_fallback) {
            m_fallback = m_s;
            m_fallback->p = end.provenTo;
        }
        m_followed.push_back(end.at);
        m_s.proven = false;
        return true;
    }
    case EntryEnd::ArchiveEnd:
        EndRecord(w, end.recordAt, end.directory);
        return false;
    case EntryEnd::Gap:
        m_s.gapAt = end.at;
        m_s.gapEnd = w.PastGap(end.at, 24);
        return false;
    case EntryEnd::Unproven:
        return false;
    }
    return false;
}

bool ZipWalk::ProvenHeader(DeviceWindow& w, uint64_t at) {
    uint32_t sig = 0;
    return w.U32(at, sig) && sig == kLocalHeader && ProvesItsData(w, m_decoder, at);
}

bool ZipWalk::OwnDirectoryAt(DeviceWindow& w, uint64_t at) const {
    // Lost in an unreadable sector, the search after it decides.
    uint64_t offset = 0;
    if (!NamedLocalHeader(w, at, offset) || std::binary_search(m_headers.begin(), m_headers.end(), offset))
        return true;
    // A self-extractor's offsets count from the program before its first
    // record: its directory's first header still names the first entry.
    return NamesFirstLocalHeader(w, at);
}

bool ZipWalk::OtherArchive(DeviceWindow& w, uint64_t recordAt) {
    uint64_t placed = PlacedStart(w, recordAt);
    if (placed == kNowhere || placed == 0 || placed >= recordAt) return false;
    // A local header this walk reached; or one at a sector start that it
    // stepped over where it went on past a damaged entry (from inside that
    // entry's header or data to a record further on): the archive written
    // there, over this one's rest, holds the records the walk went on at.
    const auto jumpedOver = [&] {
        if (!OtherArchiveHeader(w, placed, false)) return false;
        return std::any_of(m_besides.begin(), m_besides.end(),
                           [&](const Beside& b) { return b.header < placed && placed < b.record; });
    };
    if (!std::binary_search(m_headers.begin(), m_headers.end(), placed) && !jumpedOver()) return false;
    // Whatever entry the walk was in ends at the other archive; but where
    // the walk went on to it past a damaged entry (the other archive
    // written over the next header, from a sector start in that entry's
    // last bytes), this archive's own directory may still say where the
    // next record begins: it is looked for as for a lost header.
    m_mark.reset();
    const auto directoryToSay = [&] {
        if (m_scanReadsOn && m_directory != Sought::None && !m_s.ended && m_s.gapAt == kNowhere)
            ForgetFrom(m_s.p);
    };
    ZipTail tail;
    tail.Placed(placed);
    if (m_fallback) tail.Unproven(m_fallback->p);
    // Reached past a damaged entry's end: the bytes between are this
    // archive's only where they begin that entry's descriptor (a cut inside
    // it); else the other archive was written a little after the end.
    const Beside* beside = nullptr;
    for (const Beside& b : m_besides)
        if (b.record == placed) {
            beside = &b;
            break;
        }
    if (beside && tail.Decide().how != TailEnd::Back) {
        uint32_t sig = 0;
        const bool descriptor = w.U32(beside->endedAt, sig) && sig == kDataDescriptor;
        AnothersAfter(tail, *beside, descriptor ? placed : beside->endedAt);
    }
    const TailEnd end = EndBeforeAnothers(tail);
    // Reached at a proven point, that header may still be this archive's
    // to its own directory (another file written over it, this archive's
    // rest still there): the walk is back where it came to it, the records
    // it read since the other archive's, for the directory to say.
    if (beside || end.how == TailEnd::Back) directoryToSay();
    else if (!jumpedOver() && m_directory != Sought::None) ForgetFrom(placed);
    return true;
}

void ZipWalk::AnothersAfter(ZipTail& tail, const Beside& b, uint64_t provenTo) const {
    tail.Followed(b.record, b.endedAt);
    tail.AnothersRecord(provenTo);
    if (b.stretchAt != kNowhere) tail.SettledStretch(b.stretchAt, b.stretchAt + 1, ZipTail::Gap::InData);
}

TailEnd ZipWalk::EndBeforeAnothers(ZipTail& tail) {
    if (m_fallback) tail.Unproven(m_fallback->p);
    const TailEnd end = tail.Decide();
    if (end.how == TailEnd::Back) {
        GoBack();
        return end;
    }
    CutAt(end.at);
    if (end.how == TailEnd::TakesIn) m_s.gapAt = m_s.gapEnd = end.at;
    return end;
}

void ZipWalk::ForgetFrom(uint64_t at) {
    const auto past = [at](const auto& x) { return x.from >= at; };
    std::erase_if(m_s.unchecked, past);
    std::erase_if(m_s.opaque, past);
    std::erase_if(m_s.later, [at](const LaterEntry& e) { return e.dataAt >= at; });
    std::erase_if(m_besides, [at](const Beside& b) { return b.record >= at; });
    m_headers.erase(std::lower_bound(m_headers.begin(), m_headers.end(), at), m_headers.end());
    m_s.entries = m_headers.size();
    m_s.centrals = 0;
    m_s.centralAt = kNowhere;
    MarkEntry(at);
    m_oddHeader = true;
}

bool ZipWalk::WentOnIntoAnother(DeviceWindow& w, uint64_t recordAt) {
    for (const Beside& b : m_besides) {
        if (!DirectoryHolds(w, recordAt, b.record)) continue;
        m_mark.reset();
        ZipTail tail;
        AnothersAfter(tail, b, b.provenTo);
        EndBeforeAnothers(tail);
        return true;
    }
    return false;
}

void ZipWalk::CutAt(uint64_t at) {
    m_fallback.reset();
    m_followed.clear();
    State& s = m_s;
    s.p = at;
    s.ended = false;
    s.search = false;
    s.spanFrom = kNowhere;
    if (s.gapAt != kNowhere && s.gapAt >= at) s.gapAt = kNowhere;
    if (s.lostBytes && s.lostAt >= at) s.lostBytes = 0;
    s.verified = std::min(s.verified, at);
    s.nextToVerified = std::min(s.nextToVerified, at);
}

void ZipWalk::EndRecord(DeviceWindow& w, uint64_t recordAt, const Directory& d) {
    // Nothing checks the comment's length or its bytes: another file that
    // begins a sector in them (written over the archive's last cluster)
    // ends the archive there. What the walk took unproven stands where
    // this record's directory names it; else the walk goes back.
    ZipTail tail;
    tail.Stop(m_s.p);
    tail.ByEndRecord();
    tail.FileStart(FileStartIn(w, recordAt + 1, m_s.p));
    if (m_fallback) {
        tail.Unproven(m_fallback->p);
        Directory own = d;
        if ((d.end != 0 || EndOfArchiveAt(w, recordAt, &own)) && DirectoryNames(w, own, m_followed))
            tail.UnprovenNamed();
    }
    const TailEnd end = tail.Decide();
    if (end.how == TailEnd::Back) {
        GoBack();
        return;
    }
    m_s.p = end.at;
    if (m_fallback) {
        m_fallback.reset();
        m_followed.clear();
    }
    m_s.ended = true;
    Verify(m_s.p);
}

bool ZipWalk::Walk(DeviceWindow& w, Inflater& inflater) {
    for (;;) {
        w.Step();
        // Records stepped to by the sizes they state may lie far ahead of the
        // scan: past where the walk may read, once it has read as much there
        // as it may read ahead, it waits for the scan to come near.
        if (m_s.p > m_readTo && w.CountedReads() > kAheadOfScan) {
            m_waiting = m_waitRecord = true;
            m_waitPlain = false;
            m_waitData = m_searchedTo = m_s.p;
            return false;
        }
        uint32_t sig = 0;
        if (m_directory == Sought::Found && KeptLocal(m_s.p)) {
            sig = kLocalHeader;
        } else if (!w.U32(m_s.p, sig)) {
            if (w.Unreadable(m_s.p, 4) && NamedByTheDirectory(w, inflater, m_s.proven && !m_fallback)) continue;
            Lost(w, m_s.p, 4);
            return true;
        }
        if (!IsRecord(sig) && !AfterSigningBlock(w, m_s.p) &&
            NamedByTheDirectory(w, inflater, m_s.proven && !m_fallback))
            continue;
        ProveStepped(w, inflater, sig);
        const bool provenHere = Reached(sig);
        Step step;
        if (sig == kLocalHeader) step = LocalEntry(w, inflater, provenHere);
        else if (sig == kCentralHeader) step = CentralHeader(w);
        else if (sig == kEndOfCentralDirectory) step = EndOfDirectory(w);
        else step = SizedRecord(w, sig);
        if (step != Step::On) return step == Step::Stopped;
    }
}

bool ZipWalk::NamedByTheDirectory(DeviceWindow& w, Inflater& inflater, bool provenHere) {
    if (m_s.p == 0 || !provenHere || m_s.centrals > 0 || m_s.entries == 0 ||
        m_directory == Sought::None)
        return false;
    if (m_directory == Sought::Found) return StepIfNamed(w, inflater);
    // (Where the walk is still in an entry whose end is not proven, the
    // directory that names that entry's header says where this one begins.)
    if (!m_mark) MarkEntry(m_s.p);
    m_oddHeader = true;
    return false;
}

void ZipWalk::ProveStepped(DeviceWindow& w, Inflater& inflater, uint32_t sig) {
    if (m_s.stepped == kNowhere) return;
    const uint64_t header = m_s.stepped, dataAt = m_s.spanFrom;
    m_s.stepped = kNowhere;
    NoteData(dataAt, m_s.p,
             IsRecord(sig) ? ProveEntry(w, inflater, header, dataAt, m_s.p - dataAt) : Proof::Unchecked);
}

bool ZipWalk::Reached(uint32_t sig) {
    State& s = m_s;
    const bool provenHere = s.proven && !m_fallback;
    if (IsRecord(sig)) {
        if (s.proven) Verify(s.p);
        s.spanFrom = kNowhere;
        if (provenHere) m_mark.reset();
    }
    s.proven = true;
    return provenHere;
}

bool ZipWalk::ReadLocal(DeviceWindow& w, LocalEntryFields& f) const {
    f.header = m_s.p;
    uint16_t m = 0, e = 0;
    if (!w.U16(f.header + 6, f.flags) || !w.U16(f.header + 8, f.method) || !LocalHeaderSizes(w, f.header, f.sizes) ||
        !w.U16(f.header + 26, m) || !w.U16(f.header + 28, e))
        return false;
    f.nameBytes = m;
    f.extraBytes = e;
    f.dataAt = f.header + 30 + uint64_t(m) + e;
    return true;
}

const LocalFixed* ZipWalk::KeptLocal(uint64_t at) const {
    if (!BehindTheScan()) return nullptr;
    if (m_markedLocal && m_markedLocal->at == at) return &*m_markedLocal;
    const auto it = std::lower_bound(m_passedLocals.begin(), m_passedLocals.end(), at,
                                     [](const LocalFixed& l, uint64_t a) { return l.at < a; });
    return it != m_passedLocals.end() && it->at == at ? &*it : nullptr;
}

ZipWalk::Step ZipWalk::LocalEntry(DeviceWindow& w, Inflater& inflater, bool provenHere) {
    State& s = m_s;
    if (provenHere && PlacedByTheDirectory(w, inflater)) return Step::On;
    if (provenHere) MarkEntry(s.p);
    ++s.entries;
    LocalEntryFields f;
    if (!ReadLocal(w, f)) {
        // Only the directory can say where its data lies.
        m_oddHeader = provenHere && m_directory != Sought::None;
        Lost(w, s.p, kLocalHeaderBytes);
        return Step::Stopped;
    }
    // A signature whose fields no writer writes (a cut that left an entry's
    // first bytes before another file's) is no record: the archive ends
    // before it, unless its end record follows, or its sizes lead to a
    // record that holds or to data its own CRC-32 proves, or
    // (ByTheDirectory) the archive's directory names it.
    if (s.p > 0 && !FollowableRecordAt(w, s.p, false) && !StatedSizesLeadOn(w, s.p) &&
        !StatedDataProven(w, inflater, s.p)) {
        --s.entries;
        return OddHeader();
    }
    // What the directory may weigh of the marked header, should the walk
    // come back to it by the directory long after the scan passed it.
    if (uint32_t crc = 0; provenHere && w.U32(f.header + 14, crc))
        m_markedLocal = LocalFixed{f.header, crc, f.flags, f.method, f.nameBytes, f.extraBytes};
    m_headers.push_back(s.p);
    s.localAt = f.header;
    s.localDataAt = f.dataAt;
    if (f.sizes.packed == kNowhere || (f.Descriptor() && f.sizes.packed == 0)) return SizeInDescriptor(w, inflater, f);
    if (!f.Descriptor()) return StatedSize(w, inflater, f);
    return SizeStatedTwice(w, inflater, f);
}

bool ZipWalk::PlacedByTheDirectory(DeviceWindow& w, Inflater& inflater) {
    return m_directory == Sought::Found && BehindTheScan() && StepIfNamed(w, inflater);
}

const CentralEntry* ZipWalk::NamedEntry(uint64_t header) const {
    const CentralEntry* e = EntryNaming(m_namedEntries, header);
    return e && e->next > header + kLocalHeaderBytes + e->nameBytes ? e : nullptr;
}

ZipWalk::Step ZipWalk::EntryEnded(DeviceWindow& w, const EntryEnd& end, uint64_t dataAt, bool opaque) {
    NoteEnd(end, dataAt, opaque);
    return After(w, end) ? Step::On : Step::Stopped;
}

ZipWalk::Step ZipWalk::SizeInDescriptor(DeviceWindow& w, Inflater& inflater, const LocalEntryFields& f) {
    m_waitData = f.dataAt;
    m_waitPlain = f.method == kMethodStored && !f.Encrypted();
    m_waitWide = f.sizes.zip64;
    m_waitDeflated = f.Decodable();
    m_descriptorSearch = DescriptorSearch{};
    return DescriptorAfterData(w, inflater);
}

ZipWalk::Step ZipWalk::DescriptorAfterData(DeviceWindow& w, Inflater& inflater) {
    EntryEnd end;
    bool undecodable = !m_waitDeflated;
    if (m_waitDeflated) {
        // Not read further ahead of the deep scan than its kept reads hold:
        // the look waits there, and the scan takes what it read from them.
        m_descriptorSearch.readTo = m_readTo;
        end = DeflatedEntryEnd(w, inflater, m_waitData, m_waitWide, undecodable, &m_descriptorSearch);
        m_waiting = m_descriptorSearch.waits;
        if (m_waiting) {
            m_searchedTo = m_descriptorSearch.from;
            return Step::Waits;
        }
        m_waitDeflated = false;
    }
    if (undecodable) {
        m_searchedTo = m_waitData;
        m_tail.Begin(m_waitData);
        m_crc = DataCrc(m_waitData);
        if (!StoredSearch(w, inflater, end)) return Step::Waits;
    }
    const Step step = EntryEnded(w, end, m_waitData, undecodable && !m_waitPlain);
    if (step == Step::Stopped && !undecodable) DirectoryToSayAfter(m_s.localAt);
    return step;
}

ZipWalk::Step ZipWalk::StatedSize(DeviceWindow& w, Inflater& inflater, const LocalEntryFields& f) {
    State& s = m_s;
    s.p = AddSaturated(f.dataAt, f.sizes.packed);
    s.spanFrom = f.dataAt;
    s.spanHeader = f.header;
    uint32_t sig = 0;
    if (f.Decodable() && !(w.U32(s.p, sig) && IsRecord(sig)) && !w.Unreadable(s.p, 4)) {
        if (const std::optional<EntryEnd> end = StatedEntryEnd(w, inflater, f.dataAt, s.p, false, f.sizes.zip64)) {
            s.spanFrom = kNowhere;
            const Step step = EntryEnded(w, *end, f.dataAt, false);
            if (step == Step::Stopped) DirectoryToSayAfter(f.header);
            return step;
        }
    }
    s.stepped = f.header;
    return WithinCap();
}

ZipWalk::Step ZipWalk::SizeStatedTwice(DeviceWindow& w, Inflater& inflater, const LocalEntryFields& f) {
    const uint64_t at = AddSaturated(f.dataAt, f.sizes.packed);
    m_s.p = at;
    uint64_t descriptorAt = at;
    DataCheck sized;
    sized.wide = f.sizes.zip64;
    uint64_t next = AfterDescriptorAt(w, at, f.dataAt, sized);
    // Info-ZIP on a pipe states an encrypted entry's plain size here; the
    // data is 12 bytes longer (the encryption header), as its descriptor
    // says.
    if (!next && f.Encrypted()) {
        descriptorAt = at + 12;
        next = AfterDescriptorAt(w, descriptorAt, f.dataAt, sized);
    }
    uint32_t sig = 0;
    if (next && w.U32(next, sig) && IsRecord(sig)) {
        NoteData(f.dataAt, next,
                 ProveEntry(w, inflater, f.header, f.dataAt, descriptorAt - f.dataAt, descriptorAt));
        m_s.p = next;
        Verify(m_s.p);
        return Step::On;
    }
    if (!next && w.Unreadable(at, 16)) {
        DirectoryToSayAfter(f.header);
        Lost(w, at, 16);
        return Step::Stopped;
    }
    // The record after the descriptor lost in an unreadable sector: only
    // the directory can say what stood there.
    if (next && w.Unreadable(next, 4)) {
        m_oddHeader = m_mark && m_directory != Sought::None;
        Lost(w, next, 4);
        return Step::Stopped;
    }
    const Step step = DescriptorMissing(w, inflater, f, at, next);
    if (step == Step::Stopped) DirectoryToSayAfter(f.header);
    return step;
}

ZipWalk::Step ZipWalk::DescriptorMissing(DeviceWindow& w, Inflater& inflater, const LocalEntryFields& f, uint64_t at,
                                         uint64_t next) {
    if (f.Decodable() && !next) {
        if (const std::optional<EntryEnd> end = StatedEntryEnd(w, inflater, f.dataAt, at, true, f.sizes.zip64))
            return EntryEnded(w, *end, f.dataAt, false);
    }
    ZipTail tail;
    tail.Stop(at);
    tail.LookOn();
    tail.FileStart(FileStartIn(w, f.dataAt, std::min(at, f.dataAt + kUndecodedSearch)));
    // Data that shows no end of its own, cut before free space that runs on
    // over where its stated size ends: its bytes end where the free space
    // begins (a run inside the data, with the data going on after it, is
    // the data's own).
    uint8_t after = 0;
    if (tail.FileStartSoFar() == kNowhere && !f.Decodable() && w.U8(at, after) && FreeSpaceByte(after)) {
        const uint64_t run = RunBefore(w, at);
        uint8_t first = 0;
        if (run >= f.dataAt && run + kSameRun <= at && w.U8(run, first) && first == after) tail.FreeCut(run);
    }
    // (The record after is looked for only where nothing bounds the data:
    // that look reads on.)
    const TailEnd cut = tail.Decide();
    if (cut.how == TailEnd::CutData) return EntryEnded(w, EntryEndOf(tail, f.dataAt), f.dataAt, false);
    if (cut.how != TailEnd::LooksOn) {
        m_s.p = cut.at;
        return Step::Stopped;
    }
    const uint64_t provenTo = next ? next : at;
    EntryEnd end = EntryEndOf(RecordAfter(w, provenTo, kNowhere), provenTo);
    end.endedAt = at;
    return EntryEnded(w, end, f.dataAt, false);
}

ZipWalk::Step ZipWalk::CentralHeader(DeviceWindow& w) {
    State& s = m_s;
    ++s.centrals;
    uint16_t m = 0, e = 0, r = 0;
    if (!w.U16(s.p + 28, m) || !w.U16(s.p + 30, e) || !w.U16(s.p + 32, r)) {
        Lost(w, s.p, kCentralHeaderBytes);
        return Step::Stopped;
    }
    if (s.centrals == 1 && !OwnDirectoryAt(w, s.p)) {
        // The first bytes of a directory that another file overwrote.
        --s.centrals;
        return NoRecord();
    }
    s.centralAt = s.p;
    s.p += 46 + uint64_t(m) + e + r;
    return WithinCap();
}

ZipWalk::Step ZipWalk::EndOfDirectory(DeviceWindow& w) {
    uint16_t r = 0;
    if (!w.U16(m_s.p + 20, r)) {
        Lost(w, m_s.p, 22);
        return Step::Stopped;
    }
    const uint64_t recordAt = m_s.p;
    if (OtherArchive(w, recordAt)) return Step::Stopped;
    // A record whose directory fields do not hold was overwritten after its
    // signature: its comment length is another file's bytes.
    const bool holds = EndOfArchiveAt(w, recordAt, nullptr, true) != 0;
    if (!holds && WentOnIntoAnother(w, recordAt)) return Step::Stopped;
    m_s.p += 22 + (holds ? uint64_t(r) : 0);
    EndRecord(w, recordAt, Directory());
    return Step::Stopped;
}

ZipWalk::Step ZipWalk::SizedRecord(DeviceWindow& w, uint32_t sig) {
    State& s = m_s;
    if (sig == kDigitalSignature) {
        uint16_t n = 0;
        if (!w.U16(s.p + 4, n)) {
            Lost(w, s.p, 6);
            return Step::Stopped;
        }
        s.p += 6 + uint64_t(n);
    } else if (sig == kZip64End) {
        uint64_t n = 0;
        if (!w.U64(s.p + 4, n)) {
            Lost(w, s.p, 12);
            return Step::Stopped;
        }
        if (n > kZipCap) return Step::Stopped;
        s.p += 12 + n;
    } else if (sig == kZip64Locator) {
        s.p += 20;
    } else if (sig == kArchiveExtraData) {
        uint32_t n = 0;
        if (!w.U32(s.p + 4, n)) {
            Lost(w, s.p, 8);
            return Step::Stopped;
        }
        s.p += 8 + uint64_t(n);
    } else {
        // No record where one should be: unless this is the archive's very
        // first byte, the central directory may still follow.
        if (const uint64_t signing = AfterSigningBlock(w, s.p)) {
            s.p = signing;
            return Step::On;
        }
        return NoRecord();
    }
    return WithinCap();
}

void ZipWalk::MarkEntry(uint64_t header) {
    // The lists only grow from here: they are kept by their sizes, not
    // copied at every header.
    std::vector<ByteSpan> unchecked = std::move(m_s.unchecked), opaque = std::move(m_s.opaque);
    std::vector<LaterEntry> later = std::move(m_s.later);
    m_mark = Mark{m_s, unchecked.size(), opaque.size(), later.size(), m_headers.size(), m_besides.size()};
    m_mark->state.p = header;
    m_s.unchecked = std::move(unchecked);
    m_s.opaque = std::move(opaque);
    m_s.later = std::move(later);
}

bool ZipWalk::SeekDirectory(DeviceWindow& w) {
    if (m_directory == Sought::Found) return true;
    if (m_directory == Sought::Not) {
        m_directory = Sought::Seeking;
        m_waitData = m_searchedTo = m_mark->state.p;
        m_waitPlain = false;
        m_carry = Carry{m_mark->state.p, std::min(AddSaturated(m_s.verified, kRecordSearch), kZipCap), kRecordSearch,
                        false, {}};
    }
    // Only an end record whose directory lies where it says, its offset
    // counted from this archive's first byte, is this archive's: another
    // archive's (one stored inside an entry, one written after a cut) is
    // passed over, whatever lies between.
    SearchFor f;
    f.otherFiles = false;
    f.selfExtractor = true;
    f.locals = &m_passedLocals;
    // The look waits for the scan, and goes no further than the scan reads:
    // past a range's end the records it would look for cost reads that the
    // range does not hold.
    const uint64_t reach = w.ScanReach();
    if (!m_oddHeader) {
        // A header that passed its check and whose data then failed is what
        // a cut looks like too: its directory is looked for a mebibyte past
        // what was proven, and further only as far as the records of this
        // archive that the look meets carry it (a cut's rest is another
        // file's bytes); past where the scan has read, the rest waits for it.
        const uint64_t most = std::min(std::max(SearchLimit(), m_carry.base), reach);
        f.carry = &m_carry;
        const SearchResult r = SearchOn(w, m_searchedTo, most, f);
        if (m_carry.To() > r.stop && WaitsForTheScan(r, most < reach ? most : kZipCap)) return false;
        // Not found: another header may still look further.
        TakeDirectory(w, r, Sought::Not);
        return true;
    }
    const uint64_t limit = std::min(SearchLimit(), reach);
    // Up to the range's end, the bytes after it are read only for a record
    // that begins in it.
    const DeviceWindow::AheadLimit inRange(w, limit == reach ? reach : ~uint64_t(0));
    const SearchResult r = SearchOn(w, m_searchedTo, limit, f);
    if (WaitsForTheScan(r, limit < reach ? limit : kZipCap)) return false;
    TakeDirectory(w, r, Sought::None);
    return true;
}

void ZipWalk::TakeDirectory(DeviceWindow& w, const SearchResult& r, Sought notFound) {
    m_directory = r.kind == SearchResult::EndRecord ? Sought::Found : notFound;
    m_named = r.directory;
    if (m_directory != Sought::Found) return;
    // From the last local header the walk reached at or before the mark:
    // the mark may lie inside that entry (ByTheDirectory).
    uint64_t from = m_mark->state.p;
    if (const auto it = std::upper_bound(m_headers.begin(), m_headers.end(), from); it != m_headers.begin())
        from = *std::prev(it);
    m_namedEntries = DirectoryEntries(w, m_named, from);
}

bool ZipWalk::WaitsForTheScan(const SearchResult& r, uint64_t limit) {
    m_waiting = r.kind == SearchResult::Nothing && r.stop >= limit && limit < kZipCap;
    if (m_waiting) m_searchedTo = std::max(m_searchedTo, r.stop);
    return m_waiting;
}

bool ZipWalk::ByTheDirectory(DeviceWindow& w, Inflater& inflater) {
    const uint64_t header = m_mark->state.p;
    const CentralEntry* e = nullptr;
    const TailEnd end = DirectorySays(header, true, e);
    if (end.how == TailEnd::Named) {
        BackToMark();
        StepByTheDirectory(w, inflater, header, *e, end.at);
        return true;
    }
    if (end.how != TailEnd::NamedEnds) return false;
    // The bytes up to the next record are the entry's the walk was in,
    // which no CRC-32 proves now.
    BackToMark();
    NoteData(header, end.at, Proof::Unchecked);
    m_s.p = end.at;
    m_s.proven = true;
    Verify(m_s.p);
    return true;
}

TailEnd ZipWalk::DirectorySays(uint64_t header, bool over, const CentralEntry*& named) const {
    ZipTail said;
    named = NamedEntry(header);
    if (named) said.NamedHeader(header, named->next);
    // The mark lies inside the entry of a local header the walk reached (its
    // data's last bytes written over, with the next header, by another
    // file): the directory says where the next record begins.
    if (over) {
        const auto it = std::upper_bound(m_headers.begin(), m_headers.end(), header);
        if (it != m_headers.begin())
            if (const CentralEntry* e = EntryNaming(m_namedEntries, *std::prev(it)); e && e->next > header)
                said.NamedEntryOver(e->next);
    }
    return said.Decide();
}

bool ZipWalk::StepIfNamed(DeviceWindow& w, Inflater& inflater) {
    const CentralEntry* e = nullptr;
    const TailEnd end = DirectorySays(m_s.p, false, e);
    if (end.how != TailEnd::Named) return false;
    m_mark.reset();
    StepByTheDirectory(w, inflater, m_s.p, *e, end.at);
    return true;
}

void ZipWalk::BackToMark() {
    std::vector<ByteSpan> unchecked = std::move(m_s.unchecked), opaque = std::move(m_s.opaque);
    std::vector<LaterEntry> later = std::move(m_s.later);
    unchecked.resize(std::min(unchecked.size(), m_mark->unchecked));
    opaque.resize(std::min(opaque.size(), m_mark->opaque));
    later.resize(std::min(later.size(), m_mark->later));
    m_s = m_mark->state;
    m_s.unchecked = std::move(unchecked);
    m_s.opaque = std::move(opaque);
    m_s.later = std::move(later);
    m_headers.resize(std::min(m_headers.size(), m_mark->headers));
    m_besides.resize(std::min(m_besides.size(), m_mark->besides));
    m_fallback.reset();
    m_followed.clear();
    m_mark.reset();
}

void ZipWalk::StepByTheDirectory(DeviceWindow& w, Inflater& inflater, uint64_t header, const CentralEntry& e,
                                  uint64_t next) {
    // The entry stepped over by its stated size before it ends where the
    // directory names this header.
    m_s.p = header;
    ProveStepped(w, inflater, kLocalHeader);
    m_s.spanFrom = kNowhere;
    ++m_s.entries;
    m_headers.push_back(header);
    // A header whose fields are not the directory's (another file written
    // over it): the scan examines that file's first sectors too.
    const LocalFixed* kept = KeptLocal(header);
    if (!LocalHeaderAgrees(w, header, e, kept)) NoteData(header, header + kLocalHeaderBytes, Proof::Unchecked);
    const uint64_t dataAt = NamedDataStart(w, header, e, kept);
    if (dataAt != kNowhere)
        NoteData(dataAt, dataAt + e.packed,
                 ProveFields(w, inflater, e.flags, e.method, e.crc, e.plain, true, dataAt, e.packed));
    else
        NoteData(header + kLocalHeaderBytes + e.nameBytes, next, Proof::Unchecked);
    m_s.p = next;
    m_s.proven = true;
    Verify(m_s.p);
}

void ZipWalk::LookForEnd(DeviceWindow& w) {
    State& s = m_s;
    // A record lost in an unreadable sector: the rest of the archive, up to
    // its end record, may follow. In the central directory the end record
    // lies no further than the headers left and the end records can reach;
    // elsewhere it is looked for a mebibyte on, and further only as far as
    // the archive's own records met on the way carry the look (Carry): past
    // the archive's end lie other files' bytes, and a look that ran on over
    // them, far ahead of the scan, would have the scan read them again.
    const bool inDirectory = s.lostBytes && s.centrals > 0;
    Carry carry{s.p, std::min(AddSaturated(s.p, kRecordSearch), kZipCap), kRecordSearch, false, {}};
    if (s.lostBytes) {
        s.search = true;
        s.limit = kZipCap;
        if (inDirectory) {
            const uint64_t left = s.entries > s.centrals ? s.entries - s.centrals : 0;
            s.limit = std::min(s.limit, s.lostAt + (left + 1) * kLongestCentralHeader + kLongestEnd);
        }
    }
    if (!s.ended && s.search && s.p < s.limit) {
        SearchFor f;
        if (inDirectory) f.zipFrom = s.p;
        if (s.lostBytes && !inDirectory) f.carry = &carry;
        const SearchResult r = SearchOn(w, s.p, s.limit, f);
        if (r.kind == SearchResult::EndRecord) {
            s.p = r.next;
            EndRecord(w, r.at, r.directory);
        }
    }
    // Nothing places what was walked past the unproven point elsewhere; where
    // the walk ran into an unreadable sector, what may prove it (the
    // directory) may lie there: it stays, unproven.
    if (!m_s.ended && m_fallback) {
        ZipTail tail;
        tail.Stop(m_s.p);
        tail.Unproven(m_fallback->p);
        if (m_s.gapAt != kNowhere || m_s.lostBytes) tail.StoppedInStretch();
        if (tail.Decide().how == TailEnd::Back) GoBack();
    }
}

uint64_t ZipWalk::StatedDataOwnTo(DeviceWindow& w) {
    const uint64_t dataAt = m_s.spanFrom, end = m_s.p;
    uint16_t flags = 0, method = 0;
    uint32_t crc = 0;
    if (!w.U16(m_s.spanHeader + 6, flags) || !w.U16(m_s.spanHeader + 8, method) || !w.U32(m_s.spanHeader + 14, crc) ||
        (flags & kFlagEncrypted))
        return dataAt;
    if (method == kMethodDeflated) {
        const DecodedStream s = DecodeStream(w, m_decoder, dataAt);
        if (s.how == DecodedStream::Broke) return std::min({s.stop, s.guess, end});
        return s.how == DecodedStream::Undecodable ? dataAt : end;
    }
    if (method != kMethodStored || end - dataAt > kUndecodedSearch) return dataAt;
    const DataProof proof = ProveData(w, m_decoder, dataAt, end - dataAt, false);
    return !proof.whole || proof.crc == crc ? end : dataAt;
}

void ZipWalk::Finish(DeviceWindow& w) {
    if (!m_s.ended) {
        m_tail.Stop(m_s.p);
        // Each look goes no further than a file found before it ends the bytes.
        auto bound = [this] { return std::min(m_s.p, m_tail.FileStartSoFar()); };
        // A stated size that nothing after it proved ends where it says, also
        // in an unreadable sector: another file that begins inside the data
        // it states ends it only where the data shows it was written over.
        if (m_s.spanFrom != kNowhere && m_s.p > m_s.spanFrom) {
            const uint64_t own = StatedDataOwnTo(w);
            if (own < m_s.p) m_tail.FileStart(FileStartIn(w, own, std::min(m_s.p, m_s.spanFrom + kUndecodedSearch)));
        }
        // The last header stepped over by the lengths it states, with no
        // record after it: a file written over the archive's tail, from a
        // sector start inside that header (its name, its extra field), ends
        // it where that file begins.
        if (m_s.centralAt != kNowhere && bound() > m_s.centralAt && bound() - m_s.centralAt <= kLongestCentralHeader)
            m_tail.FileStart(FileStartIn(w, m_s.centralAt + 1, bound()));
        // (Within what the scan reads: a range holds no more.)
        if (m_s.localAt != kNowhere && bound() > m_s.localAt)
            m_tail.FileStart(FileStartIn(w, m_s.localAt + 1, std::min({bound(), m_s.localDataAt, w.ScanReach()})));
        // A header cut short before free space: its first fields are what
        // is left of the archive.
        if (m_s.oddAt == bound()) m_tail.HeaderCut(LocalHeaderCutAt(w, bound()));
        if (m_s.lostBytes) m_tail.StretchEnd(std::max(m_s.lostEnd, w.PastGap(m_s.lostAt, m_s.lostBytes)));
        else if (m_s.gapAt != kNowhere) m_tail.StretchEnd(std::max(m_s.gapEnd, w.PastGap(m_s.gapAt, 24)));
        m_s.p = m_tail.Decide().at;
    }
    // What was proven after a record that stood next to a damaged entry's
    // end: nothing placed it elsewhere.
    m_s.verified = std::max(m_s.verified, std::min(m_s.nextToVerified, m_s.p));
    m_length = m_s.p;
}

} // namespace zipfind
