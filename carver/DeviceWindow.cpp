#include "carver/DeviceWindow.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "carver/LengthFinders.h"
#include "carver/ProofPool.h"
#include "common/Globals.h"
#include "engine/ProgressClock.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint64_t kSector = 512;
// No carved file is measured past 4 GiB; positions beyond that are never
// read, which also keeps every device offset far from overflowing.
constexpr uint64_t kFarthest = uint64_t(1) << 33;
constexpr uint64_t kTickMilliseconds = 250;
// The first read at a new place; each read that goes on where the last one
// ended doubles, up to the whole window.
constexpr uint32_t kFirstReadBytes = 8192;
// What the finders of a scan read lately stays for the scan to take (the
// furthest a finder searches ahead for a file's end without other ground
// to stop, and some more).
constexpr size_t kFinderReadsKept = 64 << 20;
// The most of a read's end that a read on from there keeps in the buffer.
constexpr uint64_t kKeptTail = 64 << 10;
// The most bytes after a read's end that a read on from there takes in for
// a field beyond them: a walk from frame to frame steps over less; one that
// steps over a whole entry or chunk leaves it unread.
constexpr uint64_t kSteppedOver = 4 << 10;

thread_local WindowLease* t_lease = nullptr;

// How a device refuses a request at or past its end.
bool EndError(uint32_t error) { return error == plm::kErrSectorNotFound || error == plm::kErrHandleEof; }

uint64_t RoundUp(uint64_t v) { return (v + kSector - 1) & ~(kSector - 1); }

} // namespace

WindowLease::WindowLease()
    : m_buffer(new (std::nothrow) uint8_t[DeviceWindow::kWindowBytes]), m_cache(kFinderReadsKept) {
    if (!t_lease) t_lease = this;
}

void WindowLease::PrepareMemory() {
    ReadCache::Prepare(kFinderReadsKept);
    ProofPool::Prepare();
}

WindowLease::~WindowLease() {
    if (t_lease == this) t_lease = nullptr;
}

plm::DeviceReadReport WindowLease::ReadKept(plm::Device& device, uint64_t at, uint8_t* out, uint64_t bytes,
                                            const plm::DeviceReadRules& rules, uint32_t grain) const {
    plm::DeviceReadReport read;
    read.offset = at;
    read.length = bytes;
    read.unit = rules.unit;
    // Each turn takes or reads at least one grain (or what is left).
    for (uint64_t pos = 0; pos < bytes;) {
        const uint64_t rest = bytes - pos;
        const uint64_t kept = TakeReadFront(at + pos, out + pos, static_cast<size_t>(rest)) / grain * grain;
        if (kept) {
            pos += kept;
            read.bytes += kept;
            read.through = pos;
            continue;
        }
        const uint64_t unkept = UnreadFront(at + pos, static_cast<size_t>(rest)) / grain * grain;
        const uint64_t n = std::max<uint64_t>(unkept, std::min<uint64_t>(grain, rest));
        const plm::DeviceReadReport r = plm::ReadDeviceRange(device, at + pos, out + pos, n, rules);
        read.bytes += r.bytes;
        read.unread.insert(read.unread.end(), r.unread.begin(), r.unread.end());
        if (!read.error) read.error = r.error;
        read.through = pos + r.through;
        // The device ended there: nothing past it is read.
        if (r.through < n) break;
        pos += n;
    }
    return read;
}

void WindowLease::KeepLent() {
    uint64_t from = m_blockAt;
    const uint64_t end = m_blockAt + m_block.size();
    for (const uint64_t gap : m_blockGaps) {
        if (gap > from) m_cache.Keep(from, m_block.data() + (from - m_blockAt), static_cast<size_t>(std::min(gap, end) - from));
        from = std::max(from, gap + m_blockGapBytes);
    }
    if (end > from) m_cache.Keep(from, m_block.data() + (from - m_blockAt), static_cast<size_t>(end - from));
}

