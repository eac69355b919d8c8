// GIF pictures of both versions.
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/GapResume.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestGif(const SectorBytes& s) {
    return BytesAre(s.bytes, 0, "GIF87a") || BytesAre(s.bytes, 0, "GIF89a") ? Matched(kDeepGif) : kNoMatch;
}

} // namespace

constinit const SignatureTest kGifSignature{"gif", 0, 1, {'G'}, TestGif};

// ---- Length ------------------------------------------------------------------
// After the header, the logical screen descriptor and the global colour
// table come blocks: extensions (21, a label, then data sub-blocks up to an
// empty one), images (2C, a 10-byte descriptor, a local colour table, the
// LZW code size, then data sub-blocks up to an empty one) and the trailer
// (3B), which ends the file. Every sub-block is stepped over by its size
// byte, so images of any number of sub-blocks are measured whole. A block or
// sub-block whose size lies in an unreadable sector (one, or a 4 KiB block of
// them) ends the walk there, the sector taken in (the picture goes on into
// it, and is never counted whole), unless the sub-blocks after the gap, found
// where one of them began (past a lost image descriptor, after its colour
// table), walk on through a terminator and the blocks after it to the
// trailer: the picture is then measured to it; so too where the last
// sub-block's size lay in the gap and its terminator past it leads there. A
// sub-block found past another file that begins a sector after the gap, or
// whose walk to the trailer runs through one, is not the picture's.
namespace {

constexpr uint64_t kGifCap = 20000000;
constexpr uint64_t kNoGap = ~uint64_t(0);

uint64_t ColourTableBytes(uint8_t flags) { return (flags & 0x80) ? 3ull << ((flags & 7) + 1) : 0; }

// Steps over data sub-blocks from `p` up to and including the empty one.
// `run` (when given) is set to the size of the last two sub-blocks read
// where they were of one size (0 where not): the size the writer fills them
// to, which places the sub-blocks after a lost size.
bool SkipSubBlocks(DeviceWindow& w, uint64_t& p, uint8_t* run = nullptr) {
    uint8_t last = 0;
    if (run) *run = 0;
    for (;;) {
        w.Step();
        uint8_t n = 0;
        if (!w.U8(p, n)) return false;  // p stays on the size that could not be read
        if (run) *run = n == last ? n : 0;
        last = n;
        p += 1 + uint64_t(n);
        if (n == 0) return true;
        if (p > kGifCap) return false;
    }
}

} // namespace

namespace {

// The blocks from `p` on, up to the trailer: where the walk stops, with
// `lost` set where a block's sizes lie in an unreadable sector and `broken`
// where a byte starts no block. True when the trailer ended it (p on it).
// `run`: the size the sub-blocks before the lost one were filled to (0 where
// unknown).
bool WalkBlocks(DeviceWindow& w, uint64_t& p, uint64_t& lost, bool& broken, bool verify, uint8_t* run = nullptr) {
    for (;;) {
        w.Step();
        if (p > kGifCap) return false;
        uint8_t introducer = 0;
        if (!w.U8(p, introducer)) {
            if (w.Unreadable(p)) lost = p;
            return false;
        }
        if (verify) w.Verified(p);
        if (introducer == 0x3B) {  // trailer: the file's last byte
            if (verify) w.Verified(p + 1);
            return true;
        }
        if (introducer == 0x21) {
            p += 2;  // introducer and label
        } else if (introducer == 0x2C) {
            uint8_t imageFlags = 0;
            if (!w.U8(p + 9, imageFlags)) {
                if (w.Unreadable(p, 10)) lost = p;
                return false;
            }
            p += 10 + ColourTableBytes(imageFlags) + 1;  // descriptor, colour table, LZW code size
        } else {
            broken = true;
            return false;
        }
        if (!SkipSubBlocks(w, p, run)) {
            if (w.Unreadable(p)) lost = p;
            return false;
        }
    }
}

// Where the sub-blocks that follow a lost size lead, tried from each place
// one may have begun. A chain of sizes from a place that was no sub-block's
// start runs on at random until it lands on a zero or on a size byte of the
// picture's own, and from there on follows the picture's sub-blocks: each
// stretch of a chain is walked once, not once for each place that leads
// into it.
class SubBlockChains {
public:
    explicit SubBlockChains(DeviceWindow& w) : m_w(w) {}

