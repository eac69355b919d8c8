// ZIP archives and the formats built on them (jar, docx, xlsx, pptx).
#include <algorithm>
#include <cstring>

#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using ZipFinder = FinderTest;

tb::ZipEntry Entry(const std::string& name, size_t bytes, uint32_t seed = 1) {
    tb::ZipEntry e;
    e.name = name;
    e.data = tb::Filler(bytes, seed);
    return e;
}

// The archive as a self-extractor holds it: its directory counts the offsets
// from the start of a program of `program` bytes before the first record.
void AsSelfExtractor(Bytes& file, uint32_t program) {
    const plm::ByteView v(file.data(), file.size());
    const size_t end = file.size() - 22, directory = v.u32(end + 16);
    for (size_t q = directory; q < end; q += 46 + v.u16(q + 28) + v.u16(q + 30) + v.u16(q + 32))
        tb::PutU32(file, q + 42, v.u32(q + 42) + program);
    tb::PutU32(file, end + 16, uint32_t(directory) + program);
}

// One stored entry of 1,000 bytes with a 5-character name, its central
// directory entry and an end record without comment: 30 + 5 + 1,000 + 46 +
// 5 + 22 bytes.
TEST_F(ZipFinder, OneStoredEntry) {
    tb::ZipSpec spec;
    spec.entries = {Entry("a.txt", 1000)};
    const Bytes file = tb::Zip(spec);
    ASSERT_EQ(file.size(), 1108u);
    EXPECT_EQ(MeasureFile(GetZipLength, file), 1108u);
}

TEST_F(ZipFinder, ArchivesOfSeveralKindsAreMeasuredWhole) {
    struct Case {
        const char* what;
        tb::ZipSpec spec;
    };
    std::vector<Case> cases;
    {
        tb::ZipSpec s;
        s.entries = {Entry("[Content_Types].xml", 700), Entry("word/document.xml", 30000, 2),
                     Entry("docProps/app.xml", 0)};
        s.comment = "a comment at the end";
        cases.push_back({"entries, an empty one and a comment", s});
    }
    {
        tb::ZipSpec s;
        s.entries = {Entry("META-INF/MANIFEST.MF", 60), Entry("a/B.class", 5000, 3)};
        for (auto& e : s.entries) e.descriptor = true;  // sizes after the data only
        cases.push_back({"sizes in data descriptors", s});
    }
    {
        tb::ZipSpec s;
        s.entries = {Entry("x.bin", 9000), Entry("y.bin", 100, 4)};
        s.entries[0].descriptor = true;
        s.entries[0].descriptorSignature = false;
        cases.push_back({"a descriptor without its signature", s});
    }
    {
        tb::ZipSpec s;
        s.entries = {Entry("x.bin", 9000), Entry("y.bin", 100, 4)};
        for (auto& e : s.entries) {
            e.descriptor = true;
            e.sizesInHeader = true;
        }
        cases.push_back({"sizes both in the header and in a descriptor", s});
    }
    {
        tb::ZipSpec s;
        s.entries = {Entry("app.apk", 4000)};
        s.beforeCentral = tb::Filler(3000, 9);  // a signing block before the central directory
        cases.push_back({"bytes between the entries and the central directory", s});
    }
    {
        tb::ZipSpec s;
        s.entries = {Entry("big.bin", 20000), Entry("small.bin", 10, 5)};
        s.zip64End = true;
        cases.push_back({"ZIP64 end records", s});
    }
    {
        // A stored archive inside: its own end record must not end ours.
        tb::ZipSpec inner;
        inner.entries = {Entry("inner.txt", 300, 6)};
        tb::ZipSpec s;
        s.entries = {Entry("inner.zip", 0), Entry("after.txt", 2000, 7)};
        s.entries[0].data = tb::Zip(inner);
        s.entries[0].descriptor = true;
        cases.push_back({"a stored archive inside, sizes after the data", s});
    }
    for (const Case& c : cases) {
        const Bytes file = tb::Zip(c.spec);
        EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << c.what;
    }
    // A self-extractor's directory counts its offsets from the program
    // before the first record: it places its archive earlier, and is this
    // archive's own.
    tb::ZipSpec sfx;
    sfx.entries = {Entry("setup.ini", 400), Entry("data.bin", 7000, 8)};
    Bytes file = tb::Zip(sfx);
    AsSelfExtractor(file, 73728);
    EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << "a self-extractor";
}

// An end record whose fields after its signature were overwritten names no
// directory: its comment length is another file's bytes, and the archive
// ends with the record's fixed fields.
TEST_F(ZipFinder, AnOverwrittenEndRecordsCommentLengthIsNoLength) {
    tb::ZipSpec s;
    s.entries = {Entry("a.txt", 3000, 1), Entry("b.txt", 2000, 2)};
    Bytes file = tb::Zip(s);
    const uint64_t record = file.size() - 22;
    std::fill(file.begin() + long(record) + 8, file.end(), uint8_t(0xA5));
    tb::Append(file, tb::Filler(70000, 5));
    EXPECT_EQ(MeasureFile(GetZipLength, file), record + 22);
}

// Archives written by the distribution's zip and jar tools.
TEST_F(ZipFinder, SamplesOfOrdinaryWriters) {
    for (const char* name : {"plain.zip", "streamed.zip", "archive.jar"}) {
        const Bytes file = Sample(name);
        EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << name;
    }
}

// Every record is read whole, also when it straddles the end of a 409,600-byte
// window: the second entry's header and the central directory are moved
// across the window's end byte by byte.
TEST_F(ZipFinder, RecordsStraddlingTheWindowEnd) {
    for (uint64_t k = 1; k <= 50; ++k) {
        tb::ZipSpec spec;
        spec.entries = {Entry("a.bin", kWindow - k - 35), Entry("b.bin", 0, 2)};
        const Bytes file = tb::Zip(spec);
        EXPECT_EQ(MeasureFile(GetZipLength, file, 4096, 4096), file.size()) << "second header at window end - " << k;
        spec.entries = {Entry("a.bin", kWindow - k - 35)};
        const Bytes single = tb::Zip(spec);
        EXPECT_EQ(MeasureFile(GetZipLength, single, 4096, 4096), single.size())
            << "central header at window end - " << k;
    }
}

// An Android package's signing block before the central directory, however
// large, is stepped over by its size.
TEST_F(ZipFinder, PackageSigningBlockIsSteppedOver) {
    for (const size_t value : {size_t(2000), size_t(200000)}) {
        Bytes block(8, 0);
        Bytes pair(8 + 4, 0);
        tb::PutU32(pair, 0, uint32_t(4 + value));
        tb::PutU32(pair, 8, 0x7109871A);
        tb::Append(pair, tb::Filler(value, 4));
        tb::Append(block, pair);
        const uint64_t size = pair.size() + 8 + 16;
        tb::PutU32(block, 0, uint32_t(size));
        Bytes tail(8, 0);
        tb::PutU32(tail, 0, uint32_t(size));
        tb::Append(tail, {'A', 'P', 'K', ' ', 'S', 'i', 'g', ' ', 'B', 'l', 'o', 'c', 'k', ' ', '4', '2'});
        tb::Append(block, tail);
        tb::ZipSpec spec;
        spec.entries = {Entry("classes.dex", 7000)};
        spec.beforeCentral = block;
        const Bytes file = tb::Zip(spec);
        EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << value;
    }
}

