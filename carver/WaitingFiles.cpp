#include "carver/WaitingFiles.h"

#include <algorithm>
#include <cstring>

#include "carver/CarvedCover.h"
#include "carver/LengthFinders.h"
#include "common/Globals.h"
#include "platform/Crc32.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

WaitingFiles::WaitingFiles(WindowLease& lease, CarvedCover& cover, InsideProofs& inside,
                           const std::unique_ptr<plm::Device>& device, const uint32_t& sectorBytes,
                           const std::atomic<bool>* cancel)
    : m_lease(lease), m_cover(cover), m_inside(inside), m_device(device), m_sectorBytes(sectorBytes),
      m_cancel(cancel) {}

// The scan looks for its end from where its finder stopped looking.
void WaitingFiles::LookFrom(const PendingEnd& pending, uint64_t offset) {
    const uint64_t looked = offset + pending.LookedTo();
    m_lookedTo = m_pending ? std::min(m_lookedTo, looked) : looked;
    ++m_pending;
}

void WaitingFiles::Add(DeepFileType type, uint64_t offset, uint64_t length, uint64_t room, uint64_t sector,
                       uint64_t coverFrom, std::unique_ptr<PendingEnd> pending, bool cut, bool endMarked,
                       bool alone) {
    if (endMarked && !cut)
        for (Waiting& f : m_waiting)
            if (f.pending && !f.dropped && offset > f.offset)
                f.pending->WholeFile(*m_device, f.offset, offset - f.offset, offset + length - f.offset);
    if (pending) LookFrom(*pending, offset);
    m_waiting.push_back({type, offset, length, room, sector, coverFrom, std::move(pending)});
    m_waiting.back().cut = cut;
    m_waiting.back().alone = alone;
    // The user sees the count grow as files are found, also while they
    // wait to be filed.
    g_qwCarvedFileCount += 1;
}

void WaitingFiles::Await(DeepFileType type, uint64_t offset, uint64_t length, uint64_t room, uint64_t sector,
                         uint64_t coverFrom, InsideProofs::Stretch awaits, uint64_t verified,
                         std::vector<ByteSpan> unchecked, std::shared_ptr<LaterCheck> later,
                         std::unique_ptr<PendingEnd> pending) {
    Waiting w{type, offset, length, room, sector, coverFrom, nullptr};
    w.awaits = awaits;
    w.verified = verified;
    w.unchecked = std::move(unchecked);
    w.later = std::move(later);
    w.dormant = std::move(pending);
    m_waiting.push_back(std::move(w));
}

void WaitingFiles::DropInside(size_t k, const std::function<bool(const Waiting&)>& inside) {
    const uint64_t coverFrom = m_waiting[k].coverFrom;
    for (size_t j = k + 1; j < m_waiting.size(); ++j) {
        Waiting& f = m_waiting[j];
        if (f.dropped || f.sector < coverFrom) continue;
        if (!inside(f)) continue;
        f.dropped = true;
        if (!f.awaits.first) g_qwCarvedFileCount -= 1;
        if (f.pending) {
            f.pending.reset();
            --m_pending;
        }
    }
}

uint64_t WaitingFiles::Measured(size_t k, bool ended, std::vector<CarvedCover::Span>* covered) {
    Waiting& f = m_waiting[k];
    // Still pending, what its finder measures now is its length should the
    // end never be found (the scan ending here, a cancel).
    f.length = std::min<uint64_t>(f.pending->Length(), f.room);
    const uint64_t proven = std::min(f.pending->Verified(), ended ? f.length : f.room);
    const std::shared_ptr<LaterCheck> later = f.pending->Later();
    const std::vector<ByteSpan> uncovered = CarvedCover::Uncovered(f.pending->Unchecked(), later.get());
    const uint64_t skipTo = m_cover.Cover(f.sector, f.coverFrom, proven, uncovered, covered);
    Publish(k, ended);
    return skipTo;
}