    // True when the sub-blocks from `q` on lead through their terminator to
    // the trailer as a picture's do, not as a chain of sizes in any bytes
    // does now and then: the block after the terminator holds (an extension
    // of a known label and size, an image descriptor and its code size) and
    // those after it lead to the trailer, or the trailer follows at once
    // after sub-blocks that are all of one size but the last, as writers fill
    // them (255 or 254 bytes; two of them at least where the size is smaller).
    // `before`: sizes known to precede `q` in the chain (those of the
    // sub-blocks before a gap).
    bool Leads(uint64_t q, const std::vector<uint8_t>& before = {}) {
        std::vector<uint64_t> at;
        std::vector<uint8_t> sizes;
        for (;;) {
            m_w.Step();
            if (const auto seen = m_seen.find(q); seen != m_seen.end()) {
                std::vector<uint8_t> all = before;
                all.insert(all.end(), sizes.begin(), sizes.end());
                return Verdict(all, m_chains[seen->second.first], seen->second.second);
            }
            uint8_t n = 0;
            if (!m_w.U8(q, n) || q > kGifCap) return false;
            if (n == 0) break;
            at.push_back(q);
            sizes.push_back(n);
            q += 1 + n;
        }
        if (sizes.empty()) return false;
        Chain c;
        c.outcome = After(q + 1);
        c.sizes = std::move(sizes);
        // uniform[k]: the sizes from k up to the last (that one left out) are all one.
        const size_t last = c.sizes.size() - 1;
        c.uniform.assign(last + 1, true);
        for (size_t k = last; k-- > 1;) c.uniform[k - 1] = c.sizes[k - 1] == c.sizes[k] && c.uniform[k];
        const uint32_t id = static_cast<uint32_t>(m_chains.size());
        for (size_t k = 0; k < at.size(); ++k) m_seen.emplace(at[k], std::make_pair(id, static_cast<uint32_t>(k)));
        m_chains.push_back(std::move(c));
        return Verdict(before, m_chains.back(), 0);
    }

    // True when `t` holds a terminator that the trailer, or blocks that lead
    // to it, follow.
    bool Terminates(uint64_t t) {
        uint8_t n = 1;
        return m_w.U8(t, n) && n == 0 && After(t + 1) != Outcome::Fails;
    }

private:
    enum class Outcome { Fails, Trailer, Blocks };
    struct Chain {
        Outcome outcome = Outcome::Fails;
        std::vector<uint8_t> sizes;  // up to the terminator
        std::vector<bool> uniform;
    };

    // The verdict on a chain of the sizes `before` that goes on as `c` does
    // from its size `k` on.
    static bool Verdict(const std::vector<uint8_t>& before, const Chain& c, size_t k) {
        if (c.outcome != Outcome::Trailer) return c.outcome == Outcome::Blocks;
        const size_t last = c.sizes.size() - 1;
        const uint8_t first = before.empty() ? c.sizes[k] : before.front();
        for (const uint8_t n : before)
            if (n != first) return false;
        if (!c.uniform[k] || (k < last && c.sizes[k] != first)) return false;
        const size_t all = before.size() + c.sizes.size() - k;
        return all >= 3 || (all == 2 && first >= 254);
    }

    // What follows the terminator, at `q`.
    Outcome After(uint64_t q) {
        uint8_t block[3] = {};
        if (!m_w.Copy(q, block, 1)) return Outcome::Fails;
        if (block[0] == 0x3B) return Outcome::Trailer;
        if (block[0] == 0x21) {
            if (!m_w.Copy(q, block, 3)) return Outcome::Fails;
            const uint8_t label = block[1], size = block[2];
            if (!((label == 0xF9 && size == 4) || (label == 0xFF && size == 11) || (label == 0x01 && size == 12) ||
                  (label == 0xFE && size != 0)))
                return Outcome::Fails;
        } else if (block[0] == 0x2C) {
            uint8_t imageFlags = 0, codeSize = 0;
            if (!m_w.U8(q + 9, imageFlags) || !m_w.U8(q + 10 + ColourTableBytes(imageFlags), codeSize) ||
                codeSize < 2 || codeSize > 12)
                return Outcome::Fails;
        } else {
            return Outcome::Fails;
        }
        uint64_t lost = kNoGap;
        bool broken = false;
        return WalkBlocks(m_w, q, lost, broken, false) ? Outcome::Blocks : Outcome::Fails;
    }