// Where the second local header's name ends.
uint64_t SecondEntryData(const Bytes& zip) {
    static const uint8_t kLocal[] = {'P', 'K', 3, 4};
    const auto second = std::search(zip.begin() + 4, zip.end(), kLocal, kLocal + 4);
    const size_t at = size_t(second - zip.begin());
    const plm::ByteView v(zip.data(), zip.size());
    return at + 30 + v.u16(at + 26) + v.u16(at + 28);
}

// The archive runs past the device's end: the length stops there.
TEST_F(ZipFinder, TruncatedByTheDeviceEnd) {
    tb::ZipSpec spec;
    spec.entries = {Entry("a.bin", 300000), Entry("b.bin", 300000, 2)};
    const Bytes file = tb::Zip(spec);
    const uint64_t at = 8192, kept = 500 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetZipLength, at), kept);
    // The same with the sizes after the data: the first entry is stepped over
    // by its data descriptor, the second, cut off, has no descriptor to find,
    // and there is no end record: the archive ends after the second entry's
    // header, the last structure walked.
    for (auto& e : spec.entries) e.descriptor = true;
    const Bytes streamed = tb::Zip(spec);
    Image(at + kept, {{at, Bytes(streamed.begin(), streamed.begin() + kept)}});
    EXPECT_EQ(Measure(GetZipLength, at), SecondEntryData(streamed));
}

// A compressed size near 2^32, or a ZIP64 one near 2^64, takes the walk
// past the device's end; the length is the device's end, not a wrapped sum.
// Where the archive's directory survives, it names the header and states
// the size.
TEST_F(ZipFinder, SizeNear4GiB) {
    for (const bool zip64 : {false, true}) {
        tb::ZipSpec spec;
        spec.entries = {Entry("a.bin", 100)};
        spec.entries[0].zip64 = zip64;
        Bytes file = tb::Zip(spec);
        if (zip64) tb::PutU64(file, 30 + 5 + 12, ~uint64_t(0) - 20);  // the compressed size in the extra field
        else tb::PutU32(file, 18, 0xFFFFFFF0);
        const size_t directory = plm::ByteView(file.data(), file.size()).u32(file.size() - 22 + 16);
        const uint64_t at = 8192;
        Image(2 << 20, {{at, Bytes(file.begin(), file.begin() + directory)}});
        EXPECT_EQ(Measure(GetZipLength, at), (2u << 20) - at) << (zip64 ? "ZIP64" : "32-bit");
        Image(2 << 20, {{at, file}});
        EXPECT_EQ(Measure(GetZipLength, at), file.size()) << (zip64 ? "ZIP64" : "32-bit") << ", directory kept";
    }
}

// Records that the walk steps over by their own sizes: a digital signature
// and archive extra data.
TEST_F(ZipFinder, OtherRecordsAreSteppedOver) {
    tb::ZipSpec spec;
    spec.entries = {Entry("a.bin", 500)};
    Bytes file = tb::Zip(spec);
    // Insert a digital signature record (6 + 10 bytes) before the end record.
    const size_t end = file.size() - 22;
    Bytes sig = {'P', 'K', 5, 5, 10, 0};
    tb::Append(sig, tb::Filler(10, 3));
    file.insert(file.begin() + long(end), sig.begin(), sig.end());
    const size_t sizeField = file.size() - 10;  // the central directory grew by the record
    tb::PutU32(file, sizeField, plm::ByteView(file.data(), file.size()).u32(sizeField) + 16);
    EXPECT_EQ(MeasureFile(GetZipLength, file), file.size());
}

// A local header whose sizes follow its data, no data descriptor and no end
// record: the archive ends after that header and its name, never at the
// device's end (what follows may be other files).
// A deflated entry's data is measured by its stream, which random bytes
// break within a few bytes: the archive ends there.
TEST_F(ZipFinder, StreamedEntryWithoutEndRecordEndsAfterItsHeader) {
    for (const uint8_t method : {0, 8}) {
        Bytes file = {'P', 'K', 3, 4, 20, 0, 8, 0, method, 0};
        file.resize(30, 0);
        tb::PutU16(file, 26, 5);
        tb::Append(file, {'a', '.', 'x', 'm', 'l'});
        tb::Append(file, tb::Filler(4000, 8));
        const uint32_t length = MeasureFile(GetZipLength, file, 8192, 1 << 20);
        if (method == 0) {
            EXPECT_EQ(length, 35u);
        } else {
            EXPECT_GE(length, 35u);
            EXPECT_LT(length, 35u + 4000) << "random bytes taken for deflate data";
        }
    }
}

// A streamed archive (sizes in data descriptors) whose central directory is
// lost: its entries are walked by their descriptors, and it ends after the
// last one, whatever follows.
TEST_F(ZipFinder, StreamedArchiveWithoutCentralDirectoryEndsAfterItsLastEntry) {
    tb::ZipSpec spec;
    spec.entries = {Entry("a.bin", 5000), Entry("b.bin", 70000, 2), Entry("c.bin", 300, 3)};
    spec.entries[1].descriptorSignature = false;  // no signature: found by the next record's
    for (auto& e : spec.entries) e.descriptor = true;
    const Bytes whole = tb::Zip(spec);
    static const uint8_t kCentral[] = {'P', 'K', 1, 2};
    const size_t central = size_t(std::search(whole.begin(), whole.end(), kCentral, kCentral + 4) - whole.begin());
    ASSERT_LT(central, whole.size());
    Bytes cut(whole.begin(), whole.begin() + long(central));
    for (const uint32_t seed : {0u, 1u}) {
        Bytes file = cut;
        if (seed) tb::Append(file, tb::Filler(200000, seed));
        EXPECT_EQ(MeasureFile(GetZipLength, file, 8192, 1 << 20), central) << (seed ? "random bytes after" : "zeros");
    }
}

tb::ZipEntry Deflated(const std::string& name, size_t bytes, uint32_t seed, int level = 6) {
    tb::ZipEntry e;
    e.name = name;
    // Text-like content: a few words over and over, so that the stream has
    // Huffman-coded blocks and matches.
    static const char* const kWords[] = {"sector ", "cluster ", "record ", "volume ", "file ", "found "};
    Bytes text;
    uint32_t x = seed;
    while (text.size() < bytes) {
        x = x * 1103515245u + 12345u;
        const char* w = kWords[(x >> 16) % 6];
        text.insert(text.end(), w, w + std::strlen(w));
    }
    text.resize(bytes);
    e.data = tb::Deflated(text, level);
    e.method = 8;
    e.descriptor = true;
    return e;
}

// Where the data of the entry whose local header is the n-th (from 0) ends.
uint64_t EntryDataEnd(const tb::ZipSpec& spec, size_t n) {
    uint64_t at = 0;
    for (size_t i = 0; i <= n; ++i) {
        const tb::ZipEntry& e = spec.entries[i];
        at += 30 + e.name.size() + e.extra.size() + (e.zip64 ? 20 : 0) + e.data.size();
        if (i < n && e.descriptor) at += (e.descriptorSignature ? 16 : 12) + (e.zip64 ? 8 : 0);
    }
    return at;
}

