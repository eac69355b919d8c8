#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/zip/ZipLaterCheck.h"
#include "carver/zip/ZipRecords.h"
#include "carver/zip/ZipStream.h"
#include "carver/zip/ZipWalk.h"

namespace zipfind {

// An archive whose walk waits for the deep scan to meet the record that ends
// a stored entry.
class ZipPending : public PendingEnd {
public:
    ZipPending(const ZipWalk& walk, uint64_t guess)
        : m_walk(walk), m_guess(ClampLength(guess)), m_guessFor(walk.WaitsAt()) {}

    uint64_t WaitsFor() const override { return m_walk.WaitsAt(); }
    uint64_t LookedTo() const override { return m_walk.SearchedTo(); }
    uint64_t Cap() const override { return kZipCap; }

    bool LookAt(plm::Device& device, uint64_t fileStart, uint64_t at) override {
        if (at < m_walk.SearchedTo() || m_walk.WaitsAhead() != kNowhere) return false;
        DeviceWindow w(device, fileStart);
        if (!w.Allocated()) return false;
        m_walk.JumpTo(at);
        m_walk.Reach(at + 1);
        m_walk.ReadTo(AddSaturated(at, kAheadOfScan));
        return Ran(w);
    }
    // The walk that stopped reading ahead of the scan goes on once the scan
    // has read to half the read-ahead before where it stopped.
    uint64_t GoesOnAt() const override {
        const uint64_t at = m_walk.WaitsAhead();
        return at == kNowhere ? at : at - std::min(at, kAheadOfScan / 2);
    }
    bool GoOn(plm::Device& device, uint64_t fileStart, uint64_t scanned) override {
        if (m_walk.WaitsAhead() == kNowhere) return false;
        DeviceWindow w(device, fileStart);
        if (!w.Allocated()) return false;
        m_walk.ReadTo(AddSaturated(scanned, kAheadOfScan));
        return Ran(w);
    }
    bool ChecksBytes() const override { return m_walk.ChecksBytes(); }
    bool WantsHeader(bool central, bool sectorStart) const override { return m_walk.WantsHeader(central, sectorStart); }
    void PassedHeader(uint64_t at, plm::ByteView fixed) override { m_walk.PassedLocal(at, fixed); }
    void WholeFile(plm::Device& device, uint64_t fileStart, uint64_t at, uint64_t end) override {
        if (!m_walk.WantsWholeFiles()) return;
        DeviceWindow w(device, fileStart);
        if (!w.Allocated()) return;
        const bool decides = m_walk.WholeFile(at, end, [&] {
            // A tar keeps each member's data on a 512-byte block after its
            // header, which bears "ustar" at 257.
            static const uint8_t kTar[5] = {'u', 's', 't', 'a', 'r'};
            return at >= 512 && w.Matches(at - 512 + 257, kTar, sizeof kTar);
        });
        // What the archive measures should its end never be found (a cancel)
        // now ends there.
        if (decides) m_guess = w.Clamp(m_walk.Unfound(w));
    }
    void Feed(uint64_t at, const uint8_t* bytes, uint64_t n, uint32_t crc) override { m_walk.Feed(at, bytes, n, crc); }
    void SearchOn(plm::Device& device, uint64_t fileStart) override {
        DeviceWindow w(device, fileStart);
        if (!w.Allocated()) return;
        m_walk.Reach(kZipCap);
        m_walk.ReadTo(kZipCap);
        if (!m_walk.Run(w)) m_walk.GiveUp(w);
        m_guess = w.Clamp(m_walk.Length());
    }
    void GiveUp(plm::Device& device, uint64_t fileStart) override {
        DeviceWindow w(device, fileStart);
        if (!w.Allocated()) return;
        m_walk.GiveUp(w);
        m_guess = w.Clamp(m_walk.Length());
    }
    uint32_t Length() const override { return m_guess; }
    uint64_t Verified() const override { return m_walk.Verified(); }
    std::vector<ByteSpan> Unchecked() const override { return m_walk.Unchecked(); }
    std::shared_ptr<LaterCheck> Later() const override {
        std::vector<LaterEntry> later = m_walk.Later();
        return later.empty() ? nullptr : std::make_shared<ZipLaterCheck>(std::move(later));
    }
    std::shared_ptr<LaterCheck> NewLater(bool ended) override {
        const uint64_t settled = ended ? kNowhere : m_walk.Settled();
        std::vector<LaterEntry> fresh;
        for (const LaterEntry& e : m_walk.Later())
            if (e.dataAt >= m_handedTo && e.dataAt + e.bytes <= settled) fresh.push_back(e);
        if (fresh.empty()) return nullptr;
        m_handedTo = fresh.back().dataAt + fresh.back().bytes;
        return std::make_shared<ZipLaterCheck>(std::move(fresh));
    }

private:
    // The walk went on: true once it ended.
    bool Ran(DeviceWindow& w) {
        if (!m_walk.Run(w)) {
            if (m_walk.WaitsAt() != m_guessFor) {
                m_guessFor = m_walk.WaitsAt();
                m_guess = w.Clamp(m_walk.Unfound(w));
            }
            return false;
        }
        m_guess = w.Clamp(m_walk.Length());
        return true;
    }

    ZipWalk m_walk;
    uint32_t m_guess;
    uint64_t m_guessFor;
    uint64_t m_handedTo = 0;  // the stretches before this were handed out
};

} // namespace zipfind
