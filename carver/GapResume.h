// Where a walk that lost one of its records in an unreadable sector takes
// the file up again. The record that lay there said where the next one
// begins; without it the next is looked for past the run of unreadable
// sectors: the first place where a record of the file's own stands, as the
// records after it confirm, no further than the record lost could have
// reached. What follows a file is never taken for its records: a sector on
// the way where another file begins (any signature the deep scan knows)
// ends the look, and nothing is found.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/ByteView.h"

class DeviceWindow;

class GapResume {
public:
    static constexpr uint64_t kNone = ~uint64_t(0);
    // True for a sector start whose bytes the identification names as the
    // file's own type but that the finder takes for a record of the file
    // rather than for another file (an MPEG frame in a song).
    using OwnRecord = std::function<bool(plm::ByteView sector, int type)>;

    // The `bytes` at `lost` did not read: the gap is the run of unreadable
    // sectors among them and those right after it, looked past up to `limit`.
    GapResume(DeviceWindow& w, uint64_t lost, uint32_t bytes, uint64_t limit, OwnRecord own = nullptr);

    // False when nothing reads after the gap before the limit or the
    // device's end.
    bool Readable() const { return m_from != kNone; }
    // The first byte that reads after the gap (kNone when none does).
    uint64_t From() const { return m_from; }

    // The first position from `from` (From() when kNone) on, before `reach`,
    // whose byte `pick` accepts and where `confirm` holds (it may read
    // anywhere: the window moves). kNone when there is none before a sector
    // start where another file begins, an unreadable stretch, or `reach`.
    uint64_t Find(uint64_t reach, const std::function<bool(uint8_t)>& pick,
                  const std::function<bool(uint64_t)>& confirm, uint64_t from = kNone);

    // True when another file begins at a sector start in [from, to].
    bool OtherFileIn(uint64_t from, uint64_t to);
    // True when `pos` starts a sector of the device where another file
    // begins. An MPEG frame sync counts only where a second frame of the
    // same stream follows it (two bytes any data holds now and then).
    static bool OtherFileAt(DeviceWindow& w, uint64_t pos, const OwnRecord& own);

private:
    DeviceWindow& m_w;
    OwnRecord m_own;
    uint64_t m_from = kNone;
};