// Entries whose sizes follow their data are measured by their own data: a
// deflated one by its stream, which must end where its descriptor stands.
// A streamed archive cut after its last entry's data (its last descriptor,
// central directory and end record overwritten) ends where that data does,
// whatever overwrote the rest; cut inside that data, where the stream breaks
// (a block of Huffman codes decodes random bits until chance ends it: some
// kilobytes on) or where the bytes alike after it begin.
TEST_F(ZipFinder, StreamedEntriesAreMeasuredByTheirData) {
    tb::ZipSpec spec;
    spec.entries = {Deflated("a.txt", 300000, 1), Deflated("b.txt", 120000, 2), Deflated("c.txt", 50000, 3)};
    spec.entries[1].descriptorSignature = false;
    const Bytes whole = tb::Zip(spec);
    const uint64_t at = 8192;
    EXPECT_EQ(MeasureFile(GetZipLength, whole, at), whole.size()) << "whole";

    const uint64_t dataEnd = EntryDataEnd(spec, 2);
    const Bytes cut(whole.begin(), whole.begin() + long(dataEnd));
    const uint64_t after = (at + dataEnd + 511) / 512 * 512;  // the next sector
    tb::PngSpec png;
    png.idat = {4000};
    struct Case {
        const char* what;
        std::vector<std::pair<uint64_t, Bytes>> files;
        uint64_t min, max;  // the length expected
    };
    const uint64_t cutInData = dataEnd - 20000;
    // A cut after which the stream decodes 100 KiB of zeros without breaking.
    size_t h = 0;  // the entry that holds the cut
    while (EntryDataEnd(spec, h) <= cutInData) ++h;
    const uint64_t hData = EntryDataEnd(spec, h) - spec.entries[h].data.size();
    uint64_t cutThrough = cutInData;
    for (; cutThrough < EntryDataEnd(spec, h) - 100; cutThrough += 97) {
        Bytes stream(whole.begin() + long(hData), whole.begin() + long(cutThrough));
        if (stream.back() == 0) continue;
        stream.resize(stream.size() + (100 << 10), 0);
        const tb::Inflation i = tb::Inflate(stream);
        if (!i.ended && i.taken == stream.size()) break;
    }
    ASSERT_LT(cutThrough, EntryDataEnd(spec, h) - 100) << "no cut whose stream decodes the zeros";
    const Case cases[] = {
        {"cut after the data, then a picture", {{at, cut}, {after, tb::Png(png)}}, dataEnd, dataEnd},
        {"cut after the data, then random bytes", {{at, cut}, {at + dataEnd, tb::Filler(300000, 9)}}, dataEnd,
         dataEnd},
        {"cut after the data, then zeros", {{at, cut}}, dataEnd, dataEnd},
        {"cut inside the data by random bytes",
         {{at, Bytes(cut.begin(), cut.begin() + long(cutInData))}, {at + cutInData, tb::Filler(300000, 9)}},
         cutInData, cutInData + (64 << 10)},
        // A Huffman block would decode zeros, or the 0xFF of erased flash
        // memory, for ever: they are not its data.
        {"cut inside the data, zeros after it", {{at, Bytes(cut.begin(), cut.begin() + long(cutInData))}},
         cutInData - 64, cutInData},
        {"cut inside the data, 0xFF after it",
         {{at, Bytes(cut.begin(), cut.begin() + long(cutInData))}, {at + cutInData, Bytes(3 << 20, 0xFF)}},
         cutInData - 64, cutInData},
        // Fewer zeros than a stream may decode before it is taken to have
        // stopped, longer than any run a stream holds, then other bytes.
        {"cut inside the data, 100 KiB of zeros and random bytes after it",
         {{at, Bytes(cut.begin(), cut.begin() + long(cutThrough))},
          {at + cutThrough + (100 << 10), tb::Filler(300000, 9)}},
         cutThrough - 64, cutThrough},
        // Short runs of free space, then other bytes: the stream reads the
        // run as Huffman codes (no stored block copies it, no match makes
        // it), so it ran into free space there.
        {"cut inside the data, 12,073 bytes of 0xFF and random bytes after it",
         {{at, Bytes(cut.begin(), cut.begin() + long(cutThrough))},
          {at + cutThrough, Bytes(12073, 0xFF)},
          {at + cutThrough + 12073, tb::Filler(300000, 9)}},
         cutThrough - 64, cutThrough + 4096},
        {"cut inside the data, 1,303 zeros and random bytes after it",
         {{at, Bytes(cut.begin(), cut.begin() + long(cutThrough))},
          {at + cutThrough + 1303, tb::Filler(300000, 9)}},
         cutThrough - 64, cutThrough + 4096},
        {"cut inside the data, 60,000 bytes of 0xFF and random bytes after it",
         {{at, Bytes(cut.begin(), cut.begin() + long(cutInData))},
          {at + cutInData, Bytes(60000, 0xFF)},
          {at + cutInData + 60000, tb::Filler(300000, 9)}},
         cutInData - 64, cutInData + 4096},
    };
    for (const Case& c : cases) {
        Image(at + whole.size() + (4 << 20), c.files);
        const uint32_t length = Measure(GetZipLength, at);
        EXPECT_GE(length, c.min) << c.what;
        EXPECT_LE(length, c.max) << c.what;
    }
}

// Large entries whose sizes follow their data are walked whole: 100 MiB
// stored (no stream to follow: its descriptor is searched for, passing the
// frame syncs in its data) and 100 MiB deflated.
TEST_F(ZipFinder, StreamedArchiveWithLargeEntriesIsMeasuredWhole) {
    // Random bytes, a mebibyte of them over and over: made fast, and holding
    // the two-byte frame syncs that random data has at sector starts.
    const Bytes block = tb::Filler(1 << 20, 5);
    Bytes big;
    big.reserve(100 << 20);
    for (int i = 0; i < 100; ++i) tb::Append(big, block);
    tb::ZipSpec spec;
    spec.entries.resize(3);
    spec.entries[0].name = "stored.bin";
    spec.entries[0].descriptor = true;
    spec.entries[1] = Deflated("small.txt", 400000, 7);
    spec.entries[2].name = "deflated.bin";
    spec.entries[2].data = tb::Deflated(big, 0);  // stored blocks inside the stream
    spec.entries[2].method = 8;
    spec.entries[2].descriptor = true;
    spec.entries[0].data = std::move(big);
    const Bytes file = tb::Zip(spec);
    spec.entries.clear();
    EXPECT_EQ(MeasureFile(GetZipLength, file), file.size());
}

// ---- Archives as the writers that cannot seek lay them out ---------------------
// Python's zipfile on a pipe: every entry's sizes and CRC after its data, in a
// descriptor with its signature; stored entries too.

// Where the data of entry `n` starts.
uint64_t EntryDataStart(const tb::ZipSpec& spec, size_t n) {
    return EntryDataEnd(spec, n) - spec.entries[n].data.size();
}

size_t Find(const Bytes& in, const Bytes& what) {
    return size_t(std::search(in.begin(), in.end(), what.begin(), what.end()) - in.begin());
}