uint64_t WaitingFiles::EndKnown(size_t k) {
    Waiting& f = m_waiting[k];
    std::vector<CarvedCover::Span> covered;
    const uint64_t end = Measured(k, true, &covered);
    f.pending.reset();
    --m_pending;
    // The sectors that the scan would have skipped: what was found there
    // lies inside it. What waits for a check's verdict is decided by it.
    DropInside(k, [&](const Waiting& g) {
        return CarvedCover::In(covered, g.sector) || (!g.awaits.first && m_inside.Proven(g.sector));
    });
    return end;
}

void WaitingFiles::Publish(size_t k, bool ended) {
    const Waiting& f = m_waiting[k];
    std::shared_ptr<LaterCheck> later = f.pending->NewLater(ended);
    if (!later) return;
    m_inside.Keep(f.offset, f.sector, f.coverFrom, std::move(later));
    for (size_t j = k + 1; j < m_waiting.size(); ++j) {
        Waiting& g = m_waiting[j];
        // One whose own end is pending goes on as it is.
        if (g.dropped || g.awaits.first || g.pending || g.sector < f.coverFrom) continue;
        InsideProofs::Stretch awaits = {0, 0};
        if (m_inside.Proven(g.sector, &awaits, !g.alone)) {
            g.dropped = true;
            g_qwCarvedFileCount -= 1;
        } else if (awaits.first) {
            // Inside data whose check runs on a worker: it waits for the
            // verdict (what its finder measured was applied when it was found).
            g.awaits = awaits;
            g_qwCarvedFileCount -= 1;
        }
    }
}

void WaitingFiles::Decide(const InsideProofs::Verdicts& decided) {
    // The files that waited for them, in the order found.
    for (const auto& [id, proven] : decided)
        for (size_t j = 0; j < m_waiting.size(); ++j) {
            Waiting& f = m_waiting[j];
            if (f.dropped || f.awaits.first != id) continue;
            const size_t k = f.awaits.second;
            f.awaits = {0, 0};
            if (k < proven.size() && proven[k] == 1) f.dropped = true;
            else Activate(j);
        }
}

void WaitingFiles::Activate(size_t j) {
    Waiting& f = m_waiting[j];
    g_qwCarvedFileCount += 1;
    if (f.dormant) {
        LookFrom(*f.dormant, f.offset);
        f.pending = std::move(f.dormant);
    }
    std::vector<CarvedCover::Span> covered;
    m_cover.Cover(f.sector, f.coverFrom, std::min(f.length, f.verified),
                  CarvedCover::Uncovered(std::move(f.unchecked), f.later.get()), &covered);
    m_inside.Keep(f.offset, f.sector, f.coverFrom, std::move(f.later));
    // What the scan found meanwhile where it covers: it would have passed
    // over it.
    DropInside(j, [&covered](const Waiting& g) { return CarvedCover::In(covered, g.sector); });
}

void WaitingFiles::NoteGap(uint64_t at) {
    const auto it = std::lower_bound(m_lookGaps.begin(), m_lookGaps.end(), at);
    if (it == m_lookGaps.end() || *it != at) m_lookGaps.insert(it, at);
}