void WindowLease::Offer(const plm::Device* device, uint64_t fileStart, plm::ByteView inMemory, uint32_t sectorBytes,
                        bool mayDefer) {
    m_device = device;
    m_mayDefer = mayDefer;
    m_pending.reset();
    m_firstRecordAlone = false;
    m_endMarked = false;
    m_dataChecked = false;
    m_fileStart = fileStart;
    m_inMemory = inMemory;
    m_sectorBytes = sectorBytes;
    m_verified = 0;
    m_unchecked.clear();
    m_later.reset();
}

DeviceWindow::DeviceWindow(plm::Device& device, uint64_t fileStart) : m_device(device), m_start(fileStart) {
    WindowLease* lease = t_lease;
    if (lease && lease->m_cancel) m_watch = lease;
    if (lease && lease->m_buffer && !lease->m_busy && lease->m_device == &device && lease->m_fileStart == fileStart) {
        lease->m_busy = true;
        m_lease = lease;
        m_buffer = lease->m_buffer.get();
        m_unit = lease->m_sectorBytes;
        // The scan read these bytes a moment ago: they serve until the walk
        // needs more.
        if (!lease->m_inMemory.empty()) {
            m_loadData = m_data = lease->m_inMemory.data();
            m_loadBytes = m_valid = static_cast<uint32_t>(
                lease->m_inMemory.size() < kWindowBytes ? lease->m_inMemory.size() : kWindowBytes);
            m_readable = m_valid;
            m_lastRead = m_valid;
        }
        // A finder before this one found where the device ends: no read asks
        // past it again (unless the scan has read past it since).
        if (lease->m_endOf == &device && lease->m_deviceEnd >= fileStart + lease->m_inMemory.size()) {
            m_endKnown = true;
            m_end = lease->m_deviceEnd - fileStart;
        }
        return;
    }
    m_own.reset(new (std::nothrow) uint8_t[kWindowBytes]);
    m_buffer = m_own.get();
}

DeviceWindow::~DeviceWindow() {
    if (!m_lease) return;
    m_lease->m_verified = m_verified;
    m_lease->m_unchecked = std::move(m_unchecked);
    m_lease->m_busy = false;
}

uint32_t DeviceWindow::ReadSize(uint64_t base) const {
    if (m_loadBytes == 0 || base != m_loadBase + m_loadBytes) return kFirstReadBytes;
    const uint64_t next = m_lastRead < kFirstReadBytes ? kFirstReadBytes : uint64_t(m_lastRead) * 2;
    return next > kWindowBytes ? kWindowBytes : static_cast<uint32_t>(next);
}

bool DeviceWindow::Has(uint64_t pos, uint32_t length) {
    if (!m_buffer || length == 0 || length > kWindowBytes - kSector) return false;
    if (pos >= m_base && pos - m_base <= m_valid && length <= m_valid - (pos - m_base)) return true;
    if (Stopped()) return false;
    if (pos > kFarthest) return false;
    if (m_endKnown && pos + length > m_end) return false;
    if (Unreadable(pos, length)) return false;
    if (Settle(pos, length)) return true;
    const uint64_t base = pos & ~(kSector - 1);
    // A field or look-ahead that runs past the end of what was read last,
    // from a few bytes before it: those bytes stay and the device is read on
    // from there, as a walk that reads on would read it, instead of reading
    // them again and starting over with a small read. So too for one a little
    // past that end (a walk that steps over a frame's data): the bytes
    // stepped over are read with it rather than left out, which would leave
    // a hole in the finders' reads that the scan must read alone, and the
    // reads stay few and growing.
    const uint64_t loadEnd = m_loadBase + m_loadBytes;
    const bool readOn =
        base < loadEnd ? loadEnd - base <= kKeptTail
                       : base - loadEnd < kSteppedOver && RoundUp(pos + length) - loadEnd <= kWindowBytes &&
                             !Unreadable(loadEnd, static_cast<uint32_t>(base - loadEnd));
    if (m_loadData && base >= m_loadBase && readOn && (!m_endKnown || loadEnd < m_end) && !Unreadable(loadEnd)) {
        const uint64_t keep = base < loadEnd ? loadEnd - base : 0;
        uint64_t size = std::max<uint64_t>(ReadSize(loadEnd), RoundUp(pos + length) - loadEnd);
        size = std::min<uint64_t>(size, kWindowBytes - keep);
        for (const Run& r : m_unreadable)
            if (r.from >= loadEnd) {
                size = std::min(size, r.from - loadEnd);
                break;
            }
        if (m_endKnown) size = std::min(size, RoundUp(m_end) - loadEnd);
        size = std::min(size, std::max(ReadAheadEnd(loadEnd), RoundUp(pos + length)) - loadEnd);
        Load(loadEnd, static_cast<uint32_t>(size), base);
        return Settle(pos, length);
    }
    // Enough for the field, and more where the walk reads on; never into a
    // sector found unreadable (it would fail again, and have every sector
    // around it read one by one again) nor past the device's end.
    uint64_t size = std::max<uint64_t>(ReadSize(base), RoundUp(pos + length) - base);
    for (const Run& r : m_unreadable)
        if (r.from >= base) {
            size = std::min(size, r.from - base);
            break;
        }
    if (m_endKnown) size = std::min(size, RoundUp(m_end) - base);
    size = std::min(size, std::max(ReadAheadEnd(base), RoundUp(pos + length)) - base);
    Load(base, static_cast<uint32_t>(size));
    return Settle(pos, length);
}

