#include "carver/GapResume.h"

#include <algorithm>
#include <utility>

#include "carver/DeepFileType.h"
#include "carver/DeviceWindow.h"
#include "carver/IdentifyFileType.h"
#include "carver/LengthFinders.h"
#include "common/Globals.h"

namespace {

// The bytes a sector's identification sees: a fixed look, so that what is
// found does not depend on where the reads happen to end.
constexpr uint32_t kIdentifyLook = 4096;

} // namespace

GapResume::GapResume(DeviceWindow& w, uint64_t lost, uint32_t bytes, uint64_t limit, OwnRecord own)
    : m_w(w), m_own(std::move(own)) {
    // The first byte of the record that does not read lies in the gap.
    uint64_t pos = lost;
    while (pos < lost + bytes && !w.Unreadable(pos)) ++pos;
    if (pos == lost + bytes) return;
    if (w.ReadableFrom(pos, limit)) m_from = pos;
}

bool GapResume::OtherFileAt(DeviceWindow& w, uint64_t pos, const OwnRecord& own) {
    if (w.DeviceOffset(pos) % kSectorBytes != 0) return false;
    plm::ByteView v = w.Ahead(pos, kIdentifyLook);
    v = v.Sub(0, std::min<uint64_t>(v.size(), kIdentifyLook));
    int type = kDeepNone;
    IdentifyFileType(v, &type, nullptr, 0);
    if (type == kDeepNone || type >= kDeepNtfsRecord) return false;  // file-system records are no files
    if (own && own(v, type)) return false;
    if (type == kDeepMp3 && v.u8(0) == 0xFF && !MpegFramesFollow(v)) return false;
    return true;
}

bool GapResume::OtherFileIn(uint64_t from, uint64_t to) {
    const uint64_t first = from + (kSectorBytes - m_w.DeviceOffset(from) % kSectorBytes) % kSectorBytes;
    for (uint64_t s = first; s <= to; s += kSectorBytes) {
        m_w.Step();
        if (m_w.Stopped()) return true;
        if (OtherFileAt(m_w, s, m_own)) return true;
    }
    return false;
}

uint64_t GapResume::Find(uint64_t reach, const std::function<bool(uint8_t)>& pick,
                         const std::function<bool(uint64_t)>& confirm, uint64_t from) {
    uint64_t pos = from == kNone ? m_from : from;
    if (pos == kNone) return kNone;
    // The next sector start not looked at yet.
    uint64_t sector = pos + (kSectorBytes - m_w.DeviceOffset(pos) % kSectorBytes) % kSectorBytes;
    while (pos < reach) {
        m_w.Step();
        if (m_w.Stopped()) return kNone;
        if (pos == sector) {
            if (OtherFileAt(m_w, pos, m_own)) return kNone;
            sector += kSectorBytes;
        }
        const plm::ByteView v = m_w.Ahead(pos, kSectorBytes);
        if (v.empty()) return kNone;  // an unreadable sector or the device's end: the look ends
        const uint64_t n = std::min<uint64_t>({v.size(), reach - pos, sector - pos});
        uint64_t k = 0;
        while (k < n && !pick(v.data()[k])) ++k;
        if (k == n) {
            pos += n;
            continue;
        }
        if (confirm(pos + k)) return pos + k;
        pos += k + 1;
    }
    return kNone;
}