void WaitingFiles::ScanBytes(uint64_t at, uint8_t* out, size_t n, const uint8_t* block, uint64_t blockAt,
                             uint64_t blockBytes, const plm::DeviceReadReport* blockRead) {
    // The bytes left from `at` up to `bound`, at most n of them (sizes are
    // worked out in 64 bits: a skip may pass gigabytes).
    auto upTo = [&n, &at](uint64_t bound) { return static_cast<size_t>(std::min<uint64_t>(n, bound - at)); };
    while (n > 0) {
        size_t take = n;
        if (at >= m_lookTailAt && at < m_lookTailAt + kLookBack) {
            take = upTo(m_lookTailAt + kLookBack);
            std::memcpy(out, m_lookTail + (at - m_lookTailAt), take);
        } else if (at >= blockAt && at < blockAt + blockBytes) {
            take = upTo(blockAt + blockBytes);
            std::memcpy(out, block + (at - blockAt), take);
            if (blockRead)
                for (uint64_t gap : blockRead->unread)
                    if (gap + m_sectorBytes > at && gap < at + take) NoteGap(gap);
        } else {
            // Passed over by a skip after a carved file: its finder read
            // most of it lately, and only what it did not read is read.
            if (at < blockAt) take = upTo(blockAt);
            plm::DeviceReadRules rules;
            rules.unit = m_sectorBytes;
            rules.passes = plm::ReadPasses::WholeThenRest;
            rules.unread = plm::UnreadSectors::Skipped;
            const plm::DeviceReadReport r = m_lease.ReadKept(*m_device, at, out, take, rules, 1);
            for (uint64_t bad : r.unread) NoteGap(bad);
            // What lies past where the device ended is no byte of it (a read
            // that ends inside a sector, all of it given, ended nowhere).
            if (r.through < take)
                for (uint64_t bad = (at + r.through) / m_sectorBytes * m_sectorBytes; bad < at + take;
                     bad += m_sectorBytes)
                    NoteGap(bad);
        }
        at += take;
        out += take;
        n -= take;
    }
}

void WaitingFiles::FeedPending(Waiting& f, uint64_t upTo, uint64_t first, const std::vector<uint8_t>& bytes) {
    uint64_t at = f.offset + f.pending->LookedTo();
    if (at >= upTo) return;
    const bool crc = f.pending->ChecksBytes();
    auto feed = [&](uint64_t to, bool read) {
        if (to <= at) return;
        const uint8_t* p = read ? bytes.data() + (at - first) : nullptr;
        // Pending files fed the same bytes share their CRC.
        if (p && crc && (m_fedCrc.from != at || m_fedCrc.to != to)) {
            m_fedCrc = {at, to, plm::Crc32(p, static_cast<size_t>(to - at))};
        }
        f.pending->Feed(at - f.offset, p, to - at, p && crc ? m_fedCrc.crc : 0);
        at = to;
    };
    // Bytes it had not looked at that this look does not hold either.
    if (at < first) feed(first, false);
    for (const uint64_t gap : m_lookGaps) {
        if (gap + m_sectorBytes <= at) continue;
        if (gap >= upTo) break;
        feed(gap, true);
        feed(std::min(gap + m_sectorBytes, upTo), false);
    }
    feed(upTo, true);
}

bool WaitingFiles::GoOn(size_t k, bool& kept, uint64_t& skipTo, const std::function<bool(PendingEnd&)>& step) {
    // It may come back to what it takes from the block in memory.
    if (!kept) m_lease.KeepLent();
    kept = true;
    Waiting& f = m_waiting[k];
    m_lease.Offer(m_device.get(), f.offset, plm::ByteView(), m_sectorBytes);
    const bool known = step(*f.pending);
    m_lease.Offer(nullptr, 0, plm::ByteView());
    if (m_lease.Cut()) return false;
    skipTo = std::max(skipTo, known ? EndKnown(k) : Measured(k, false));
    return true;
}