// Lengthens entry `n`'s name so that byte `at` of its data begins a sector
// of the archive (which begins a sector itself).
void PutOnSectorStart(tb::ZipSpec& spec, size_t n, uint64_t at) {
    const uint64_t misalign = (EntryDataStart(spec, n) + at) % 512;
    if (misalign) spec.entries[n].name.insert(0, 512 - misalign, 'd');
}

// Stored entries as a writer on a pipe lays them out, the first holding
// 16 bytes that read as its own descriptor 6,000 bytes into its 200,000 (a
// crafted file, another archive's bytes): the signature, a CRC-32 that the
// bytes before it do not have, and their length as both sizes. The entry's
// own descriptor, and the directory, lie far past a short look from there.
tb::ZipSpec DescriptorInsideStoredData() {
    Bytes data = tb::Filler(200000, 15);
    tb::PutU32(data, 6000, 0x08074B50);
    tb::PutU32(data, 6004, 0x5A5A5A5A);
    tb::PutU32(data, 6008, 6000);
    tb::PutU32(data, 6012, 6000);
    tb::ZipSpec s;
    s.entries = {tb::StreamedEntry("a.bin", data, 0), tb::StreamedEntry("b.bin", tb::Filler(5000, 16), 0)};
    return s;
}

// Whole archives whose entries hold bytes that pass another type's test at a
// sector start, or that read as a descriptor of their own: each entry is
// proven by its descriptor and the archive is measured whole, whatever its
// entries hold.
TEST_F(ZipFinder, WholeArchivesAreMeasuredWhateverTheirEntriesHold) {
    struct Case {
        const char* what;
        tb::ZipSpec spec;
    };
    std::vector<Case> cases;
    {
        // MPEG frames of 417 bytes: over 512 of them, one begins a sector.
        tb::Mp3Spec mp3;
        mp3.bitrates.assign(600, 9);
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("notes.txt", tb::Deflated(tb::WordText(30000, 1)), 8),
                     tb::StreamedEntry("song.mp3", tb::Mp3(mp3), 0),
                     tb::StreamedEntry("after.txt", tb::Deflated(tb::WordText(5000, 2)), 8)};
        cases.push_back({"a stored entry of MPEG audio", s});
    }
    {
        // A program's bytes that pass the icon test (a one-image directory),
        // in stored blocks of a deflate stream (level 0).
        Bytes program = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
        program.resize(4096, 0);
        const Bytes icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 4, 0, 0, 22, 0, 0, 0};
        tb::Append(program, icon);
        tb::Append(program, tb::Filler(20000, 3));
        const Bytes deflated = tb::Deflated(program, 0);
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("bin/tool", deflated, 8),
                     tb::StreamedEntry("readme", tb::Deflated(tb::WordText(3000, 4)), 8)};
        PutOnSectorStart(s, 0, Find(deflated, icon));
        cases.push_back({"a program in a level-0 deflate stream", s});
    }
    {
        // A small picture of random pixels, which zlib keeps as a stored
        // block: its header 5 bytes after the data's start.
        tb::GifSpec gif;
        gif.frames = {1500};
        const Bytes picture = tb::Gif(gif);
        const Bytes deflated = tb::Deflated(picture, 6);
        EXPECT_EQ(Find(deflated, Bytes(picture.begin(), picture.begin() + 6)), 5u) << "kept as a stored block";
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("index.html", tb::Deflated(tb::WordText(9000, 5)), 8),
                     tb::StreamedEntry("dot.gif", deflated, 8),
                     tb::StreamedEntry("style.css", tb::Deflated(tb::WordText(2000, 6)), 8)};
        PutOnSectorStart(s, 1, 5);
        cases.push_back({"a small picture deflated at level 6", s});
    }
    {
        Bytes text = tb::WordText(3000, 7);
        const Bytes fws = {'F', 'W', 'S', ' ', 'i', 's', ' ', 'a', ' ', 'w', 'o', 'r', 'd'};
        text.insert(text.begin() + 1000, fws.begin(), fws.end());
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("a.txt", text, 0), tb::StreamedEntry("b.txt", tb::WordText(700, 8), 0)};
        PutOnSectorStart(s, 0, 1000);
        cases.push_back({"\"FWS\" in a stored text", s});
    }
    {
        // A sparse file or a disk image, stored as it is: its runs of zeros
        // are its data, however long.
        Bytes image = tb::WordText(2000, 9);
        image.resize(image.size() + (17 << 20), 0);
        tb::Append(image, tb::WordText(3000, 10));
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("a.txt", tb::WordText(900, 11), 0), tb::StreamedEntry("disk.img", image, 0),
                     tb::StreamedEntry("b.txt", tb::WordText(700, 12), 0)};
        cases.push_back({"17 MiB of zeros in a stored entry", s});
    }
    {
        // Descriptors without their signature: the CRC-32 is checked where
        // the data ends, some bytes before the record that tells them.
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("a.bin", tb::Filler(300000, 13), 0),
                     tb::StreamedEntry("b.bin", tb::Filler(5000, 14), 0)};
        for (auto& e : s.entries) e.descriptorSignature = false;
        cases.push_back({"stored entries, descriptors without their signature", s});
    }
    // The entry's own descriptor, whose CRC-32 holds, and the directory's
    // word on its size stand over the one its data holds.
    cases.push_back({"a descriptor of the bytes before it in a stored entry's data", DescriptorInsideStoredData()});
    for (const Case& c : cases) {
        const Bytes file = tb::Zip(c.spec);
        EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << c.what;
    }
}