    DeviceWindow& m_w;
    std::vector<Chain> m_chains;
    // The size positions walked: the chain and the size's index in it.
    std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> m_seen;
};

// Past a block or sub-block size lost in the unreadable sector at `at`: the
// sub-blocks went on through the gap, filled to the size `run` of those
// before it (255 bytes where that is not known, as most writers fill them),
// and one of them ends within 256 bytes past it, or, where an image
// descriptor was lost, after a colour table of up to 768 bytes. From each
// place one may have ended, the first from which the sub-blocks lead to the
// trailer is where the picture went on; where the sub-blocks of `run` lead
// past the gap to none, the last of them ended in it, and its terminator
// follows before the place the next would have begun. What leads on through
// a sector where another file begins is not the picture's. kNoGap when
// nothing leads on.
constexpr uint64_t kSubBlocksPast = 256 + 10 + 768 + 1;

uint64_t SubBlocksPast(DeviceWindow& w, uint64_t at, uint8_t run) {
    GapResume g(w, at, 10, kGifCap);
    if (!g.Readable()) return kNoGap;
    const uint64_t readable = g.From();
    SubBlockChains chains(w);
    auto own = [&](uint64_t q) {
        uint64_t end = q, lost = kNoGap;
        bool broken = false;
        return SkipSubBlocks(w, end) && WalkBlocks(w, end, lost, broken, false) && !g.OtherFileIn(readable, end);
    };
    auto leads = [&](uint64_t q) { return chains.Leads(q) && own(q); };
    // The first readable place the sub-blocks reach, first.
    const uint64_t step = run ? run + 1 : 256;
    const uint64_t filled = at + step + (readable > at + step ? (readable - at - 1) / step * step : 0);
    if (run ? chains.Leads(filled, {run, run}) && own(filled) : !w.Unreadable(filled) && leads(filled)) return filled;
    const uint64_t q = g.Find(readable + kSubBlocksPast, [](uint8_t b) { return b != 0; }, leads);
    if (q != GapResume::kNone) return q;
    for (uint64_t t = readable; run && t <= filled; ++t)
        if (chains.Terminates(t) && own(t)) return t;
    return kNoGap;
}

} // namespace

int GetGifLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint8_t flags = 0;
    if (!w.U8(10, flags)) return 2;
    const uint64_t blocks = 13 + ColourTableBytes(flags);
    uint64_t p = blocks;
    bool broken = false;  // a byte that starts no block
    uint64_t lost = kNoGap;  // a block whose sizes lie in an unreadable sector
    // The trailer where the blocks from the start lead: a picture whole on
    // its own.
    uint8_t run = 0;  // the size the sub-blocks before a lost one were filled to
    if (WalkBlocks(w, p, lost, broken, true, &run)) w.EndMarked();
    uint64_t result = p + 1;
    // A picture whose blocks cannot be followed: when the bytes at 1,528 to
    // 1,535 are zero it is taken as a small file followed by empty space, and
    // 1,536 bytes after its colour table are counted.
    static const uint8_t kZeros[8] = {};
    if (broken && w.Matches(1528, kZeros, 8) && blocks + 1536 > result) result = blocks + 1536;
    if (lost != kNoGap) {
        result = std::max(result, w.PastGap(lost, 10));
        // The sub-blocks after the gap may still lead to the trailer.
        uint64_t q = SubBlocksPast(w, lost, run);
        bool ended = false;
        if (q != kNoGap && SkipSubBlocks(w, q)) {
            w.Verified(q);
            lost = kNoGap;
            ended = WalkBlocks(w, q, lost, broken, true);
        }
        if (ended) result = std::max(result, q + 1);
    }
    *length = w.Clamp(result);
    return 2;
}
