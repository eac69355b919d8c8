#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/zip/ZipRecords.h"
#include "carver/zip/ZipSearch.h"

namespace zipfind {

// The rules that decide where a broken archive's bytes end, where its own
// records do not say: each decision names the one that decided.
enum class TailRule : uint8_t {
    // A later local header whose own CRC-32 proves its entry's data: the
    // damaged data ends right before it, and the archive goes on there.
    ProvingHeader,
    // A record stands right where the damaged entry's data is known to end
    // (or one descriptor after it): the damage lay in the entry's own bytes,
    // and the archive goes on there.
    NextToDataEnd,
    // A record the walk can follow stands past the damaged entry, and
    // nothing proves it the archive's yet: the walk follows it, its own
    // directory to say whether it is.
    FollowedUnproven,
    // The data takes in an unreadable stretch it runs into (where its end
    // may lie): the archive ends with that stretch's sector, counted not
    // whole.
    Stretch,
    // A deflated stream ran into an unreadable stretch and nothing of the
    // archive's own followed it: that stretch is taken in.
    StreamStretch,
    // Nothing proves where the data ends: the archive's proven part ends
    // before the entry.
    NothingProves,
    // The walk's records end the archive where they stopped.
    Records,
    // A file begins at a sector start inside bytes that the walk stepped
    // over and nothing after them proves (a stated size's data, the last
    // header's name or extra field, the end record's comment): it ends them.
    FileAtSectorStart,
    // A stated size's data cut before free space: its bytes end where the
    // free space begins.
    FreeSpace,
    // The walk stopped at a local header cut short before free space: its
    // first fields are what is left of the archive.
    HeaderCut,
    // A record lies in an unreadable stretch, or the data runs into one:
    // its sector is taken in.
    LostInStretch,
};
const char* TailRuleName(TailRule rule);

// Where the evidence puts the archive's end.
struct TailEnd {
    enum How {
        GoesOn,   // the archive goes on at `at` (the data ended right before it)
        Follows,  // the walk follows the record at `at`, unproven
        TakesIn,  // the data runs into the unreadable sector at `at`, which it takes in
        Ends,     // the archive's bytes end at `at`
    } how = Ends;
    uint64_t at = 0;
    TailRule rule = TailRule::NothingProves;
    bool operator==(const TailEnd&) const = default;
};

// The one home of what is known about a broken archive's tail, and of the
// rules that turn it into an end: the data of an entry whose own records do
// not say where it ends (a stored entry whose descriptor was not found, a
// deflated stream that ran into an unreadable stretch), and what lies after
// its start. The walk's own searches and the deep scan (as it reads on, while
// the walk waits for it) feed it the same way; Decide turns it into the end,
// the rules' precedence written there once.
class ZipTail {
public:
    // An unreadable stretch met, and what lies around it, once Settle has
    // looked (only the stretches that may decide are looked at).
    struct Gap {
        uint64_t from = 0, to = 0;
        enum Facts : uint8_t {
            Unknown,
            ReadsNow,     // it reads now: no gap
            InFreeSpace,  // free space before and after it: no data runs into it
            InData,       // data may run into it
        } facts = Unknown;
    };

    ZipTail() { m_free.KeepAll(nullptr); }
    ZipTail(const ZipTail& o) { *this = o; }
    ZipTail& operator=(const ZipTail& o);

    // The evidence about a stored entry's data from `dataAt` (or one that
    // cannot be decoded: no end of its own shows), or about a deflated
    // stream's that ran into an unreadable stretch at `dataAt`; what was
    // known before is forgotten.
    void Begin(uint64_t dataAt, bool stream = false);
    uint64_t DataAt() const { return m_dataAt; }