// Damage costs only what it reaches: an entry that cannot be decoded
// (encrypted) is measured as a stored one, and one damaged byte in an
// entry's data or descriptor, in an archive whose directory survives, leaves
// the archive whole.
TEST_F(ZipFinder, DamageCostsOnlyWhatItReaches) {
    // Info-ZIP's zip with a password, fed from a pipe: flags 9, sizes
    // 0xFFFFFFFF and a ZIP64 descriptor.
    const Bytes encrypted = Sample("encrypted.zip");
    EXPECT_EQ(MeasureFile(GetZipLength, encrypted), encrypted.size()) << "encrypted.zip";
    {
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("a.txt", tb::Filler(5000, 1), 8),
                     tb::StreamedEntry("b.txt", tb::Filler(300, 2), 8)};
        for (auto& e : s.entries) e.encrypted = true;
        const Bytes file = tb::Zip(s);
        EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << "encrypted entries";
    }
    {
        // Info-ZIP's zip -P -0 on a pipe: sizes in the local header and in a
        // descriptor, the header's compressed size being the plain one, 12
        // bytes short of the data (the encryption header). Here the next
        // local header begins a sector.
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("a.txt", tb::Filler(7000, 1), 0),
                     tb::StreamedEntry("b.txt", tb::Filler(3000, 2), 0)};
        for (auto& e : s.entries) {
            e.encrypted = true;
            e.sizesInHeader = true;
        }
        const uint64_t next = EntryDataEnd(s, 0) + 16;
        if (next % 512) s.entries[0].name.insert(0, 512 - next % 512, 'd');
        Bytes file = tb::Zip(s);
        ASSERT_EQ(EntryDataEnd(s, 0) % 512, 512u - 16);
        for (size_t n = 0, at = 0; n < s.entries.size(); ++n) {
            tb::PutU32(file, at + 18, uint32_t(s.entries[n].data.size() - 12));
            at = EntryDataEnd(s, n) + 16;
        }
        EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << "zip -P -0 on a pipe";
    }
    // One damaged byte in an entry's data or descriptor of an archive whose
    // directory survives (its second and third entries: one deflated, one
    // stored, each followed by its descriptor).
    auto damagedAreMeasuredWhole = [this](const tb::ZipSpec& spec) {
        const Bytes whole = tb::Zip(spec);
        const uint64_t b = EntryDataStart(spec, 1), bEnd = EntryDataEnd(spec, 1);
        const uint64_t c = EntryDataStart(spec, 2), cEnd = EntryDataEnd(spec, 2);
        const uint64_t wide = spec.entries[1].zip64 ? 4 : 0;  // the compressed size's high half
        const struct {
            const char* what;
            uint64_t at;
        } damages[] = {
            {"a deflated entry's first byte", b},
            {"a deflated entry's data", b + 4000},
            {"a deflated entry's last byte", bEnd - 1},
            {"a descriptor's signature", bEnd + 1},
            {"a descriptor's CRC", bEnd + 5},
            {"a descriptor's compressed size", bEnd + 9},
            {"a descriptor's uncompressed size", bEnd + 13 + wide},
            {"a stored entry's data", c + 100},
            {"a stored entry's descriptor", cEnd + 10},
        };
        for (const auto& d : damages) {
            Bytes file = whole;
            file[d.at] ^= 0x5A;
            EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << d.what;
        }
    };
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(40000, 1)), 8),
                    tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(90000, 2)), 8),
                    tb::StreamedEntry("c.bin", tb::Filler(7000, 3), 0),
                    tb::StreamedEntry("d.txt", tb::Deflated(tb::WordText(20000, 4)), 8)};
    const Bytes whole = tb::Zip(spec);
    const uint64_t b = EntryDataStart(spec, 1), bEnd = EntryDataEnd(spec, 1);
    // The same as Info-ZIP's zip -fz writes it to a pipe: ZIP64 sizes in the
    // local headers and descriptors, the directory's offset 0xFFFFFFFF and
    // no ZIP64 end record.
    tb::ZipSpec wideSpec = spec;
    for (auto& e : wideSpec.entries) {
        e.zip64 = true;
        e.sizesInHeader = true;
    }
    wideSpec.directoryOffsetUnknown = true;
    for (const tb::ZipSpec* s : {&spec, &wideSpec}) {
        SCOPED_TRACE(s == &spec ? "32-bit sizes" : "zip -fz on a pipe");
        damagedAreMeasuredWhole(*s);
    }
    // A sector of a deflated entry zeroed (a write that never came, a
    // disk's repair): the stream decodes other bytes, or breaks, but its
    // descriptor still stands where the data ends.
    for (uint64_t sector = (b + 511) / 512 * 512; sector + 512 <= bEnd; sector += 4096) {
        Bytes file = whole;
        std::fill(file.begin() + long(sector), file.begin() + long(sector + 512), uint8_t(0));
        EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << "zeroed sector at " << sector;
    }
}

// A deflated entry of data with long runs of zeros (a sparse file, a disk
// image) holds runs of equal bytes in its valid stream: cut after one, what
// survives of it is kept.
TEST_F(ZipFinder, RunsInsideAStreamAreItsOwn) {
    Bytes data;
    for (uint32_t i = 0; i < 12; ++i) {
        tb::Append(data, tb::WordText(3000, 20 + i));
        data.resize(data.size() + (600 << 10), 0);
    }
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(5000, 1)), 8),
                    tb::StreamedEntry("disk.img", tb::Deflated(data), 8)};
    const Bytes whole = tb::Zip(spec);
    const uint64_t from = EntryDataStart(spec, 1), to = EntryDataEnd(spec, 1);
    // The first run of 512 equal bytes in the stream.
    uint64_t run = from;
    for (uint64_t n = 0; run < to && n < 512; ++run) n = whole[run] == whole[run - 1] ? n + 1 : 0;
    ASSERT_LT(run, to - 4096) << "no run of equal bytes in the stream";
    EXPECT_EQ(MeasureFile(GetZipLength, whole), whole.size()) << "whole";
    const uint64_t at = 8192;
    for (const uint64_t cut : {run + 2000, (run + to) / 2}) {
        Bytes bytes(whole.begin(), whole.begin() + long(cut));
        tb::Append(bytes, tb::Filler(300000, 5));
        Image(at + bytes.size() + (1 << 20), {{at, bytes}});
        const uint32_t length = Measure(GetZipLength, at);
        EXPECT_GE(length, cut) << "cut at " << cut;
        EXPECT_LT(length, cut + (64 << 10)) << "cut at " << cut;
    }
    // A run of a byte that free space never holds is data, however it ends:
    // here a stored block of 0x55 bytes, cut where another archive begins.
    Bytes fives = tb::WordText(3000, 40);
    fives.resize(fives.size() + (60 << 10), 0x55);
    tb::Append(fives, tb::WordText(3000, 41));
    tb::ZipSpec stored;
    stored.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(5000, 1)), 8),
                      tb::StreamedEntry("b.bin", tb::Deflated(fives, 0), 8)};
    const Bytes withFives = tb::Zip(stored);
    const uint64_t cut = (EntryDataStart(stored, 1) + 3000 + (30 << 10)) / 512 * 512;
    ASSERT_EQ(withFives[cut - 1], 0x55);
    tb::ZipSpec next;
    next.entries = {Entry("c.txt", 3000, 2)};
    Image(at + cut + (1 << 20),
          {{at, Bytes(withFives.begin(), withFives.begin() + long(cut))}, {at + cut, tb::Zip(next)}});
    EXPECT_EQ(Measure(GetZipLength, at), cut) << "a run of 0x55 cut by another archive";
}

