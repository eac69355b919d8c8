#include "carver/zip/ZipSearch.h"

#include <algorithm>

#include "carver/DeepFileType.h"
#include "carver/IdentifyFileType.h"
#include "carver/LengthFinders.h"
#include "carver/zip/ZipTail.h"

namespace zipfind {

Stretch StretchAt(DeviceWindow& w, uint64_t pos) {
    const uint64_t first = SectorUp(pos);
    Stretch piece;
    piece.view = w.Ahead(pos, static_cast<uint32_t>(first - pos) + kLookAhead);
    piece.n = piece.view.size();
    const uint64_t end = pos + piece.view.size();
    if (first >= end || w.StopsAt(end) || end - first < kLookAhead) return piece;
    piece.n = static_cast<size_t>(std::min(end, SectorDown(end - kLookAhead) + kScanSector) - pos);
    return piece;
}

SearchResult SearchOn(DeviceWindow& w, uint64_t from, uint64_t limit, const SearchFor& f, DataCrc* crc,
                      SearchState* goesOn) {
    SearchResult found;
    SearchState own;
    SearchState& state = goesOn ? *goesOn : own;
    if (!state.files) state.files.emplace(from, f.zipFrom != kNowhere, f.zipFrom);
    if (!state.runs) state.runs.emplace(f.sameRun ? f.sameRun : kNowhere);
    FileStarts& files = *state.files;
    SameRuns& runs = *state.runs;
    const bool barriers = f.barriers;
    bool placedMet = false;  // an end record that places another archive was passed
    DataCheck check = f.check;
    check.storedCrc = crc;
    // This entry's descriptor, written without its signature, ending right
    // before `at`: found.
    auto descriptorBefore = [&](uint64_t at) {
        if (f.dataAt == kNowhere) return false;
        found.at = DescriptorEndingAt(w, f.dataAt, at, check, &found.crcChecked);
        if (found.at == kNowhere) return false;
        found.kind = SearchResult::Descriptor;
        found.next = at;
        return true;
    };
    const uint64_t most = limit;
    if (f.carry) limit = std::min(most, f.carry->To());
    // Past what it may look at (with the look-ahead of the last sector's
    // identification) nothing is read for it.
    const DeviceWindow::LookLimit lookLimit(w, AddSaturated(most, kLookAhead));
    auto carryOn = [&](uint64_t at, bool central) {
        if (f.carry->ended || at <= f.carry->after || !FollowableRecordAt(w, at, central)) return;
        // (A central header carries the look: another archive's directory
        // is passed over by its end record.)
        if (!central && ZipTail::AnothersPlace(central, at % kScanSector == 0)) {
            f.carry->ended = true;
            return;
        }
        uint64_t carriedTo = AddSaturated(at, f.carry->step);
        StatedSizes sizes;
        uint16_t flags = 0, m = 0, e = 0;
        if (!central && w.U16(at + 6, flags) && LocalHeaderSizes(w, at, sizes) && w.U16(at + 26, m) &&
            w.U16(at + 28, e)) {
            const bool sizesAfter = sizes.packed == kNowhere || ((flags & kFlagDataDescriptor) && sizes.packed == 0);
            carriedTo = sizesAfter ? kNowhere
                                   : AddSaturated(AddSaturated(at + 30 + uint64_t(m) + e, sizes.packed), f.carry->step);
        }
        f.carry->By(at, carriedTo);
        limit = std::max(limit, std::min(carriedTo, most));
    };
    uint64_t pos = from;
    while (pos < limit) {
        w.Step();
        Stretch piece = StretchAt(w, pos);
        // A step at a time: most searches end soon, and the sectors ahead
        // are identified only as far as the search goes.
        piece.n = std::min(piece.n, kSearchStep);
        if (piece.view.empty()) {
            if (!w.Unreadable(pos)) break;
            // A descriptor without its signature right before the sector:
            // the record it would be known by lies in the sector.
            if (descriptorBefore(pos)) return found;
            found.gap = std::min(found.gap, pos);
            runs.Break();
            if (crc) crc->Break();
            const uint64_t gapAt = pos;
            const bool readable = w.ReadableFrom(pos, limit);
            if (f.gaps) f.gaps->push_back({gapAt, readable ? pos : gapAt + kScanSector});
            if (!readable) break;
            continue;
        }
        if (f.otherFiles || f.zipFrom != kNowhere) {
            files.In(pos, piece);
            limit = std::min(limit, f.otherFiles ? files.First() : files.Zip());
        }
        if (f.sameRun) {
            runs.Feed(pos, piece.view.data(), piece.n);
            limit = std::min(limit, runs.First());
        }
        if (pos >= limit) break;
        const uint8_t* p = piece.view.data();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.n, limit - pos));
        size_t fed = 0;  // of the piece, into the CRC
        // A record can begin only where "PK" does and the view holds its
        // whole signature: compressed data has a 'P' every 256 bytes.
        const size_t signable = piece.view.size() >= 4 ? std::min(n, piece.view.size() - 3) : 0;
        size_t i = 0;
        while (i < n) {
            const uint8_t* hit = i < signable ? FindPkPair(p + i, signable - i) : nullptr;
            if (!hit) {
                i = n;
                break;
            }
            i = static_cast<size_t>(hit - p);
            const uint64_t at = pos + i;
            const plm::ByteView sig = piece.view.Sub(i, 4);
            if (sig.empty() || sig.u8(1) != 'K') {
                ++i;
                continue;
            }
            const uint8_t k1 = sig.u8(2), k2 = sig.u8(3);
            // Into the CRC up to the signature's first byte while the bytes
            // are at hand: the checks below may move the window.
            if (crc) {
                crc->Feed(pos + fed, p + fed, i + 1 - fed);
                fed = i + 1;
            }
            if (k1 == 5 && k2 == 6) {
                if (const uint64_t end = EndOfArchiveAt(w, at, &found.directory, f.selfExtractor)) {
                    found.kind = SearchResult::EndRecord;
                    found.next = end;
                    found.at = at;
                    return found;
                }
                const uint64_t placed = !placedMet || f.carry ? PlacedStart(w, at) : kNowhere;
                placedMet = placedMet || placed != kNowhere;
                if (barriers && placed != kNowhere) found.barrier = std::min(found.barrier, at);
                if (placed != kNowhere && f.carry) {
                    f.carry->TakeBack(placed);
                    limit = std::min(most, f.carry->To());
                }
            } else if (f.dataAt != kNowhere && k1 == 7 && k2 == 8) {
                if (const uint64_t next = AfterDescriptorAt(w, at, f.dataAt, check, &found.crcChecked)) {
                    found.kind = SearchResult::Descriptor;
                    found.next = next;
                    found.at = at;
                    return found;
                }
            } else if ((k1 == 3 && k2 == 4) || (k1 == 1 && k2 == 2)) {
                if (f.locals && k1 == 3) KeepLocal(*f.locals, at, piece.view.Sub(i, kLocalHeaderBytes));
                if (descriptorBefore(at)) return found;
                if (f.records && FollowableRecordAt(w, at, k1 == 1)) {
                    found.kind = SearchResult::Record;
                    found.next = at;
                    return found;
                }
                if (f.carry) carryOn(at, k1 == 1);
                if (barriers && found.barrier > at && OtherArchiveHeader(w, at, k1 == 1)) found.barrier = at;
                // (Until another archive's record is met: what lies past it
                // ZipTail takes for no record of this archive's.) As many
                // as are noted at a time: the search stops right after the
                // last, for them to be asked before it goes on.
                if (f.headers && k1 == 3 && found.barrier == kNowhere && FollowableRecordAt(w, at, false)) {
                    f.headers->push_back(at);
                    if (f.headers->size() >= kHeadersNoted) {
                        found.stop = at + 1;
                        return found;
                    }
                }
            }
            ++i;
            // The reads above may have moved the window: go on from here.
            if (w.From(at + 1).data() != p + i) break;
        }
        if (crc && i > fed) crc->Feed(pos + fed, p + fed, i - fed);
        pos += i;
    }
    found.stop = pos;
    return found;
}

bool OtherArchiveHeader(DeviceWindow& w, uint64_t at, bool central) {
    return ZipTail::AnothersPlace(central, at % kScanSector == 0) && FollowableRecordAt(w, at, central);
}

// file, an archive of the ZIP family too; kNowhere when there is none.
uint64_t FileStartIn(DeviceWindow& w, uint64_t from, uint64_t to) {
    // No sector starts there: nothing to read.
    if (std::max(kScanSector, SectorUp(from)) >= to) return kNowhere;
    // What the sectors there are told by, and nothing past it.
    const DeviceWindow::LookLimit lookLimit(w, AddSaturated(to, kLookAhead));
    FileStarts files(from, true, from);
    for (uint64_t pos = from; pos < to;) {
        w.Step();
        Stretch piece = StretchAt(w, pos);
        piece.n = std::min(piece.n, kSearchStep);
        if (piece.view.empty()) {
            if (!w.Unreadable(pos) || !w.ReadableFrom(pos, to)) break;
            continue;
        }
        files.In(pos, piece);
        if (files.First() < to) return files.First();
        pos += piece.n;
    }
    return kNowhere;
}

} // namespace zipfind
