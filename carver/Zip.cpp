// ZIP archives and the formats built on them: Java archives ("META-INF" as
// the first entry) and Office Open XML documents ("[Content_Types].xml" as
// the first entry).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "carver/DeepFileType.h"
#include "carver/DeviceWindow.h"
#include "carver/IdentifyFileType.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"
#include "carver/zip/ZipLaterCheck.h"
#include "carver/zip/ZipPending.h"
#include "carver/zip/ZipRecords.h"
#include "carver/zip/ZipWalk.h"
#include "common/CompareNoCase.h"
#include "common/Globals.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

using zipfind::kCentralHeaderBytes;
using zipfind::kLocalHeaderBytes;
// How far into the archive the part names of an Office document are looked
// for: the first entries ([Content_Types].xml, the relationships) are small.
constexpr uint32_t kSniffBytes = 16384;

struct PartFolder {
    const char* prefix;
    size_t length;
    DeepFileType type;
};
const PartFolder kPartFolders[] = {{"word/", 5, kDeepDocx}, {"xl/", 3, kDeepXlsx}, {"ppt/", 4, kDeepPptx}};

DeepFileType TypeOfPartName(const plm::ByteView& b, uint64_t nameAt, uint16_t nameLength) {
    if (!b.Has(nameAt, nameLength)) return kDeepNone;
    const char* name = reinterpret_cast<const char*>(b.data() + nameAt);
    for (const PartFolder& f : kPartFolders)
        if (nameLength >= f.length && CompareNoCaseN(name, f.prefix, f.length)) return f.type;
    return kDeepNone;
}

// The first entry, local or central, whose name lies in the main part's
// folder of a word-processing, spreadsheet or presentation document. The
// entries are found by their signatures rather than walked by their sizes:
// writers that put the sizes after the data leave them zero in the local
// header.
DeepFileType TypeFromPartNames(const plm::ByteView& b) {
    const size_t end = b.size() < kSniffBytes ? b.size() : kSniffBytes;
    const uint8_t* p = b.data();
    for (size_t at = 0; at + 4 <= end;) {
        const uint8_t* hit = FindByte(p + at, end - at, 'P');
        if (!hit) break;
        at = static_cast<size_t>(hit - p);
        if (at + 4 > end) break;
        DeepFileType t = kDeepNone;
        if (p[at + 1] == 'K' && p[at + 2] == 3 && p[at + 3] == 4)
            t = TypeOfPartName(b, at + kLocalHeaderBytes, b.u16(at + 26));
        else if (p[at + 1] == 'K' && p[at + 2] == 1 && p[at + 3] == 2)
            t = TypeOfPartName(b, at + kCentralHeaderBytes, b.u16(at + 28));
        if (t != kDeepNone) return t;
        ++at;
    }
    return kDeepNone;
}

// An Office Open XML document, told by the first byte of the first entry's
// compressed data where that byte is one of the three that the document
// writers produce, else by its part names. kDeepNone when neither decides.
DeepFileType OfficeDocumentType(const plm::ByteView& b) {
    // The first entry's data follows its name (the low byte of the name
    // length is enough for this name) and its extra field.
    const uint64_t dataAt = kLocalHeaderBytes + b.u8(26) + b.u16(28);
    if (b.Has(dataAt, 1)) {
        switch (b.u8(dataAt)) {
        case 0xB4: return kDeepDocx;
        case 0xAC: return kDeepXlsx;
        case 0xC4: return kDeepPptx;
        default: break;
        }
    }
    return TypeFromPartNames(b);
}

plm::DeviceReadRules SniffRules() {
    plm::DeviceReadRules rules;
    rules.passes = plm::ReadPasses::WholeThenRest;
    rules.unread = plm::UnreadSectors::EndRead;
    return rules;
}

SignatureResult TestZip(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    if (!BytesAre(b, 0, "PK\x03\x04")) return kNoMatch;
    char name[20] = {};
    b.Copy(kLocalHeaderBytes, name, 19);
    if (CompareNoCaseN(name, "[Content_Types].xml", 18)) {
        if (DeepFileType t = OfficeDocumentType(b)) return Matched(t);
        // The scan had only the end of its block in memory: look at the
        // start of the archive on the device.
        if (b.size() < kSniffBytes) {
            if (auto device = plm::Device::Open(s.devicePath, plm::DeviceAccess::Read)) {
                // As far as the device reads from there (an unreadable
                // sector ends what is looked at).
                std::vector<uint8_t> head(kSniffBytes);
                const uint32_t got = static_cast<uint32_t>(
                    plm::ReadDeviceRange(*device, s.sectorOffset, head.data(), kSniffBytes, SniffRules()).bytes);
                if (got > b.size())
                    if (DeepFileType t = OfficeDocumentType(plm::ByteView(head.data(), got))) return Matched(t);
            }
        }
        // A package of some other kind is still a ZIP archive.
        return Matched(kDeepZip);
    }
    if (CompareNoCaseN(name, "META-INF", 8)) return Matched(kDeepJar);
    return Matched(kDeepZip);
}

} // namespace