// An archive whose directory was lost keeps every entry that its own records
// prove, past one damaged byte too: a record that stands right where the
// damaged entry's data ends (its stream's end or its stated size), or one
// descriptor after it, is where the archive goes on; a damaged entry whose
// stream ends where a descriptor stands that agrees with it in its sizes
// ends after that descriptor, whatever CRC-32 it states.
TEST_F(ZipFinder, DamageWithoutADirectoryCostsOnlyWhatItReaches) {
    struct Case {
        const char* what;
        tb::ZipSpec spec;
        size_t entry;      // the entry whose local header or descriptor is damaged
        uint64_t at;       // from that header, or from the end of its data when `inDescriptor`
        bool inDescriptor;
        // `value` into the byte there, or as the 32-bit value there, or added
        // to it; `value` bytes of zeros there; a picture written there.
        enum { Xor, Set, Add, Zero, Picture } change;
        uint32_t value;
        bool lostDirectory;
    };
    tb::ZipSpec streamed;
    streamed.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(40000, 1)), 8),
                        tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(30000, 2)), 8),
                        tb::StreamedEntry("c.txt", tb::Deflated(tb::WordText(20000, 3)), 8)};
    tb::ZipSpec document;
    for (const char* name : {"[Content_Types].xml", "word/document.xml", "word/styles.xml", "docProps/app.xml"})
        document.entries.push_back(
            tb::SizedEntry(name, tb::Deflated(tb::WordText(15000, uint32_t(std::strlen(name)))), 8));
    // Stored entries are proven by the CRC-32 of their data alone: here the
    // first one's descriptor has no signature, and the CRC is checked some
    // bytes before the record after it.
    tb::ZipSpec stored;
    stored.entries = {tb::StreamedEntry("a.bin", tb::Filler(300000, 13), 0),
                      tb::StreamedEntry("b.bin", tb::Filler(5000, 14), 0)};
    stored.entries[0].descriptorSignature = false;
    // Info-ZIP's zip -fz -0 on a pipe: ZIP64 sizes in the local headers and
    // in descriptors of 64-bit sizes, whatever follows the last one.
    tb::ZipSpec storedWide;
    storedWide.entries = {tb::StreamedEntry("a.txt", tb::Filler(3000, 13), 0),
                          tb::StreamedEntry("b.bin", tb::Filler(200000, 14), 0)};
    for (auto& e : storedWide.entries) e.zip64 = e.sizesInHeader = true;
    // A descriptor in a stored entry's data whose sizes fit and whose CRC-32
    // fails: the entry's own after its data, whose CRC-32 holds, ends it.
    const tb::ZipSpec inside = DescriptorInsideStoredData();
    // A ZIP64 extra field in the local headers, and descriptors of 32-bit
    // sizes after them: the format allows it, the record after each tells.
    tb::ZipSpec storedExtra = stored;
    storedExtra.entries[0].descriptorSignature = true;
    for (auto& e : storedExtra.entries) e.extra = {1, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Ten stored entries as a writer on a pipe puts them, each proven by
    // its descriptor's CRC-32.
    tb::ZipSpec ten;
    for (uint32_t k = 0; k < 10; ++k)
        ten.entries.push_back(tb::StreamedEntry("f" + std::to_string(k) + ".dat", tb::Filler(20000 + 1000 * k, 60 + k), 0));
    tb::JpegSpec photo;
    photo.scans = {30000};
    const Bytes jpeg = tb::Jpeg(photo);
    // A bit of the last entry's stream whose change leaves it ending where
    // it did, decoded to as many bytes (a match's distance): only the CRC-32
    // tells the damage; or to another number of bytes (a match's length),
    // which the descriptor's uncompressed size then does not state.
    const Bytes& lastStream = streamed.entries[2].data;
    auto keepsLength = [&lastStream](bool sameSize) {
        for (size_t changed = lastStream.size() / 2; changed < lastStream.size(); ++changed) {
            Bytes damaged = lastStream;
            damaged[changed] ^= 0x01;
            const tb::Inflation i = tb::Inflate(damaged);
            if (i.ended && i.taken == damaged.size() && (i.plain == 20000) == sameSize) return changed;
        }
        return size_t(0);
    };
    const size_t changed = keepsLength(true), resized = keepsLength(false);
    ASSERT_TRUE(changed && resized) << "no byte whose change keeps the stream's length";

    const Case cases[] = {
        {"no damage, stored entries", stored, 0, 0, false, Case::Xor, 0, true},
        {"no damage, stored ZIP64 entries", storedWide, 0, 0, false, Case::Xor, 0, true},
        {"no damage, a ZIP64 extra field, 32-bit descriptors", storedExtra, 0, 0, false, Case::Xor, 0, true},
        {"no damage, a descriptor of the bytes before it in a stored entry's data", inside, 0, 0, false, Case::Xor, 0,
         true},
        // A stored entry's descriptor that stands whole after its data ends
        // it, though its CRC-32 fails: the data is damaged.
        {"a zeroed sector in the first stored entry", ten, 0, 4096, false, Case::Zero, 512, true},
        {"a changed byte in the first stored entry", ten, 0, 5000, false, Case::Xor, 0x41, true},
        {"the first stored entry's descriptor's CRC", ten, 0, 5, true, Case::Xor, 0x5A, true},
        // Lost with it, a later header whose own CRC-32 proves its data
        // shows where the archive goes on.
        {"a picture over the third entry's end, its descriptor and the fourth's header", ten, 2, 10000, false,
         Case::Picture, 0, true},
        // Nothing stands where a deflated entry's data ends (its descriptor
        // and the next header zeroed): the header after, whose own CRC-32
        // proves its entry's data, shows where the archive goes on.
        {"zeros over the first descriptor and the second local header", streamed, 0, 0, true, Case::Zero, 16 + 30 + 5,
         true},
        // Its stream ends where the descriptor stands, which agrees with it
        // in its sizes: the entry ends there, though its CRC-32 fails.
        {"the last entry's data", streamed, 2, 30 + 5 + changed, false, Case::Xor, 0x01, true},
        {"the last entry's data, decoded to another size", streamed, 2, 30 + 5 + resized, false, Case::Xor, 0x01,
         true},
        {"the last descriptor's CRC", streamed, 2, 5, true, Case::Xor, 0x5A, true},
        {"a descriptor's compressed size", streamed, 0, 9, true, Case::Xor, 0x40, true},
        {"a local header's compressed size", streamed, 1, 18, false, Case::Set, 112, true},
        {"the last local header's compressed size", streamed, 2, 18, false, Case::Set, 112, true},
        {"the last local header's compressed size, directory kept", streamed, 2, 18, false, Case::Set, 112, false},
        {"a flag byte: sizes after the data", document, 1, 6, false, Case::Xor, 0x08, true},
        {"a flag byte: encrypted, sizes after the data", document, 1, 6, false, Case::Xor, 0x09, true},
        {"a flag byte: encrypted", document, 1, 6, false, Case::Xor, 0x01, true},
        // A header that fails its check, whose stated sizes lead to the next.
        {"a version no writer writes", document, 1, 4, false, Case::Xor, 0x40 ^ 20, true},
        {"a method no writer uses", document, 2, 8, false, Case::Xor, 0x80, true},
        {"a stated compressed size too large", document, 2, 18, false, Case::Add, 256, true},
        // The last header, nothing after its data: the data its sizes give
        // has the header's own CRC-32.
        {"the last version 200", document, 3, 4, false, Case::Xor, 200 ^ 20, true},
        {"the last version 0x40", document, 3, 4, false, Case::Xor, 0x40 ^ 20, true},
        {"the last version 0xFF", document, 3, 4, false, Case::Xor, 0xFF ^ 20, true},
        {"the last stated compressed size too large", document, 3, 18, false, Case::Add, 256, true},
    };
    for (const Case& c : cases) {
        Bytes file = tb::Zip(c.spec);
        const tb::ZipEntry& e = c.spec.entries[c.entry];
        const uint64_t header = EntryDataStart(c.spec, c.entry) - 30 - e.name.size() - e.extra.size();
        const uint64_t place = c.inDescriptor ? EntryDataEnd(c.spec, c.entry) + c.at : header + c.at;
        if (c.change == Case::Xor) file[place] ^= uint8_t(c.value);
        else if (c.change == Case::Set) tb::PutU32(file, place, c.value);
        else if (c.change == Case::Zero) std::fill_n(file.begin() + long(place), c.value, uint8_t(0));
        else if (c.change == Case::Picture) std::copy(jpeg.begin(), jpeg.end(), file.begin() + long(place));
        else tb::PutU32(file, place, plm::ByteView(file.data(), file.size()).u32(place) + c.value);
        const size_t last = c.spec.entries.size() - 1;
        const tb::ZipEntry& l = c.spec.entries[last];
        const uint64_t directory = EntryDataEnd(c.spec, last) + (l.descriptor ? 16 : 0) + (l.zip64 ? 8 : 0);
        uint64_t expected = file.size();
        if (c.lostDirectory) {
            const Bytes noise = tb::Filler(file.size() - directory + 4096, 77);
            file.resize(directory);
            tb::Append(file, noise);
            expected = directory;
        }
        EXPECT_EQ(MeasureFile(GetZipLength, file), expected) << c.what;
    }
}