bool DeviceWindow::Stopped() {
    if (m_stopped) return true;
    if (!m_watch || !(m_watch->m_cut || m_watch->m_cancel->load(std::memory_order_relaxed))) return false;
    m_stopped = true;
    m_watch->m_cut = true;
    return true;
}

bool DeviceWindow::Settle(uint64_t pos, uint32_t length) {
    if (!m_loadData || pos < m_loadBase || pos - m_loadBase > m_loadBytes ||
        length > m_loadBytes - (pos - m_loadBase) || Unreadable(pos, length))
        return false;
    uint64_t from = m_loadBase, to = m_loadBase + m_loadBytes;
    for (const Run& r : m_unreadable) {
        if (r.to <= pos) {
            from = std::max(from, r.to);
        } else {
            to = std::min(to, r.from);
            break;
        }
    }
    m_data = m_loadData + (from - m_loadBase);
    m_base = from;
    m_valid = static_cast<uint32_t>(to - from);
    return true;
}

void DeviceWindow::Load(uint64_t base, uint32_t bytes, uint64_t keepFrom) {
    // The bytes kept from the last read go first in the buffer, the read
    // after them.
    uint32_t kept = 0;
    if (keepFrom < base && m_loadData && keepFrom >= m_loadBase && base == m_loadBase + m_loadBytes) {
        kept = static_cast<uint32_t>(base - keepFrom);
        std::memmove(m_buffer, m_loadData + (keepFrom - m_loadBase), kept);
    }
    uint8_t* const into = m_buffer + kept;
    // A walk that looks back: the bytes of the last read that the request
    // ends with stay, moved to their place, and only those before them are
    // read.
    uint64_t movedFrom = ~uint64_t(0), movedTo = ~uint64_t(0);
    if (kept == 0 && m_loadData && base < m_loadBase && m_loadBase < base + bytes) {
        uint64_t to = std::min<uint64_t>(base + bytes, m_loadBase + m_loadBytes);
        if (to < base + bytes) to &= ~(kSector - 1);
        if (to > m_loadBase) {
            std::memmove(m_buffer + (m_loadBase - base), m_loadData, static_cast<size_t>(to - m_loadBase));
            movedFrom = m_loadBase;
            movedTo = to;
        }
    }
    // A request that the device refuses as beyond its end, and the end found
    // inside it, leave the bytes before the end to read again: two passes.
    for (int pass = 0; pass < 2; ++pass) {
        m_loadData = m_data = m_buffer;
        m_loadBase = m_base = base - kept;
        m_loadBytes = m_valid = kept;
        m_lastRead = bytes;
        if (bytes == 0 || m_start > ~uint64_t(0) - base - bytes) return;
        // On a failing disk every read may cost a seek and the drive's
        // retries: what the scan or a finder read lately serves, and only
        // the bytes between are read, each piece from a sector on.
        uint32_t got = 0;
        bool again = false;
        while (got < bytes) {
            const uint64_t at = base + got;
            if (at >= movedFrom && at < movedTo) {
                got = static_cast<uint32_t>(std::min<uint64_t>(movedTo - base, bytes));
                m_loadBytes = kept + got;
                continue;
            }
            // Up to the bytes moved, or to the end of the request.
            const uint64_t restEnd = at < movedFrom ? std::min(movedFrom, base + bytes) : base + bytes;
            const uint32_t rest = static_cast<uint32_t>(restEnd - at);
            // A sector of the scan's block that did not read: a gap, as if
            // this read had found it, without asking the device again.
            if (const uint32_t gap = LentGap(at, rest)) {
                std::memset(into + got, 0, gap);
                MarkUnreadable((m_start + at) / m_lease->m_blockGapBytes * m_lease->m_blockGapBytes);
                got += gap;
                m_loadBytes = kept + got;
                if (base + got > m_readable) m_readable = base + got;
                continue;
            }
            uint32_t taken = TakeKept(at, into + got, rest);
            if (taken < rest) taken &= ~static_cast<uint32_t>(kSector - 1);
            if (taken) {
                got += taken;
                m_loadBytes = kept + got;
                if (base + got > m_readable) m_readable = base + got;
                continue;
            }
            const uint64_t until = RoundUp(UntilKept(at, rest));
            const uint32_t span = static_cast<uint32_t>(std::min<uint64_t>(std::max(until, kSector), rest));
            if (!ReadDevice(at, into + got, span, again)) break;
            got += span;
        }
        if (!again || pass > 0) return;
        bytes = static_cast<uint32_t>(RoundUp(m_end) - base);
    }
}