constinit const SignatureTest kZipSignature{"zip", 0, 1, {'P'}, TestZip};

// ---- Length ------------------------------------------------------------------
// The archive is walked record by record from its first local header, each
// record stepped over by the sizes it holds, up to the end of the central
// directory. An entry whose sizes follow its data (in a data descriptor) is
// proven by that descriptor: it must stand right where the data ends, its
// compressed size being the data's length (for a stored entry its
// uncompressed size too, and its CRC-32 that of the data; for a deflated
// entry that was decoded, the decoded length and CRC-32). A proof stands
// over every guess: whatever the data holds (pictures, sound, programs whose
// bytes pass another type's test at a sector start), a proven entry is the
// archive's.
// A stored entry (or one that cannot be decoded: encrypted, or another
// method) can prove its end only by its descriptor, which is looked for up to
// the cap (in a deep scan, past a short read-ahead, by the scan as it reads
// on: PendingEnd). A deflated entry's descriptor is looked for first without decoding,
// as far as the guesses below allow: decoding costs far more than looking, and
// almost every entry is found so. Where it is not, the entry is decoded and its
// descriptor must stand where its stream ends.
// Guesses cut only what is unproven. Where an entry's end is not proven (its
// stream breaks, or ends with no descriptor after it, or nothing is found),
// the archive's proven part ends at the earliest of where the stream stopped,
// the start of a run of free space it ran into (zeros, or the 0xFF of erased
// flash: see DecodeStream), and the first sector where the deep scan would
// start a file (inside compressed data an archive of the ZIP family too:
// nothing of this archive starts there). The next proving record (this
// entry's descriptor, a record the walk can follow, the end record) is then
// looked for a little further, short of another file: one damaged byte does
// not end a whole archive. A record followed so is the archive's when it
// stands right where the entry's data is known to end, or once its own
// directory names it (ZipWalk). Nothing past the last proven record is
// verified, so the deep scan examines the sectors after it. A deflated entry
// whose size its header states is decoded only when no record follows that
// size: cut, it ends where its stream does.
// Every decision depends on the bytes alone, never on where the archive lies
// in the scan's blocks or the reader's windows: a sector's identification
// sees a fixed look-ahead, and the decoder takes its input in pieces that end
// on the archive's sector boundaries.
// An unreadable sector costs the archive what its own structure reaches: a
// record header or a descriptor that lies in one, or a stream that runs into
// one, takes it in when what follows is not found after it (the writer then
// counts the archive not whole); so does a stored entry's data that runs
// right up to one, its end not found after it (a stored entry shows no end
// of its own), unless free space or another archive's end record stands
// between. Any other search that finds nothing takes in no gap that it met.
int GetZipLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    using namespace zipfind;
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    ZipWalk walk;
    // In a deep scan, a search for a stored entry's end reads only so far
    // ahead of the scan, which then hands it the bytes it reads; a look for
    // a deflated entry's descriptor, only so far ahead of where the scan has
    // read, and goes on as the scan reads on.
    if (w.MayDefer()) {
        walk.AheadOfProven(kAheadOfScan);
        walk.ReadTo(w.ScanHolds() + kAheadOfScan);
    }
    if (walk.Run(w)) {
        *length = w.Clamp(walk.Length());
    } else {
        const uint64_t guess = walk.Unfound(w);
        *length = w.Clamp(guess);
        w.Defer(std::make_unique<ZipPending>(walk, *length));
    }
    w.Verified(walk.Verified());
    if (walk.EndMarked()) w.EndMarked();
    w.Unchecked(walk.Unchecked());
    w.DataChecked();
    if (std::vector<LaterEntry> later = walk.Later(); !later.empty())
        w.CheckLater(std::make_shared<ZipLaterCheck>(std::move(later)));
    return 2;
}