// One changed field in a local header of a whole archive: the archive's own
// directory names that header, so it is the archive's whatever it holds, and
// where its fields disagree with the directory (a name or extra length, a
// flag) the directory says where its data lies. Archives of three layouts
// (the sizes in the local headers, as a writer to a file puts them, with and
// without the longer extra fields that Info-ZIP puts in the local headers
// than in the directory; the sizes in descriptors after the data, as a
// writer to a pipe does), long enough that their end record lies far past
// the damaged header. Where nothing names the
// header (the archive cut a few bytes into it, another archive at the cut), a
// header that fails its check is no record: the archive ends before it.
TEST_F(ZipFinder, AHeaderThatTheDirectoryNamesIsTheArchives) {
    // Info-ZIP's times and owner (UT, ux) in a local header; its directory
    // keeps less of them.
    const Bytes infoZip = {0x55, 0x54, 9, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8,
                           0x75, 0x78, 11, 0, 1, 4, 0xE8, 3, 0, 0, 4, 0xE8, 3, 0, 0};
    auto layout = [&](bool streamed, bool extra, size_t last = 120000) {
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(20000, 1)), 8),
                     tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(400000, 2)), 8),
                     tb::StreamedEntry("c.bin", tb::Filler(last, 3), 0)};
        for (tb::ZipEntry& e : s.entries) {
            e.descriptor = streamed;
            if (extra) e.extra = infoZip;
        }
        return s;
    };
    // The last two with their end record more than a mebibyte past the
    // damaged header: the directory is looked for as far as the archive
    // reaches, not a fixed distance.
    const tb::ZipSpec layouts[] = {layout(false, false), layout(false, true), layout(true, false),
                                   layout(false, false, 1200000), layout(true, false, 1200000)};
    const struct {
        const char* what;
        size_t at;       // in the second local header
        bool add;        // `value` added to the 16-bit field there, else into the byte there
        int value;
    } damages[] = {
        {"version needed 0x40", 4, false, 0x40 ^ 20},
        {"version needed's high bit", 4, false, 0x80},
        {"a bit of the method", 8, false, 0x80},
        {"name length + 4096", 26, true, 4096},
        {"name length + 1", 26, true, 1},
        {"name length - 1", 26, true, -1},
        {"extra length + 1", 28, true, 1},
        {"the descriptor flag", 6, false, 0x08},
    };
    auto damaged = [](Bytes file, uint64_t header, const auto& d) {
        const uint16_t field = plm::ByteView(file.data(), file.size()).u16(header + d.at);
        if (d.add) tb::PutU16(file, header + d.at, uint16_t(field + d.value));
        else file[header + d.at] ^= uint8_t(d.value);
        return file;
    };
    for (const tb::ZipSpec& spec : layouts) {
        const Bytes whole = tb::Zip(spec);
        ASSERT_GT(whole.size(), 100000u);
        const tb::ZipEntry& b = spec.entries[1];
        const uint64_t header = EntryDataStart(spec, 1) - 30 - b.name.size() - b.extra.size();
        std::string how = spec.entries[0].descriptor ? ", streamed"
                          : spec.entries[0].extra.empty() ? ", sizes in the headers"
                                                          : ", sizes and extra fields in the headers";
        if (whole.size() - header > (1u << 20)) how += ", its end record far past the header";
        ASSERT_EQ(whole[header + 4], 20);
        for (const auto& d : damages) {
            const Bytes file = damaged(whole, header, d);
            EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << d.what << how;
        }
        // Cut four bytes into that header, another archive at the cut.
        tb::ZipSpec next;
        next.entries = {Entry("n.txt", 3000, 9)};
        Bytes cut(whole.begin(), whole.begin() + long(header + 4));
        tb::Append(cut, tb::Zip(next));
        EXPECT_EQ(MeasureFile(GetZipLength, cut), header) << "cut into the header" << how;
    }
    // A self-extractor's directory, its offsets counted from the program
    // before the archive's first record, names the header as well.
    for (const bool streamed : {false, true}) {
        const tb::ZipSpec spec = layout(streamed, false);
        const tb::ZipEntry& b = spec.entries[1];
        const uint64_t header = EntryDataStart(spec, 1) - 30 - b.name.size() - b.extra.size();
        Bytes sfx = tb::Zip(spec);
        AsSelfExtractor(sfx, 73728);
        // One whose check fails, one that passes it and whose data then fails.
        const auto& d = streamed ? damages[0] : damages[4];
        const Bytes file = damaged(sfx, header, d);
        EXPECT_EQ(MeasureFile(GetZipLength, file), file.size()) << d.what << ", a self-extractor";
    }
}

// An end record that gives no directory offset (Info-ZIP's zip -fz on a
// pipe) places its archive by the directory's own numbers alone: a broken
// archive whose first entry bears the same name (every EPUB and OpenDocument
// file begins with "mimetype") is measured as if that later archive were not
// there, whatever lies between.
TEST_F(ZipFinder, AnEndRecordWithoutItsOffsetPlacesOnlyItsOwnArchive) {
    auto streamed = [](const char* first, uint32_t seed) {
        tb::ZipSpec s;
        s.entries = {tb::StreamedEntry(first, tb::WordText(20, seed), 0),
                     tb::StreamedEntry("content.xml", tb::Deflated(tb::WordText(60000, seed + 1)), 8),
                     tb::StreamedEntry("styles.xml", tb::Deflated(tb::WordText(30000, seed + 2)), 8)};
        return s;
    };
    tb::ZipSpec later = streamed("mimetype", 20);
    for (tb::ZipEntry& e : later.entries) e.zip64 = e.sizesInHeader = true;
    later.directoryOffsetUnknown = true;
    const Bytes laterFile = tb::Zip(later);
    // Broken archives: a descriptor's compressed size changed, the
    // directory lost; cut inside an entry.
    const tb::ZipSpec spec = streamed("mimetype", 10);
    const Bytes whole = tb::Zip(spec);
    const uint64_t directory = EntryDataEnd(spec, 2) + 16;
    Bytes sized(whole.begin(), whole.begin() + long(directory));
    sized[EntryDataEnd(spec, 1) + 8] ^= 0x40;
    const Bytes cut(whole.begin(), whole.begin() + long(EntryDataStart(spec, 1) + 20000));
    const struct {
        const char* what;
        const Bytes& broken;
        uint64_t later;  // bytes from the broken archive's start to the later one
        const char* faults;
    } cases[] = {
        {"a descriptor's size changed", sized, 64 << 10, ""},
        {"a descriptor's size changed, far", sized, 8 << 20, ""},
        {"cut inside an entry", cut, 64 << 10, ""},
        // The sector of its last descriptor, directory and end record
        // unreadable: its end looked for past the sector.
        {"its tail unreadable", whole, 9 << 20, "fault 7 bad=@\n"},
    };
    const uint64_t at = 8192;
    for (const auto& c : cases) {
        std::string faults = c.faults;
        if (const size_t mark = faults.find('@'); mark != std::string::npos)
            faults.replace(mark, 1, std::to_string((at + directory - 8) / 512));
        const Bytes noise = tb::Filler(c.later - c.broken.size(), 31);
        const uint64_t end = at + c.later + laterFile.size() + 4096;
        Image(end, {{at, c.broken}, {at + c.broken.size(), noise}}, faults);
        const uint32_t alone = Measure(GetZipLength, at);
        Image(end, {{at, c.broken}, {at + c.broken.size(), noise}, {at + c.later, laterFile}}, faults);
        EXPECT_EQ(Measure(GetZipLength, at), alone) << c.what;
        EXPECT_LT(alone, c.broken.size() + 1024) << c.what;
    }
    // The later archive alone, its first byte at a sector or not, is whole.
    for (const uint64_t shift : {0, 100}) {
        Image(at + shift + laterFile.size() + 4096, {{at + shift, laterFile}});
        EXPECT_EQ(Measure(GetZipLength, at + shift), laterFile.size());
    }
}

