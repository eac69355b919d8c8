#include "carver/IdentifyFileType.h"

#include <array>

#include "carver/Signatures.h"

namespace {

// The tests in the order in which they are tried; the first that matches
// decides. The order matters where signatures overlap (an MP4 brand at 4 is
// tried before the icon and cursor tests that look at the same sector's
// first bytes; an EMF header before a 3GPP brand).
constexpr const SignatureTest* kIdentificationOrder[] = {
    &kCompoundFileSignature,     //  1 D0 CF 11 E0 A1 B1 1A E1
    &kFlvSignature,              //  2 "FLV" 01
    &kAniSignature,              //  3 "RIFF" .. "ACO"
    &kMp4Signature,              //  4 4: "ftypMSNV"
    &kZipSignature,              //  5 "PK" 03 04
    &kRarSignature,              //  6 "Rar!" 1A 07 00
    &kCabSignature,              //  7 "MSCF"
    &k3dsSignature,              //  8 "MM"
    &kCdrSignature,              //  9 "RIFF" .. "CDR"
    &kJpegSignature,             // 10 FF D8
    &kGifSignature,              // 11 "GIF87a", "GIF89a"
    &kWmfSignature,              // 12 D7 CD C6 9A 00 00
    &kEmfSignature,              // 13 01 00 00 00, 40: " EMF"
    &kPngSignature,              // 14 89 "PNG"
    &kBmpSignature,              // 15 "BM"
    &kCurSignature,              // 16 00 00 02 00
    &kIcoSignature,              // 17 00 00 01 00
    &kAsfSignature,              // 18 ASF header object
    &kMp3Signature,              // 19 FF FB, FF FA, "ID3"
    &kMovSignature,              // 20 00 00 01 B8 "skip"
    &kMidiSignature,             // 21 "MThd"
    &kWavSignature,              // 22 "RIFF" .. "WAV"
    &kAviSignature,              // 23 "RIFF" .. "AVI"
    &kPstSignature,              // 24 "!BDN"
    &kHtmlSignature,             // 25 "<!DOCTYPE HTML "
    &k3gp4Signature,             // 26 4: "ftyp3gp4"
    &kHlpSignature,              // 27 3F 5F 03 00
    &kChmSignature,              // 28 "ITSF" 03
    &kSwfSignature,              // 29 "FWS", "CWS"
    &kTiffSignature,             // 30 "II*"
    &kMayaSignature,             // 31 "FOR" .. "MayaFOR"
    &kNtfsRecordSignature,       // 32 "FILE0", "FILE*"
    &kFatDirectorySignature,     // 33 ".", ".."
    &kFatDeletedEntrySignature,  // 34 E5
    &kNtfsIndexSignature,        // 35 "INDX"
};
constexpr int kTestCount = static_cast<int>(std::size(kIdentificationOrder));
static_assert(kTestCount < 256);

// Every carved type's test stands once in the order: a type whose test is
// missing is never found, and a test listed twice would be tried twice.
consteval int TimesInOrder(const SignatureTest* test) {
    int n = 0;
    for (const SignatureTest* t : kIdentificationOrder) n += t == test ? 1 : 0;
    return n;
}
#define PALIMOR_DEEP_TYPE_IN_ORDER(Name, code, ext, fileExt, slot, group, tree, page, signature, ...) \
    static_assert(TimesInOrder(&signature) == 1,                                                 \
                  "the test of kDeep" #Name " must stand once in the identification order");
PALIMOR_DEEP_TYPES(PALIMOR_DEEP_TYPE_IN_ORDER)
#undef PALIMOR_DEEP_TYPE_IN_ORDER

// For each value of a sector's first byte, the tests that can match it in
// their order: those keyed on that first byte and those keyed on byte 4. A
// sector whose first byte and byte 4 select no test is rejected with two
// table reads, which is what almost every sector of a disk gets.
struct Dispatch {
    std::array<bool, 256> anyTest0{};
    std::array<bool, 256> anyTest4{};
    std::array<std::array<uint8_t, kTestCount>, 256> tests{};
    std::array<uint8_t, 256> count{};

    Dispatch() {
        for (int i = 0; i < kTestCount; ++i) {
            const SignatureTest& t = *kIdentificationOrder[i];
            for (int k = 0; k < t.keyCount; ++k) (t.keyOffset == 0 ? anyTest0 : anyTest4)[t.keys[k]] = true;
            for (int b = 0; b < 256; ++b)
                if (t.keyOffset != 0 || Keyed(t, static_cast<uint8_t>(b))) tests[b][count[b]++] = static_cast<uint8_t>(i);
        }
    }

    static bool Keyed(const SignatureTest& t, uint8_t value) {
        for (int k = 0; k < t.keyCount; ++k)
            if (t.keys[k] == value) return true;
        return false;
    }
};

const Dispatch& Tables() {
    static const Dispatch tables;
    return tables;
}

} // namespace

int IdentifyFileType(plm::ByteView bytes, int* type, const char* devicePath, uint64_t sectorOffset) {
    static const Dispatch& d = Tables();
    if (bytes.size() < 8) {
        *type = kDeepNone;
        return 2;
    }
    const uint8_t* p = bytes.data();
    const uint8_t b0 = p[0], b4 = p[4];
    if (!d.anyTest0[b0] && !d.anyTest4[b4]) {
        *type = kDeepNone;
        return 2;
    }
    const SectorBytes sector{bytes, devicePath, sectorOffset};
    const auto& list = d.tests[b0];
    for (int n = 0; n < d.count[b0]; ++n) {
        const SignatureTest& t = *kIdentificationOrder[list[n]];
        if (t.keyOffset == 4 && !Dispatch::Keyed(t, b4)) continue;
        const SignatureResult r = t.run(sector);
        if (r.verdict == SignatureVerdict::Match) {
            *type = r.type;
            return 2;
        }
        if (r.verdict == SignatureVerdict::Claimed) return 2;
    }
    *type = kDeepNone;
    return 2;
}

int IdentifyFileTypeInOrder(plm::ByteView bytes, int* type, const char* devicePath, uint64_t sectorOffset) {
    const SectorBytes sector{bytes, devicePath, sectorOffset};
    for (const SignatureTest* t : kIdentificationOrder) {
        const SignatureResult r = t->run(sector);
        if (r.verdict == SignatureVerdict::Match) {
            *type = r.type;
            return 2;
        }
        if (r.verdict == SignatureVerdict::Claimed) return 2;
    }
    *type = kDeepNone;
    return 2;
}

int IdentificationTestCount() { return kTestCount; }

const char* IdentificationTestName(int index) {
    return index >= 0 && index < kTestCount ? kIdentificationOrder[index]->name : nullptr;
}