bool DeviceWindow::ReadDevice(uint64_t at, uint8_t* into, uint32_t bytes, bool& again) {
    ++m_reads;
    // A request that the device serves in part or refuses as beyond its
    // end ends the read: what is left lies past the end, where a read
    // sector by sector would fail every sector. Any other failure is a
    // damaged sector somewhere in the request: the rest is read sector
    // by sector, and the sectors that fail are gaps, not the end.
    bool ended = false;
    uint32_t endError = 0;
    plm::DeviceReadRules rules;
    rules.unit = m_unit;
    rules.passes = plm::ReadPasses::WholeThenRest;
    rules.unread = plm::UnreadSectors::Skipped;
    rules.beforeRetry = [&ended, &endError](uint32_t error) {
        if (error != 0 && !EndError(error) && error != plm::kErrInvalidParameter) return true;
        ended = true;
        endError = error;
        return false;
    };
    const plm::DeviceReadReport r = plm::ReadDeviceRange(m_device, m_start + at, into, bytes, rules);
    for (uint64_t u : r.unread) MarkUnreadable(u);
    if (m_lease) {
        // The runs of what read, between the sectors that did not.
        const uint64_t at0 = m_start + at;
        auto keep = [&](uint64_t from, uint64_t to) {
            if (to > from) m_lease->m_cache.Keep(from, into + (from - at0), static_cast<size_t>(to - from));
        };
        uint64_t from = at0;
        for (uint64_t u : r.unread) {
            keep(from, u);
            from = std::max(from, u + m_unit);
        }
        keep(from, at0 + r.through);
    }
    const uint64_t readTo = at + r.through;
    if (readTo > m_countFrom) m_counted += readTo - std::max(at, m_countFrom);
    m_loadBytes = static_cast<uint32_t>(readTo - m_loadBase);
    // Every read is told: a look that reads fast still moves the progress
    // in steps of a read.
    if (m_lease && m_lease->m_reached && r.through) m_lease->m_reached(m_start + readTo);
    // Unreadable sectors at the end of the read may lie past the device's
    // end instead (a request that failed for a damaged sector and also
    // ran over the end): the first of them is not known to be inside.
    const uint64_t tail = r.through ? UnreadableRunStart(readTo - 1) : readTo;
    if (tail > at && tail > m_readable) m_readable = tail;
    if (ended && endError == 0) {
        EndAt(readTo);  // a short read: the device ends where it stopped
        return false;
    }
    if (ended && EndError(endError)) {
        // Refused: the device ends somewhere in the request.
        if (Probe(readTo) == 0) EndBefore(readTo);
        else if (Probe(at + bytes - kSector) == 0) EndBefore(at + bytes - kSector);
        again = m_endKnown && m_end > readTo;
        return false;
    }
    if (tail < readTo && Probe(readTo - kSector) == 0) {
        EndBefore(readTo - kSector);
        return false;
    }
    return !ended;
}