// A deflated entry whose local header states its size (the layout of most
// writers that write to a file), cut inside its data: it ends where its
// stream breaks, never at its stated end past the cut.
TEST_F(ZipFinder, CutEntriesWithStatedSizesEndWhereTheirStreamBreaks) {
    tb::ZipSpec spec;
    for (const char* name : {"a.txt", "b.txt"}) {
        tb::ZipEntry e;
        e.name = name;
        e.data = tb::Deflated(tb::WordText(400000, uint32_t(name[0])));
        e.method = 8;
        spec.entries.push_back(e);
    }
    const Bytes whole = tb::Zip(spec);
    const uint64_t at = 8192;
    EXPECT_EQ(MeasureFile(GetZipLength, whole, at), whole.size()) << "whole";
    const uint64_t cut = EntryDataStart(spec, 1) + spec.entries[1].data.size() / 3;
    const Bytes kept(whole.begin(), whole.begin() + long(cut));
    tb::ZipSpec next;
    next.entries = {Entry("c.txt", 3000, 2)};
    const uint64_t nextAt = (at + whole.size() + 511) / 512 * 512;
    struct Case {
        const char* what;
        std::vector<std::pair<uint64_t, Bytes>> files;
        uint64_t max;
    };
    const Case cases[] = {
        {"random bytes after the cut", {{at, kept}, {at + cut, tb::Filler(whole.size(), 9)}}, cut + (64 << 10)},
        {"zeros after the cut, an archive past the stated end", {{at, kept}, {nextAt, tb::Zip(next)}}, cut},
    };
    for (const Case& c : cases) {
        Image(nextAt + (1 << 20), c.files);
        const uint32_t length = Measure(GetZipLength, at);
        EXPECT_GE(length, cut - 64) << c.what;
        EXPECT_LE(length, c.max) << c.what;
    }
}

// A cut before free space (zeros): the archive ends where its bytes do. A
// local header cut a few bytes in is no entry (an empty entry's CRC-32 is
// the zeros a header cut short holds): its fields before the zeros are what
// is left of it. A stored entry whose local header states its size (as
// Info-ZIP's zip -fz -0 writes to a pipe), cut inside its data, ends where
// the zeros begin, not at its stated end.
TEST_F(ZipFinder, ACutBeforeFreeSpaceEndsWhereTheArchivesBytesDo) {
    tb::ZipSpec streamed;
    streamed.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(40000, 1)), 8),
                        tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(30000, 2)), 8),
                        tb::StreamedEntry("c.txt", tb::Deflated(tb::WordText(20000, 3)), 8)};
    const Bytes texts = tb::Zip(streamed);
    const uint64_t third = EntryDataStart(streamed, 2) - 30 - 5;
    tb::ZipSpec wide;
    wide.entries = {tb::StreamedEntry("a.txt", tb::Filler(3000, 13), 0),
                    tb::StreamedEntry("b.bin", tb::Filler(200000, 14), 0)};
    for (auto& e : wide.entries) e.zip64 = e.sizesInHeader = true;
    const Bytes stored = tb::Zip(wide);
    const struct {
        const char* what;
        const Bytes& archive;
        uint64_t cut;
    } cases[] = {
        {"6 bytes into a local header", texts, third + 6},
        {"10 bytes into a local header", texts, third + 10},
        {"inside a stored entry's stated data", stored, EntryDataStart(wide, 1) + 150000},
    };
    for (const auto& c : cases) {
        const uint64_t at = 8192;
        Image(at + c.cut + (1 << 20), {{at, Bytes(c.archive.begin(), c.archive.begin() + long(c.cut))}});
        EXPECT_EQ(Measure(GetZipLength, at), c.cut) << c.what;
    }
}

// A deflated streamed archive whose last entry's data was overwritten from
// some point by zeros, after which (on no sector start) the remains of
// another archive stand: its last entry, descriptor, directory and end
// record. Their records are the other archive's, never this one's: it ends
// with its own bytes, before the zeros.
TEST_F(ZipFinder, AnotherArchivesRemainsAfterZerosAreNotItsOwn) {
    tb::ZipSpec first;
    first.entries = {tb::StreamedEntry("META-INF/MANIFEST.MF", tb::Deflated(tb::WordText(3000, 1)), 8),
                     tb::StreamedEntry("a/A.class", tb::Deflated(tb::WordText(20000, 2)), 8),
                     tb::StreamedEntry("a/B.class", tb::Deflated(tb::WordText(60000, 3)), 8)};
    tb::ZipSpec other;
    other.entries = {tb::StreamedEntry("x.txt", tb::Deflated(tb::WordText(5000, 4)), 8),
                     tb::StreamedEntry("data.bin", tb::Deflated(tb::Filler(60000, 5)), 8),
                     tb::StreamedEntry("y.txt", tb::Deflated(tb::WordText(7000, 6)), 8)};
    const Bytes a = tb::Zip(first), b = tb::Zip(other);
    const uint64_t lastStart = EntryDataStart(first, 2), lastEnd = EntryDataEnd(first, 2);
    const tb::ZipEntry& y = other.entries[2];
    const uint64_t remainsFrom = EntryDataStart(other, 2) - 30 - y.name.size() - y.extra.size();
    for (const bool aligned : {true, false}) {
        SCOPED_TRACE(aligned ? "zeros from a sector start" : "zeros from inside a sector");
        const uint64_t zerosAt = aligned ? (lastStart + lastEnd) / 2 / 512 * 512 : (lastStart + lastEnd) / 2 | 1;
        ASSERT_LT(lastStart, zerosAt);
        Bytes file(a.begin(), a.begin() + long(zerosAt));
        file.resize(file.size() + (20 << 10) + 77, 0);
        tb::Append(file, Bytes(b.begin() + long(remainsFrom), b.end()));
        tb::Append(file, tb::Filler(70000, 9));
        const uint64_t length = MeasureFile(GetZipLength, file);
        EXPECT_GE(length, lastStart);
        EXPECT_LE(length, zerosAt + 512);
    }
}

} // namespace
} // namespace cvt

