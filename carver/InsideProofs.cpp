#include "carver/InsideProofs.h"

#include <algorithm>
#include <new>

#include "carver/CarvedCover.h"
#include "common/Globals.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

// How far past a carved file's last stretch that a worker checks the scan
// goes on before it takes the verdicts (in sectors): the checks of the
// files after it run meanwhile.
constexpr uint64_t kProofLag = (256u << 20) / kSectorBytes;
// A check asked for a file found inside a stretch is fed from the
// stretch's start, which the scan keeps with its finders' reads (ReadCache)
// for a stretch up to this long. A longer one's check starts as the scan
// enters it, fed as the scan reads on (the scan waiting where the decode
// lags): one found inside it far from its start costs no second read.
constexpr uint64_t kStartAhead = 48u << 20;

// The scan position where a stretch's sectors begin or end, for a file that
// begins at `sector`.
uint64_t StretchSector(uint64_t sector, uint64_t byte) { return sector + (byte + kSectorBytes - 1) / kSectorBytes; }

} // namespace

InsideProofs::InsideProofs(WindowLease& lease, CarvedCover& cover, const std::unique_ptr<plm::Device>& device,
                           const uint32_t& sectorBytes, const std::atomic<bool>* cancel)
    : m_lease(lease), m_cover(cover), m_device(device), m_sectorBytes(sectorBytes), m_cancel(cancel) {}

void InsideProofs::Keep(uint64_t offset, uint64_t sector, uint64_t coverFrom, std::shared_ptr<LaterCheck> later) {
    if (!later || later->Spans().empty()) return;
    const uint64_t end = StretchSector(sector, later->Spans().back().to);
    if (end <= coverFrom) return;
    const size_t n = later->Spans().size();
    // The block in memory holds the file's first bytes, which a check asked
    // in a later block reads first: kept for it as the blocks after it are.
    if (m_laters.empty() && offset + later->Spans().back().to > m_block.at + m_block.size)
        m_lease.KeepRead(m_block.at, m_block.bytes, static_cast<size_t>(m_block.lent));
    std::vector<size_t> longer;
    for (size_t k = 0; k < n; ++k)
        if (later->Spans()[k].to - later->Spans()[k].from > kStartAhead) longer.push_back(k);
    m_laters.push_back({offset, sector, coverFrom, end, std::move(later), std::vector<int8_t>(n, 0), ++m_lastLaterId,
                        {}, std::move(longer)});
}

bool InsideProofs::Proven(uint64_t sector, Stretch* awaits, bool mayAsk) {
    for (Later& l : m_laters) {
        if (sector < l.coverFrom || sector >= l.end) continue;
        const std::vector<ByteSpan>& spans = l.check->Spans();
        for (size_t k = 0; k < spans.size(); ++k) {
            const uint64_t from = StretchSector(l.sector, spans[k].from);
            const uint64_t to = StretchSector(l.sector, spans[k].to);
            if (sector < from || sector >= to) continue;
            if (!mayAsk && (l.proven[k] == 0 || l.proven[k] == 3) && l.check->Decodes(k)) return true;
            if (awaits && l.proven[k] != 1 && l.proven[k] != -1) {
                // The check starts on a worker, fed the stretch's bytes from
                // its start: those the scan has passed now, the rest as it
                // reads them (unless it started as the scan entered it).
                if (l.proven[k] == 0 && !Start(l, k)) return false;  // no memory for it: what lies here is carved
                if (l.proven[k] != 2) {
                    l.proven[k] = 2;
                    l.asked.push_back(k);
                }
                *awaits = {l.id, k};
                return false;
            }
            if (l.proven[k] == 2 || l.proven[k] == 3) {
                // Its verdict is wanted now (a file whose end was pending
                // proved to span this one): it is fed the rest at once.
                const bool unasked = l.proven[k] == 3;
                for (Asked& a : m_asked) {
                    if (a.laterId != l.id || a.k != k) continue;
                    Feed(a, a.to);
                    bool proven = false;
                    l.proven[k] = m_pool.Verdict(a.job, &proven, m_cancel) && proven ? 1 : -1;
                }
                if (unasked) std::erase_if(m_asked, [&l, k](const Asked& a) { return a.laterId == l.id && a.k == k; });
            }
            // A check that only sums the stretch's bytes takes what the scan
            // summed of them, and reads the rest.
            if (l.proven[k] == 0 && !l.check->Decodes(k) && Start(l, k)) {
                Asked& a = m_asked.back();
                Feed(a, a.to);
                bool proven = false;
                l.proven[k] = m_pool.Verdict(a.job, &proven, m_cancel) && proven ? 1 : -1;
                m_asked.pop_back();
                if (l.proven[k] == 1) m_cover.Cover(l.sector, l.coverFrom, spans[k].to, {{0, spans[k].from}});
            }
            if (l.proven[k] == 0) {
                m_lease.Offer(m_device.get(), l.offset, plm::ByteView(), m_sectorBytes);
                const bool proven = l.check->Prove(*m_device, l.offset, k);
                m_lease.Offer(nullptr, 0, plm::ByteView());
                // A check the cancel request cut short proves nothing.
                l.proven[k] = proven && !m_lease.Cut() ? 1 : -1;
                if (l.proven[k] == 1) m_cover.Cover(l.sector, l.coverFrom, spans[k].to, {{0, spans[k].from}});
            }
            return l.proven[k] == 1;
        }
    }
    return false;
}

