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
    case TailRule::ProvingHeader: return "a later local header proves its data";
    case TailRule::NextToDataEnd: return "a record next to its data's end";
    case TailRule::FollowedUnproven: return "a record followed, unproven";
    case TailRule::Stretch: return "the unreadable stretch its data runs into";
    case TailRule::StreamStretch: return "the unreadable stretch its stream runs into";
    case TailRule::NothingProves: return "nothing proves its end";
    case TailRule::Records: return "its records end it";
    case TailRule::FileAtSectorStart: return "a file at a sector start ends it";
    case TailRule::FreeSpace: return "free space ends it";
    case TailRule::HeaderCut: return "a header cut before free space";
    case TailRule::LostInStretch: return "a record in an unreadable stretch";
    }
    return "?";
}

ZipTail& ZipTail::operator=(const ZipTail& o) {
    m_dataAt = o.m_dataAt;
    m_stream = o.m_stream;
    m_barrier = o.m_barrier;
    m_prover = o.m_prover;
    m_gaps = o.m_gaps;
    m_wholeEnd = o.m_wholeEnd;
    m_secondWhole = o.m_secondWhole;
    m_free = o.m_free;
    // What the runs note goes to this record's own list.
    m_free.KeepAll(nullptr);
    m_freeRuns = o.m_freeRuns;
    m_followedAt = o.m_followedAt;
    m_endedAt = o.m_endedAt;
    m_stopped = o.m_stopped;
    m_walked = o.m_walked;
    m_fileStart = o.m_fileStart;
    m_freeCut = o.m_freeCut;
    m_headerCut = o.m_headerCut;
    m_stretchEnd = o.m_stretchEnd;
    return *this;
}

void ZipTail::Begin(uint64_t dataAt, bool stream) {
    *this = ZipTail();
    m_dataAt = dataAt;
    m_stream = stream;
}

void ZipTail::Stretch(uint64_t from, uint64_t to) {
    if (from >= m_barrier) return;
    if (!m_gaps.empty() && from <= m_gaps.back().to) {
        m_gaps.back().to = std::max(m_gaps.back().to, to);
        m_gaps.back().facts = Gap::Unknown;
        return;
    }
    if (m_gaps.size() == kKeptGaps) m_gaps.erase(m_gaps.begin());
    m_gaps.push_back({from, to});
}

void ZipTail::Bytes(uint64_t at, const uint8_t* p, uint64_t n) {
    if (!WantsBarriers()) return;
    m_free.KeepAll(&m_freeRuns);
    if (p) m_free.Feed(at, p, static_cast<size_t>(n));
    else m_free.Break();
    m_free.KeepAll(nullptr);
}

void ZipTail::WholeFile(uint64_t at, uint64_t end, const std::function<bool()>& tarMember) {
    if (at < m_dataAt || at >= m_barrier || m_secondWhole != kNowhere) return;
    // The scan finds files in the order of the disk: a later one is no
    // earlier second.
    if (at >= m_wholeEnd && !tarMember()) m_secondWhole = at;
    else m_wholeEnd = std::min(m_wholeEnd, end);
}

uint64_t ZipTail::FilesEnd() const {
    uint64_t end = m_secondWhole;
    for (const uint64_t run : m_freeRuns)
        if (run >= m_wholeEnd) end = std::min(end, run);
    return end;
}

bool ZipTail::NextToDataEnd() const {
    if (m_followedAt == kNowhere || m_endedAt == kNowhere || m_followedAt < m_endedAt) return false;
    const uint64_t after = m_followedAt - m_endedAt;
    return after == 0 || after == 12 || after == 16 || after == 20 || after == 24;
}

void ZipTail::Settle(DeviceWindow& w) {
    const uint64_t filesEnd = m_stream ? kNowhere : FilesEnd();
    // The latest stretch that data may run into is the one that decides.
    for (auto g = m_gaps.rbegin(); g != m_gaps.rend(); ++g) {
        if (g->from >= filesEnd) continue;
        if (g->facts == Gap::Unknown) {
            // Met by the scan's look, not by this window: the window learns
            // it (and where it ends) by reading it once. One that reads now
            // is no gap.
            if (!w.Unreadable(g->from) && (w.Has(g->from, 1) || !w.Unreadable(g->from))) g->facts = Gap::ReadsNow;
            else g->facts = GapInFreeSpace(w, *g) ? Gap::InFreeSpace : Gap::InData;
        }
        if (g->facts == Gap::InData) break;
    }
}

TailEnd ZipTail::Decide() const {
    if (m_stopped) {
        TailEnd end{TailEnd::Ends, m_walked, TailRule::Records};
        if (m_fileStart < end.at) end = {TailEnd::Ends, m_fileStart, TailRule::FileAtSectorStart};
        else if (m_freeCut < end.at) end = {TailEnd::Ends, m_freeCut, TailRule::FreeSpace};
        if (m_headerCut != kNowhere) end = {TailEnd::Ends, m_headerCut, TailRule::HeaderCut};
        if (m_stretchEnd != kNowhere && m_stretchEnd > end.at) end = {TailEnd::Ends, m_stretchEnd, TailRule::LostInStretch};
        return end;
    }
    if (m_followedAt != kNowhere) {
        if (NextToDataEnd()) return {TailEnd::GoesOn, m_followedAt, TailRule::NextToDataEnd};
        if (m_prover == m_followedAt) return {TailEnd::GoesOn, m_followedAt, TailRule::ProvingHeader};
        return {TailEnd::Follows, m_followedAt, TailRule::FollowedUnproven};
    }
    if (!m_stream && m_prover != kNowhere && m_prover < m_barrier) return {TailEnd::GoesOn, m_prover, TailRule::ProvingHeader};
    // A picture (or any file whole on its own) may lie in a stored entry's
    // data, as in a document's or a tar's; but where such a file is followed
    // by another one, or by a run of free space, the disk's own files lie one
    // after another there: no unreadable sector past that is the entry's.
    const uint64_t filesEnd = m_stream ? kNowhere : FilesEnd();
    // A stored entry's data shows no end of its own: a picture, a program's
    // zero pages, a disk image's free sectors may all be its data. So where
    // its search met unreadable sectors, its end may lie in them: the archive
    // takes in the last one (an unreadable sector more, anywhere before it,
    // makes the archive no shorter), but one that lies in free space.
    for (auto g = m_gaps.rbegin(); g != m_gaps.rend(); ++g)
        if (g->from < filesEnd && g->facts == Gap::InData) return {TailEnd::TakesIn, g->from, TailRule::Stretch};
    if (m_stream) return {TailEnd::TakesIn, m_dataAt, TailRule::StreamStretch};
    return {TailEnd::Ends, m_dataAt, TailRule::NothingProves};
}

} // namespace zipfind