uint64_t WaitingFiles::Look(const uint8_t* block, uint64_t blockAt, uint64_t blockBytes, bool final,
                            const plm::DeviceReadReport* blockRead) {
    uint64_t skipTo = 0;
    // A finder that reads on by itself, never further ahead of the scan than
    // the scan's kept reads hold, goes on once the scan has read far enough:
    // the scan then takes what it read from them.
    bool kept = false;
    for (size_t k = 0; k < m_waiting.size() && !final; ++k) {
        Waiting& f = m_waiting[k];
        if (!f.pending || f.dropped) continue;
        const uint64_t at = f.pending->GoesOnAt(), scanned = blockAt + blockBytes;
        if (at == ~uint64_t(0) || scanned < f.offset || scanned - f.offset < at) continue;
        if (!GoOn(k, kept, skipTo, [&](PendingEnd& p) { return p.GoOn(*m_device, f.offset, scanned - f.offset); }))
            return skipTo;
    }
    // The fields a record's signature is told by lie up to this far before
    // it (a descriptor without its signature) and after it.
    constexpr uint64_t kBefore = 24, kAfter = 24;
    const uint64_t to = final ? m_lookedTo : blockAt + blockBytes;
    // The pending files among those waiting (their places in the queue do
    // not change during a look: it is emptied only after), and nothing
    // before where every one of them has looked already.
    std::vector<size_t> pendings;
    uint64_t looked = ~uint64_t(0);
    for (size_t k = 0; k < m_waiting.size(); ++k) {
        const Waiting& f = m_waiting[k];
        if (!f.pending || f.dropped) continue;
        pendings.push_back(k);
        looked = std::min(looked, f.offset + f.pending->LookedTo());
    }
    if (looked != ~uint64_t(0)) m_lookedTo = std::max(m_lookedTo, looked);
    std::vector<uint8_t>& bytes = m_lookBytes;
    for (uint64_t from = m_lookedTo; m_pending && from + kAfter < to;) {
        // A look that runs far (over a file the scan skipped) heeds a cancel
        // between its reads.
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) return skipTo;
        const uint64_t end = std::min<uint64_t>(to - kAfter, from + (256 << 10));
        const uint64_t first = from >= kBefore ? from - kBefore : 0;
        bytes.resize(static_cast<size_t>(end + kAfter - first));
        const uint64_t keepGapsFrom = first >= m_sectorBytes ? first - m_sectorBytes : 0;
        m_lookGaps.erase(m_lookGaps.begin(), std::lower_bound(m_lookGaps.begin(), m_lookGaps.end(), keepGapsFrom));
        ScanBytes(first, bytes.data(), bytes.size(), block, blockAt, blockBytes, blockRead);
        m_fedCrc.from = ~uint64_t(0);
        const plm::ByteView v(bytes.data(), bytes.size());
        for (uint64_t x = from; x < end && m_pending;) {
            // The bytes reach kAfter past `end`: the 'K' after the last
            // position is among them.
            const uint8_t* hit = FindPkPair(bytes.data() + (x - first), static_cast<size_t>(end - x));
            if (!hit) break;
            x = first + static_cast<uint64_t>(hit - bytes.data());
            const uint64_t i = x - first;
            const uint8_t k1 = v.u8(i + 2), k2 = v.u8(i + 3);
            const bool descriptor = k1 == 7 && k2 == 8, record = (k1 == 3 && k2 == 4) || (k1 == 1 && k2 == 2);
            const bool endRecord = k1 == 5 && k2 == 6;
            if (!(descriptor || record || endRecord)) {
                ++x;
                continue;
            }
            // Where the entry whose descriptor this is (or ends right
            // before this record) began its data, by its sizes of 32 or
            // 64 bits.
            uint64_t data[2] = {~uint64_t(0), ~uint64_t(0)};
            auto from32 = [&](uint64_t descriptorAt, uint64_t sizeAt) {
                const uint64_t size = v.u32(sizeAt - first);
                return size <= descriptorAt ? descriptorAt - size : ~uint64_t(0);
            };
            auto from64 = [&](uint64_t descriptorAt, uint64_t sizeAt) {
                const uint64_t size = v.u64(sizeAt - first);
                return size <= descriptorAt ? descriptorAt - size : ~uint64_t(0);
            };
            if (descriptor) {
                data[0] = from32(x, x + 8);
                data[1] = from64(x, x + 8);
            } else if (record && i >= 20) {
                data[0] = from32(x - 12, x - 8);
                data[1] = from64(x - 20, x - 16);
            }
            // A local header's fixed part, all of it read.
            plm::ByteView fixed;
            if (k1 == 3 && i + 30 <= bytes.size()) {
                const auto gap = std::lower_bound(m_lookGaps.begin(), m_lookGaps.end(),
                                                  x >= m_sectorBytes ? x - m_sectorBytes + 1 : 0);
                if (gap == m_lookGaps.end() || *gap >= x + 30) fixed = v.Sub(i, 30);
            }
            for (const size_t k : pendings) {
                Waiting& f = m_waiting[k];
                if (!f.pending || f.dropped || x < f.offset + f.pending->LookedTo()) continue;
                FeedPending(f, x, first, bytes);
                if (!fixed.empty()) f.pending->PassedHeader(x - f.offset, fixed);
                const uint64_t waits = f.offset + f.pending->WaitsFor();
                // Another archive's header, or one that proves its own data,
                // shows where the data it waits in ended.
                const bool barrier = record && f.pending->WantsHeader(k1 == 1, x % kSectorBytes == 0);
                if (!endRecord && !barrier && data[0] != waits && data[1] != waits) continue;
                if (!GoOn(k, kept, skipTo, [&](PendingEnd& p) { return p.LookAt(*m_device, f.offset, x - f.offset); }))
                    return skipTo;
            }
            ++x;
        }
        for (const size_t k : pendings) {
            Waiting& f = m_waiting[k];
            if (f.pending && !f.dropped) FeedPending(f, end, first, bytes);
        }
        from = end;
        m_lookedTo = end;
        // The last bytes looked at stay for a record that begins there.
        const size_t keep = static_cast<size_t>(std::min<uint64_t>(kLookBack, end + kAfter - first));
        m_lookTailAt = end + kAfter - keep;
        std::memcpy(m_lookTail, bytes.data() + (bytes.size() - keep), keep);
    }
    // Past its cap a pending end is given up: the file ends at its guess.
    // At the scan's end it is looked for on as its finder alone would, past
    // the range too (a range ends the scan, not the file): what the file
    // proves to hold is then limited to the range.
    const uint64_t scanned = blockAt + blockBytes;
    for (const size_t k : pendings) {
        Waiting& f = m_waiting[k];
        if (!f.pending || f.dropped || (!final && scanned - f.offset < f.pending->Cap())) continue;
        m_lease.Offer(m_device.get(), f.offset, plm::ByteView(), m_sectorBytes);
        if (final) f.pending->SearchOn(*m_device, f.offset);
        else f.pending->GiveUp(*m_device, f.offset);
        m_lease.Offer(nullptr, 0, plm::ByteView());
        if (m_lease.Cut()) return skipTo;
        skipTo = std::max(skipTo, EndKnown(k));
    }
    return skipTo;
}

uint64_t WaitingFiles::Reach(uint64_t from) const {
    for (const Waiting& f : m_waiting)
        if (f.pending && !f.dropped) from = std::max(from, f.offset + f.pending->Cap());
    return from;
}

bool WaitingFiles::File(bool all, bool stopped, const Filer& file) {
    while (!m_waiting.empty()) {
        Waiting& f = m_waiting.front();
        if (!f.dropped && (f.pending || f.awaits.first) && !all) break;
        // One still waiting for a verdict when the scan stops (a cancel)
        // lies inside a carved file's data, likely its own: not filed. One
        // still pending when the cancel came is filed at its guess, marked
        // cut short.
        const bool cut = f.cut || (f.pending && stopped);
        if (!f.dropped && !f.awaits.first && !file(f.type, f.offset, f.length, cut)) return false;
        if (f.pending) --m_pending;
        m_waiting.pop_front();
    }
    return true;
}


void WaitingFiles::Clear() {
    for (const Waiting& f : m_waiting)
        if (!f.dropped && !f.awaits.first) g_qwCarvedFileCount -= 1;
    m_waiting.clear();
    m_pending = 0;
}