bool InsideProofs::Start(Later& l, size_t k) {
    const ByteSpan& span = l.check->Spans()[k];
    Asked a{l.id, k, l.offset + span.from, l.offset + span.to, m_pool.Start(l.check->Begin(k))};
    if (!a.job) return false;
    a.sums = !l.check->Decodes(k);
    Feed(a, std::min(a.to, m_block.at + m_block.lent));
    if (m_block.lent < m_block.size && a.to > m_block.at + m_block.lent && !a.gap) {
        a.gap = true;  // into a sector of the block that did not read
        m_pool.Gap(a.job);
    }
    m_asked.push_back(std::move(a));
    l.proven[k] = 3;
    return true;
}

void InsideProofs::EndUnasked(Later& l, size_t k) {
    for (Asked& a : m_asked)
        if (a.laterId == l.id && a.k == k) m_pool.Gap(a.job);
    std::erase_if(m_asked, [&l, k](const Asked& a) { return a.laterId == l.id && a.k == k; });
    l.proven[k] = 0;
}

uint32_t InsideProofs::BlockSectors(uint64_t pos, uint32_t sectors) const {
    for (const Later& l : m_laters)
        for (const size_t k : l.asked) {
            const ByteSpan& span = l.check->Spans()[k];
            const uint64_t from = StretchSector(l.sector, span.from);
            const uint64_t to = StretchSector(l.sector, span.to);
            if (pos >= from && pos < to && pos + sectors > to) sectors = static_cast<uint32_t>(to - pos);
        }
    return sectors;
}

void InsideProofs::BlockRead(uint64_t pos, const Block& block) {
    m_block = block;
    if (std::any_of(m_laters.begin(), m_laters.end(), [pos](const Later& l) { return l.end > pos; }))
        m_lease.KeepRead(m_block.at, m_block.bytes, static_cast<size_t>(m_block.lent));
    const uint64_t at = block.at, lent = block.lent;
    for (Asked& a : m_asked) {
        if (a.gap || a.fed >= a.to || a.fed >= at + block.size) continue;
        Feed(a, std::min(a.to, at + lent));
        // The stretch goes on into a sector of the block that did not read.
        if (lent < block.size && a.to > at + lent && a.fed >= at + lent) {
            a.gap = true;
            m_pool.Gap(a.job);
        }
    }
    // A stretch too long for what the scan keeps: its check starts as the
    // scan enters it; one the scan has passed with nothing asked of it ends.
    const uint64_t blockEnd = pos + (block.size + kSectorBytes - 1) / kSectorBytes;
    for (Later& l : m_laters) {
        if (pos < l.coverFrom) continue;
        for (const size_t k : l.longer) {
            const ByteSpan& span = l.check->Spans()[k];
            const uint64_t from = StretchSector(l.sector, span.from), to = StretchSector(l.sector, span.to);
            if (l.proven[k] == 3 && pos >= to) EndUnasked(l, k);
            else if (l.proven[k] == 0 && pos < to && blockEnd > from) Start(l, k);
        }
    }
}