uint32_t DeviceWindow::TakeKept(uint64_t pos, uint8_t* out, uint32_t n) const {
    if (!m_lease) return 0;
    const plm::ByteView file = m_lease->m_inMemory, block = m_lease->m_block;
    uint32_t got = 0;
    // Each turn takes at least one byte or ends the loop.
    while (got < n) {
        const uint64_t at = pos + got, device = m_start + at;
        size_t n1 = 0;
        if (at < file.size()) {
            n1 = static_cast<size_t>(std::min<uint64_t>(n - got, file.size() - at));
            std::memcpy(out + got, file.data() + at, n1);
        } else if (device >= m_lease->m_blockAt && device - m_lease->m_blockAt < block.size()) {
            const uint64_t in = device - m_lease->m_blockAt;
            // Up to its next sector that did not read.
            const uint64_t gap = m_lease->LentGapFrom(device);
            const uint64_t upTo = gap == ~uint64_t(0) ? block.size() : gap > device ? gap - m_lease->m_blockAt : in;
            n1 = static_cast<size_t>(std::min<uint64_t>(n - got, upTo - in));
            std::memcpy(out + got, block.data() + in, n1);
        } else {
            n1 = m_lease->m_cache.TakeFront(device, out + got, n - got);
        }
        if (n1 == 0) break;
        got += static_cast<uint32_t>(n1);
    }
    return got;
}

uint32_t DeviceWindow::UntilKept(uint64_t pos, uint32_t n) const {
    if (!m_lease) return n;
    uint64_t until = m_lease->m_cache.Unkept(m_start + pos, n);
    const uint64_t device = m_start + pos, blockAt = m_lease->m_blockAt;
    if (!m_lease->m_block.empty() && blockAt + m_lease->m_block.size() > device)
        until = std::min(until, blockAt > device ? blockAt - device : 0);
    return static_cast<uint32_t>(until);
}

uint64_t DeviceWindow::ReadAheadEnd(uint64_t from) const {
    // A read from inside the scanned range takes in more than a field asks
    // for only as far as the scan reads: past a range's end that would cost
    // reads the range does not hold (one that begins past it, a look for an
    // end past the range, reads on); and no read takes in more than the
    // search it serves looks at.
    const uint64_t reach = ScanReach();
    uint64_t end = reach != ~uint64_t(0) && from < reach ? RoundUp(reach) : ~uint64_t(0);
    if (m_lookTo != ~uint64_t(0)) end = std::min(end, RoundUp(m_lookTo));
    return end;
}

uint64_t WindowLease::LentGapFrom(uint64_t device) const {
    for (const uint64_t gap : m_blockGaps)
        if (gap + m_blockGapBytes > device) return gap;
    return ~uint64_t(0);
}

uint32_t DeviceWindow::LentGap(uint64_t pos, uint32_t n) const {
    if (!m_lease || m_lease->m_blockGaps.empty()) return 0;
    const uint64_t device = m_start + pos;
    const uint64_t gap = m_lease->LentGapFrom(device);
    if (gap == ~uint64_t(0) || gap > device) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(n, gap + m_lease->m_blockGapBytes - device));
}