    // What the data's search met, from the walk's searches or the deep scan:
    // an unreadable stretch; the bytes looked through (null: unreadable), for
    // the runs of free space in them; another archive's record (a place no
    // entry's data runs over); a local header whose own CRC-32 proves its
    // entry's data; a file whole on its own (its own end mark ends it), `at`
    // to `end`, `tarMember` telling when asked whether a tar's header
    // stands right before it.
    void Stretch(uint64_t from, uint64_t to);
    void Bytes(uint64_t at, const uint8_t* p, uint64_t n);
    void OtherArchive(uint64_t at) { m_barrier = std::min(m_barrier, at); }
    void Prover(uint64_t at) {
        if (m_prover == kNowhere) m_prover = at;
    }
    void WholeFile(uint64_t at, uint64_t end, const std::function<bool()>& tarMember);
    // The entry's end was not found, but a record the walk can follow stands
    // at `at` after it; the entry's data is known to end at `endedAt`
    // (kNowhere: not known).
    void Followed(uint64_t at, uint64_t endedAt) {
        m_followedAt = at;
        m_endedAt = endedAt;
    }
    // That record stands right where the data ends, or one descriptor after.
    bool NextToDataEnd() const;
    // A search that goes through the bytes itself feeds their runs of free
    // space here (SearchFor::freeRuns) between Feeding and Fed.
    SameRuns* Feeding() {
        m_free.KeepAll(&m_freeRuns);
        return &m_free;
    }
    void Fed() { m_free.KeepAll(nullptr); }

    // What is still wanted: another archive's records (until one is met),
    // and local headers that may prove their data (until one does).
    bool WantsBarriers() const { return m_barrier == kNowhere; }
    bool WantsProvers() const { return WantsBarriers() && m_prover == kNowhere; }
    uint64_t Barrier() const { return m_barrier; }
    bool ProverMet() const { return m_prover != kNowhere; }

    // Looks at the stretches that may decide (whether they read now, what
    // lies around them), through the window of the archive.
    void Settle(DeviceWindow& w);
    // The end the evidence gives.
    TailEnd Decide() const;

    // Where the walk's records led and stopped (`walked`), and what bounds
    // the bytes they say are the archive's: a file at a sector start among
    // bytes that nothing after them proves, the start of free space a
    // stated size's data was cut before, the end of the fields of a header
    // cut short before free space (where the walk stopped at it), the end
    // of the unreadable sector a record or the data lies in. The decision
    // is then the archive's end.
    void Stop(uint64_t walked) {
        m_stopped = true;
        m_walked = walked;
        m_fileStart = m_freeCut = m_headerCut = m_stretchEnd = kNowhere;
    }
    bool Stopped() const { return m_stopped; }
    void FileStart(uint64_t at) { m_fileStart = std::min(m_fileStart, at); }
    uint64_t FileStartSoFar() const { return m_fileStart; }
    void FreeCut(uint64_t at) { m_freeCut = at; }
    void HeaderCut(uint64_t end) { m_headerCut = end; }
    void StretchEnd(uint64_t end) { m_stretchEnd = end; }

    // For a decision's table: a stretch as Settle would leave it.
    void SettledStretch(uint64_t from, uint64_t to, Gap::Facts facts) {
        Stretch(from, to);
        if (!m_gaps.empty()) m_gaps.back().facts = facts;
    }
    void FreeRunAt(uint64_t at) { m_freeRuns.push_back(at); }

private:
    // Where the files the scan found in the data show the disk's own files
    // lying one after another: at the second of two files whole on their own
    // (not a tar's member), or at 64 KiB of free space after such a file
    // (kNowhere: nowhere).
    uint64_t FilesEnd() const;

    static constexpr size_t kKeptGaps = 256;
    static constexpr uint64_t kFreeRun = 64 << 10;

    uint64_t m_dataAt = 0;
    bool m_stream = false;
    uint64_t m_barrier = kNowhere;
    uint64_t m_prover = kNowhere;
    // The unreadable stretches met before another archive's record, ascending
    // (the latest ones are what decides).
    std::vector<Gap> m_gaps;
    // Where the first file whole on its own that the scan found in the data
    // ended, and where a second one began; where the runs of free space
    // that the search passed began.
    uint64_t m_wholeEnd = kNowhere;
    uint64_t m_secondWhole = kNowhere;
    SameRuns m_free{kFreeRun, true};
    std::vector<uint64_t> m_freeRuns;
    // A record followed past the entry, and where its data is known to end.
    uint64_t m_followedAt = kNowhere, m_endedAt = kNowhere;
    // Where the walk stopped, and what bounds its bytes.
    bool m_stopped = false;
    uint64_t m_walked = 0;
    uint64_t m_fileStart = kNowhere, m_freeCut = kNowhere, m_headerCut = kNowhere, m_stretchEnd = kNowhere;
};

} // namespace zipfind
