#include "carver/zip/ZipTail.h"

#include <algorithm>

#include "carver/zip/ZipStream.h"

namespace zipfind {

namespace {

// No data runs into an unreadable sector with this much free space before it
// (and a sector's worth after): a file seldom ends in so many zeros (a
// program pads its pages to 4 KiB), free space often lies that wide.
constexpr uint64_t kFreeBefore = 64 << 10;

bool GapInFreeSpace(DeviceWindow& w, const ZipTail::Gap& g) {
    uint8_t v = 0;
    if (g.from < kFreeBefore || !w.U8(g.from - 1, v) || RunBefore(w, g.from) + kFreeBefore > g.from) return false;
    const plm::ByteView after = w.Ahead(g.to, static_cast<uint32_t>(kSameRun)).Sub(0, kSameRun);
    return after.size() == kSameRun &&
           std::all_of(after.data(), after.data() + after.size(), [v](uint8_t x) { return x == v; });
}

} // namespace

const char* TailRuleName(TailRule rule) {
    switch (rule) {
    case TailRule::Directory: return "its directory names it";
    case TailRule::OwnDescriptor: return "its descriptor";
    case TailRule::EndRecord: return "its end record";
    case TailRule::DamagedDescriptor: return "a descriptor whose CRC-32 fails";
    case TailRule::ProvingHeader: return "a later local header proves its data";
    case TailRule::NextToDataEnd: return "a record next to its data's end";
    case TailRule::FollowedUnproven: return "a record followed, unproven";
    case TailRule::AnotherArchive: return "another archive's record";
    case TailRule::Records: return "its records end it";
    case TailRule::FileAtSectorStart: return "a file at a sector start ends it";
    case TailRule::FreeSpace: return "free space ends it";
    case TailRule::HeaderCut: return "a header cut before free space";
    case TailRule::Stretch: return "the first unreadable stretch its data runs into";
    case TailRule::StreamStretch: return "the unreadable stretch its stream runs into";
    case TailRule::LostInStretch: return "a record in an unreadable stretch";
    case TailRule::NothingProves: return "nothing proves its end";
    }
    return "?";
}

void ZipTail::Begin(uint64_t dataAt, bool stream) {
    *this = ZipTail();
    m_dataAt = dataAt;
    m_stream = stream;
}

void ZipTail::Stretch(uint64_t from, uint64_t to) {
    if (PastBarrier(from)) return;
    if (!m_gaps.empty() && from <= m_gaps.back().to) {
        m_gaps.back().to = std::max(m_gaps.back().to, to);
        m_gaps.back().facts = Gap::Unknown;
        return;
    }
    m_gaps.push_back({from, to});
}

bool ZipTail::WholeFile(uint64_t at, uint64_t end, const std::function<bool()>& tarMember) {
    // The scan finds files in the order of the disk: the first one decides.
    // One that began before the data (a cut inside the entry's header) and
    // runs on over it holds what follows.
    // (Another archive carved whole is such a file: its first record is the
    // first of another archive's that the data met.)
    if (end <= m_dataAt || (PastBarrier(at) && at != m_barrier) || m_wholeAt != kNowhere || tarMember()) return false;
    m_wholeAt = at;
    m_wholeEnd = end;
    return true;
}

bool ZipTail::NextToDataEnd() const {
    if (m_followedAt == kNowhere || m_endedAt == kNowhere || m_followedAt < m_endedAt) return false;
    const uint64_t after = m_followedAt - m_endedAt;
    return after == 0 || after == 12 || after == 16 || after == 20 || after == 24;
}

void ZipTail::Settle(DeviceWindow& w) {
    // Its own end found, no stretch decides.
    if (m_found.kind != SearchResult::Nothing) return;
    for (Gap& g : m_gaps) {
        if (PastBarrier(g.from) || g.from >= m_wholeAt) break;
        if (g.facts == Gap::Unknown) {
            // Met by the scan's look, not by this window: the window learns
            // it (and where it ends) by reading it once. One that reads now
            // is no gap.
            if (!w.Unreadable(g.from) && (w.Has(g.from, 1) || !w.Unreadable(g.from))) g.facts = Gap::ReadsNow;
            else g.facts = GapInFreeSpace(w, g) ? Gap::InFreeSpace : Gap::InData;
        }
        if (g.facts != Gap::ReadsNow) break;
    }
}

const ZipTail::Gap* ZipTail::FirstStretch() const {
    for (const Gap& g : m_gaps) {
        if (PastBarrier(g.from)) break;
        if (g.facts != Gap::ReadsNow) return &g;
    }
    return nullptr;
}

TailEnd ZipTail::Decide() const {
    // The archive's own directory comes first: where it names the header the
    // walk is at (else the entry the walk was in), nothing the walk met
    // there decides.
    if (m_namedHeader != kNowhere) return {TailEnd::Named, m_namedNext, TailRule::Directory};
    if (m_namedOver != kNowhere) return {TailEnd::NamedEnds, m_namedOver, TailRule::Directory};
    // Another archive over what the walk took: the archive ends before it,
    // and what the walk took unproven from a point before that is dropped.
    const auto unprovenTo = [this](const TailEnd& end) {
        return m_unproven <= end.at ? TailEnd{TailEnd::Back, m_unproven, TailRule::AnotherArchive} : end;
    };
    if (m_placed != kNowhere && m_unproven <= m_placed) return {TailEnd::Back, m_unproven, TailRule::AnotherArchive};
    if (m_placed != kNowhere && m_followedAt == kNowhere) return {TailEnd::Ends, m_placed, TailRule::AnotherArchive};
    if (m_stopped) {
        // What the walk took unproven stands only where its own directory
        // names it (or may yet: the walk stopped at an unreadable sector).
        if (m_unproven != kNowhere && !m_unprovenNamed && !m_stoppedInStretch)
            return {TailEnd::Back, m_unproven, TailRule::FollowedUnproven};
        // A file at a sector start among the bytes the records stepped over
        // ends them; a header cut before free space where the walk stopped
        // keeps the fields it still has; and a record or data in an
        // unreadable sector takes that sector in.
        TailEnd end{TailEnd::Ends, m_walked, TailRule::Records};
        if (m_endRecord) end = {TailEnd::EndRecord, m_walked, TailRule::EndRecord};
        else if (m_lookOn) end = {TailEnd::LooksOn, m_walked, TailRule::Records};
        if (m_fileStart < end.at) end = {TailEnd::Ends, m_fileStart, TailRule::FileAtSectorStart};
        else if (m_freeCut < end.at) end = {TailEnd::CutData, m_freeCut, TailRule::FreeSpace};
        if (m_headerCut != kNowhere) end = {TailEnd::Ends, m_headerCut, TailRule::HeaderCut};
        // (The stretch, last, takes in nothing past a file that begins before
        // its end: that file's bytes are no record's of this archive.)
        if (m_stretchEnd != kNowhere && m_stretchEnd > end.at && m_stretchEnd <= m_fileStart)
            end = {TailEnd::Ends, m_stretchEnd, TailRule::LostInStretch};
        return end;
    }
    if (m_followedAt != kNowhere) {
        if (m_anothers != kNowhere) {
            // Another archive's records past the first stretch the data ran
            // into undo nothing: that stretch is where its end may lie.
            const Gap* g = FirstStretch();
            if (g && g->facts == Gap::InData && g->from < m_followedAt)
                return unprovenTo({TailEnd::TakesIn, g->from, TailRule::Stretch});
            return unprovenTo({TailEnd::Ends, m_anothers, TailRule::AnotherArchive});
        }
        if (NextToDataEnd()) return {TailEnd::GoesOn, m_followedAt, TailRule::NextToDataEnd};
        if (m_prover == m_followedAt) return {TailEnd::GoesOn, m_followedAt, TailRule::ProvingHeader};
        return {TailEnd::Follows, m_followedAt, TailRule::FollowedUnproven};
    }
    // The entry's own end, found: its descriptor, a record to follow (its
    // archive's directory to say whether it is), or the end record.
    switch (m_found.kind) {
    case SearchResult::Descriptor:
        return {m_found.crcChecked ? TailEnd::Checked : TailEnd::Descriptor, m_found.next, TailRule::OwnDescriptor};
    case SearchResult::Record: return {TailEnd::Follows, m_found.next, TailRule::FollowedUnproven};
    case SearchResult::EndRecord: return {TailEnd::EndRecord, m_found.next, TailRule::EndRecord};
    case SearchResult::Nothing: break;
    }
    // A stream shows where it stopped: in the stretch it ran into.
    if (m_stream) return {TailEnd::TakesIn, m_dataAt, TailRule::StreamStretch};
    // The archive's own records come first: a descriptor of the entry's
    // (damaged data), then a local header that proves its own data, unless
    // it lies inside a file whole on its own that began before it (that
    // file's own record) or past another archive's record.
    if (m_damaged != kNowhere) return {TailEnd::Descriptor, m_damaged, TailRule::DamagedDescriptor};
    const bool anothers = m_wholeAt < m_prover && m_prover < m_wholeEnd;
    if (m_prover != kNowhere && !PastBarrier(m_prover) && !anothers) return {TailEnd::GoesOn, m_prover, TailRule::ProvingHeader};
    // Then whichever the data meets first: a file at a sector start (the
    // entry keeps every byte up to it), or an unreadable stretch. A stored
    // entry's data shows no end of its own: a picture, a program's zero
    // pages, a disk image's free sectors may all be its data, so its end may
    // lie in the first stretch it runs into, which it takes in; but one
    // that lies in free space no data runs into.
    const Gap* g = FirstStretch();
    const uint64_t whole = !PastBarrier(m_wholeAt) || m_wholeAt == m_barrier ? m_wholeAt : kNowhere;
    if (whole != kNowhere && (!g || whole <= g->from)) return {TailEnd::Ends, whole, TailRule::FileAtSectorStart};
    if (g && g->facts == Gap::InFreeSpace) return {TailEnd::Ends, m_dataAt, TailRule::FreeSpace};
    if (g) return {TailEnd::TakesIn, g->from, TailRule::Stretch};
    return {TailEnd::Ends, m_dataAt, TailRule::NothingProves};
}

} // namespace zipfind