void DeviceWindow::MarkUnreadable(uint64_t at) {
    if (at + m_unit <= m_start) return;
    Run run{at > m_start ? at - m_start : 0, at + m_unit - m_start};
    if (m_endKnown) {
        if (run.from >= m_end) return;
        run.to = std::min(run.to, m_end);
    }
    // Runs that touch it become one with it.
    auto it = std::lower_bound(m_unreadable.begin(), m_unreadable.end(), run.from,
                               [](const Run& r, uint64_t from) { return r.to < from; });
    while (it != m_unreadable.end() && it->from <= run.to) {
        run.from = std::min(run.from, it->from);
        run.to = std::max(run.to, it->to);
        it = m_unreadable.erase(it);
    }
    m_unreadable.insert(it, run);
}

bool DeviceWindow::Unreadable(uint64_t pos, uint32_t length) const {
    if (m_unreadable.empty()) return false;
    const auto it = std::upper_bound(m_unreadable.begin(), m_unreadable.end(), pos,
                                     [](uint64_t p, const Run& r) { return p < r.to; });
    return it != m_unreadable.end() && it->from < pos + length;
}

uint64_t DeviceWindow::UnreadableRunStart(uint64_t pos) const {
    const auto it = std::upper_bound(m_unreadable.begin(), m_unreadable.end(), pos,
                                     [](uint64_t p, const Run& r) { return p < r.to; });
    return it != m_unreadable.end() && it->from <= pos ? it->from : pos + 1;
}

uint64_t DeviceWindow::UnreadableRunEnd(uint64_t pos) const {
    const auto it = std::upper_bound(m_unreadable.begin(), m_unreadable.end(), pos,
                                     [](uint64_t p, const Run& r) { return p < r.to; });
    return it != m_unreadable.end() && it->from <= pos ? it->to : pos;
}

uint64_t DeviceWindow::PastGap(uint64_t pos, uint64_t length) const {
    const auto it = std::upper_bound(m_unreadable.begin(), m_unreadable.end(), pos,
                                     [](uint64_t p, const Run& r) { return p < r.to; });
    if (it == m_unreadable.end() || (it->from >= pos && it->from - pos >= length)) return pos;
    const uint64_t gap = std::max(pos, it->from);
    return gap + (m_unit - (m_start + gap) % m_unit);
}

bool DeviceWindow::ReadableFrom(uint64_t& pos, uint64_t limit) {
    for (;;) {
        Step();
        if (pos > limit) return false;
        if (Has(pos, 1)) return true;
        if (!Unreadable(pos)) return false;
        pos = UnreadableRunEnd(pos);
    }
}

int DeviceWindow::Probe(uint64_t pos) {
    if (m_start > ~uint64_t(0) - pos - kSector) return 0;
    // Neither inside nor past the end: what it stands for is not learnt.
    if (Stopped()) return -1;
    uint8_t sector[kSector];
    // A sector read lately lies inside the device.
    if (TakeKept(pos, sector, kSector) == kSector) {
        if (pos + kSector > m_readable) m_readable = pos + kSector;
        return 1;
    }
    ++m_reads;
    plm::DeviceReadRules rules;
    rules.unit = m_unit;
    rules.passes = plm::ReadPasses::Whole;
    rules.unread = plm::UnreadSectors::FailRead;
    const plm::DeviceReadReport r = plm::ReadDeviceRange(m_device, m_start + pos, sector, kSector, rules);
    if (r.Whole()) {
        if (pos + kSector > m_readable) m_readable = pos + kSector;
        return 1;
    }
    return r.error == 0 || EndError(r.error) ? 0 : -1;
}

void DeviceWindow::EndBefore(uint64_t refused) {
    if ((m_endKnown && m_end <= refused) || Stopped()) return;
    // The end lies between the furthest sector known inside (readable) and
    // the refused one: halve the sectors between them until one is left.
    uint64_t lo = m_readable & ~(kSector - 1), hi = refused;
    while (hi > lo + kSector) {
        const uint64_t mid = lo + ((hi - lo) / 2 & ~(kSector - 1));
        if (Probe(mid) == 0) hi = mid;
        else lo = mid + kSector;  // read, or unreadable: the device holds it
    }
    if (hi > lo && Probe(lo) != 0) lo = hi;
    // A search cut short by the cancel request found no end.
    if (m_stopped) return;
    EndAt(lo > m_readable ? lo : m_readable);
}