void InsideProofs::Feed(Asked& a, uint64_t to) {
    const uint64_t blockAt = m_block.at, lent = m_block.lent;
    while (!a.gap && a.fed < to) {
        // A check the cancel request cuts short proves nothing: the user
        // waits for no read or decode of it.
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            a.gap = true;
            break;
        }
        if (a.fed >= blockAt && a.fed < blockAt + lent) {
            const uint64_t end = std::min(to, blockAt + lent);
            m_pool.Feed(a.job, m_block.bytes + (a.fed - blockAt), static_cast<size_t>(end - a.fed), m_cancel);
            a.fed = end;
            continue;
        }
        // Before the block (what the scan passed before the check was
        // asked: mostly kept, or summed), or past the scan's range.
        const uint64_t bound = a.fed < blockAt ? std::min(to, blockAt) : to;
        uint64_t end = std::min<uint64_t>(bound, a.fed + (4u << 20));
        if (a.sums) {
            uint32_t crc = 0;
            const uint64_t run = m_sums.Run(a.fed, bound, &crc);
            if (run > a.fed) {
                m_pool.FeedSum(a.job, crc, run - a.fed);
                a.fed = run;
                continue;
            }
            // Only what no sum holds is read.
            end = m_sums.NextRun(a.fed, end);
        }
        const size_t n = static_cast<size_t>(end - a.fed);
        // The sector the piece ends in is read whole anyway: the rest of it
        // (an entry's ragged end, the next entry's header and its data's
        // first bytes) is kept for the check of the entry after it.
        const uint64_t unit = m_sectorBytes ? m_sectorBytes : 512;
        const uint64_t tailAt = end / unit * unit, whole = end % unit ? tailAt + unit : end;
        const size_t wholeBytes = static_cast<size_t>(whole - a.fed);
        try {
            m_proofBytes.resize(wholeBytes);
        } catch (const std::bad_alloc&) {
            a.gap = true;
            break;
        }
        plm::DeviceReadRules rules;
        rules.unit = m_sectorBytes;
        rules.passes = plm::ReadPasses::WholeThenRest;
        rules.unread = plm::UnreadSectors::Skipped;
        const plm::DeviceReadReport r = m_lease.ReadKept(*m_device, a.fed, m_proofBytes.data(), wholeBytes, rules, 1);
        // A byte that did not read: no CRC can be told of the stretch.
        if (!r.unread.empty() || r.through < n) {
            a.gap = true;
            break;
        }
        if (r.through == wholeBytes && whole > end && tailAt >= a.fed)
            m_lease.KeepRead(tailAt, m_proofBytes.data() + (tailAt - a.fed), static_cast<size_t>(whole - tailAt));
        m_pool.Feed(a.job, m_proofBytes.data(), n, m_cancel);
        a.fed = end;
    }
    if (a.gap) m_pool.Gap(a.job);
}

bool InsideProofs::TakeVerdicts(uint64_t pos, bool all, Verdicts* decided) {
    for (Later& l : m_laters) {
        if (all)
            for (const size_t k : l.longer)
                if (l.proven[k] == 3) EndUnasked(l, k);
        if (l.asked.empty() || (!all && pos < l.end + kProofLag)) continue;
        for (const size_t k : l.asked) {
            for (Asked& a : m_asked) {
                if (a.laterId != l.id || a.k != k) continue;
                Feed(a, a.to);
                bool proven = false;
                if (!m_pool.Verdict(a.job, &proven, m_cancel)) return false;
                l.proven[k] = proven ? 1 : -1;
            }
        }
        std::erase_if(m_asked, [&l](const Asked& a) { return a.laterId == l.id; });
        l.asked.clear();
        decided->push_back({l.id, l.proven});
    }
    return true;
}

void InsideProofs::SumBlock() {
    m_sums.Add(m_block.at, m_block.bytes, m_block.lent);
}

void InsideProofs::Behind(uint64_t pos, bool pending) {
    for (Later& l : m_laters)
        if (l.end <= pos && l.asked.empty())
            for (const size_t k : l.longer)
                if (l.proven[k] == 3) EndUnasked(l, k);
    std::erase_if(m_laters, [pos](const Later& l) { return l.end <= pos && l.asked.empty(); });
    if (m_laters.empty() && !pending) m_sums.Clear();
}