void DeviceWindow::EndAt(uint64_t end) {
    if (m_endKnown && m_end <= end) return;
    m_endKnown = true;
    m_end = end;
    if (m_lease) {
        m_lease->m_endOf = &m_device;
        m_lease->m_deviceEnd = m_start + end;
    }
    // What failed past the end was no gap.
    while (!m_unreadable.empty() && m_unreadable.back().from >= end) m_unreadable.pop_back();
    if (!m_unreadable.empty() && m_unreadable.back().to > end) m_unreadable.back().to = end;
    if (m_loadBase + m_loadBytes > end) m_loadBytes = static_cast<uint32_t>(end > m_loadBase ? end - m_loadBase : 0);
    if (m_base + m_valid > end) m_valid = static_cast<uint32_t>(end > m_base ? end - m_base : 0);
}

plm::ByteView DeviceWindow::From(uint64_t pos) {
    if (!Has(pos, 1)) return plm::ByteView();
    return plm::ByteView(m_data + (pos - m_base), static_cast<size_t>(m_valid - (pos - m_base)));
}

plm::ByteView DeviceWindow::Ahead(uint64_t pos, uint32_t ahead) {
    // Each read that fails to give them all has found an unreadable sector or
    // the device's end among them, which bounds the next try.
    for (int tries = 0; tries < 8; ++tries) {
        uint64_t stop = pos + ahead;
        const auto it = std::upper_bound(m_unreadable.begin(), m_unreadable.end(), pos,
                                         [](uint64_t p, const Run& r) { return p < r.to; });
        if (it != m_unreadable.end()) stop = std::min(stop, std::max(pos, it->from));
        if (m_endKnown) stop = std::min(stop, std::max(pos, m_end));
        stop = std::min(stop, std::max(pos, m_aheadTo));
        if (stop <= pos || Has(pos, static_cast<uint32_t>(stop - pos))) break;
    }
    return From(pos);
}

uint32_t DeviceWindow::Clamp(uint64_t length) {
    if (length > 0xFFFFFFFFull) length = 0xFFFFFFFFull;
    if (m_buffer && !m_endKnown && length > m_readable && !Stopped()) {
        // Does the device hold the file's last byte?
        const uint64_t last = (length - 1) & ~(kSector - 1);
        if (Probe(last) == 0) EndBefore(last);
    }
    if (m_endKnown && length > m_end) length = m_end;
    return ClampLength(length);
}

void DeviceWindow::Step() {
    // A look that reads nothing new for a while (a decode of what is in
    // memory) still ends soon after the request.
    Stopped();
    const uint64_t tick = plm::TickMilliseconds();
    if (m_ticked && tick - m_lastTick < kTickMilliseconds) return;
    m_ticked = true;
    m_lastTick = tick;
    const int64_t now = ReadClockSeconds();
    g_qwNowSeconds = now;
    UpdateElapsedTime(g_qwStartSeconds.load(), now);
    if (m_lease && m_lease->m_reached && m_loadData) m_lease->m_reached(m_start + m_loadBase + m_loadBytes);
}

bool DeviceWindow::Recall(uint64_t key, uint64_t check, uint64_t& value) const {
    if (!m_lease) return false;
    const auto it = m_lease->m_notes.find(key);
    if (it == m_lease->m_notes.end() || it->second.check != check || it->second.from > m_start) return false;
    value = it->second.value;
    return true;
}

void DeviceWindow::Keep(uint64_t key, uint64_t check, uint64_t value) {
    if (!m_lease) return;
    if (m_lease->m_notes.size() >= WindowLease::kMostNotes) m_lease->m_notes.clear();
    m_lease->m_notes[key] = {m_start, check, value};
}
