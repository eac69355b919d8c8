// Compressed files read by both of their readers: the recovery writers and
// previews (NtfsFileData::Copy) and the NTFS engine (ntfs_attr_pread through
// a mounted volume). A table of compression blocks of every kind, intact and
// damaged, with each reader's exact output and error pinned: where the two
// readers part (the engine refuses what the writers salvage), the table
// shows how.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/NtfsFileData.h"
#include "tests/engine/BytesSink.h"
#include "tests/engine/CompressedNtfsFile.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/ntfs/NtfsMountFixture.h"
#include "tests/support/Lznt1Encoder.h"
#include "tests/support/Md5.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kCbWriterBuffer = 409600;
constexpr uint64_t kCbCluster = 4096;
constexpr uint64_t kCbBlock = 16 * kCbCluster;

Bytes CbText(uint64_t n, uint32_t seed) {
    const std::string words = "Palimor brings back what was deleted. ";
    Bytes b(n);
    for (uint64_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(words[(i + i / 211 + seed) % words.size()]);
    return b;
}

// The LZNT1 form of `text`, padded to whole clusters.
Bytes CbPacked(const Bytes& text) {
    Bytes p = tst::Lznt1Compress(text);
    p.resize((p.size() + kCbCluster - 1) / kCbCluster * kCbCluster, 0);
    return p;
}

// A compressed file's clusters in VCN order, and the runs that place them.
struct CbLayout {
    explicit CbLayout(uint64_t firstLcn) : lcn(firstLcn) {}
    void Data(const Bytes& bytes) {
        const uint64_t clusters = bytes.size() / kCbCluster;
        if (!runs.empty() && !runs.back().sparse && runs.back().lcn + runs.back().length == lcn)
            runs.back().length += clusters;
        else
            runs.push_back(tb::NtfsRun{lcn, clusters, false});
        image.insert(image.end(), bytes.begin(), bytes.end());
        lcn += clusters;
    }
    void Hole(uint64_t clusters) {
        if (!runs.empty() && runs.back().sparse)
            runs.back().length += clusters;
        else
            runs.push_back(tb::NtfsRun{0, clusters, true});
        image.resize(image.size() + clusters * kCbCluster, 0);
    }
    // A block of `text` compressed into its first clusters, the rest a hole.
    void Compressed(const Bytes& text) {
        const Bytes p = CbPacked(text);
        Data(p);
        Hole(16 - p.size() / kCbCluster);
    }
    uint64_t lcn;
    Bytes image;
    std::vector<tb::NtfsRun> runs;
    uint64_t allocatedClusters = 0;  // the record's allocated size, when not what the runs map
};

// One case: the file, and each reader's result, pinned as the readers gave it.
struct CbCase {
    const char* name;
    std::function<void(CbLayout&)> lay;
    uint64_t size;
    uint64_t initialized;  // 0: the size
    // Disk sectors that fail reads, counted from the file's first cluster.
    int64_t badFirst = -1, badLast = -1;

    // The engine: the whole file in one read, and 3,000 bytes at 70,000.
    int64_t engineGot;
    int32_t engineError;  // g_ntfs_errno when the read came short
    const char* engineMd5;  // of the bytes it delivered
    int64_t pieceGot;
    const char* pieceMd5;
    // The writers.
    CopyEnd copyEnd;
    uint64_t copyBytes;
    bool copyDamaged;
    uint64_t copyUnreadable;
    const char* copyMd5;
};

Bytes CbFirstChunkBroken(const Bytes& text) {
    // A back-reference as the first token of the second chunk: nothing lies
    // before it to refer to.
    Bytes p = CbPacked(text);
    const uint32_t first = static_cast<uint32_t>((p[0] | p[1] << 8) & 0x0FFF) + 3;
    p[first + 2] |= 1;
    return p;
}

class NtfsCompressedBlocks : public ntfsmt::NtfsMountFixture {
protected:
    void Check(const CbCase& c) {
        SCOPED_TRACE(c.name);
        tb::NtfsVolume vol;
        const uint64_t firstLcn = vol.Options().totalSectors / vol.Options().sectorsPerCluster - 200;
        CbLayout layout(firstLcn);
        c.lay(layout);
        tb::NtfsEntryOptions o;
        o.layout = tb::NtfsLayout::Explicit;
        o.runs = layout.runs;
        const uint64_t record = vol.AddFile(5, "packed.bin", layout.image, o);
        const uint64_t size = c.size, init = c.initialized ? c.initialized : c.size;
        const uint64_t allocated = layout.allocatedClusters * kCbCluster;
        vol.PatchRecord(record, [size, init, allocated](Bytes& rec) {
            rect::MarkDataCompressed(rec, size);
            size_t at = rec[0x14] | (rec[0x15] << 8);
            while (!(rec[at] == 0x80 && rec[at + 9] == 0)) at += rec[at + 4] | rec[at + 5] << 8;
            tb::PutU64(rec, at + 0x38, init);
            if (allocated) tb::PutU64(rec, at + 0x28, allocated);
        });
        std::string faults;
        if (c.badFirst >= 0) {
            const uint64_t first = ntfsmt::kStartSector + firstLcn * 8;
            faults = "bad=" + std::to_string(first + c.badFirst) + "-" + std::to_string(first + c.badLast);
        }
        ASSERT_NO_FATAL_FAILURE(ServeBuilt(vol, nullptr, faults));
        const uint64_t offset = partitionOffset;
        ntfs_volume* v = ntfs_mount(dev.get(), offset);
        ASSERT_NE(nullptr, v) << g_strEngineLog.Get();

        // The engine.
        ntfs_inode* ni = ntfs_inode_open(v, record, offset);
        ASSERT_NE(nullptr, ni);
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, offset);
        ASSERT_NE(nullptr, na);
        Bytes whole(static_cast<size_t>(size), 0xEE);
        g_ntfs_errno = 0;
        const int64_t got = ntfs_attr_pread(na, 0, static_cast<int64_t>(size), whole.data(), offset);
        const int32_t error = got == static_cast<int64_t>(size) ? 0 : g_ntfs_errno;
        whole.resize(got > 0 ? static_cast<size_t>(got) : 0);
        Bytes piece(3000, 0xEE);
        const int64_t pieceGot = ntfs_attr_pread(na, 70000, 3000, piece.data(), offset);
        piece.resize(pieceGot > 0 ? static_cast<size_t>(pieceGot) : 0);
        ntfs_attr_close(na);
        EXPECT_EQ(0, ntfs_inode_close(ni, offset));

        // The writers.
        NtfsBootSector boot;
        std::vector<MftExtent> extents;
        ASSERT_NO_FATAL_FAILURE(WriterView(v, boot, extents));
        NtfsFileData data;
        ASSERT_EQ(NtfsDataFind::Ok, data.Read(*disk, offset, extents.data(), boot, record));
        ASSERT_TRUE(data.Compressed());
        Bytes readBuffer(kCbWriterBuffer), expandBuffer(kCbWriterBuffer);
        BytesSink sink;
        const CopyOutcome copied = data.Copy(*disk, offset, boot, size, readBuffer.data(), expandBuffer.data(),
                                             kCbWriterBuffer, sink);
        ntfs_umount(v, offset);
        Unserve();

        const std::string engineMd5 = tst::Md5::Of(whole), pieceMd5 = tst::Md5::Of(piece),
                          copyMd5 = tst::Md5::Of(sink.bytes);
        EXPECT_EQ(c.engineGot, got);
        EXPECT_EQ(c.engineError, error);
        EXPECT_EQ(c.engineMd5, engineMd5);
        EXPECT_EQ(c.pieceGot, pieceGot);
        EXPECT_EQ(c.pieceMd5, pieceMd5);
        EXPECT_EQ(c.copyEnd, copied.end);
        EXPECT_EQ(c.copyBytes, copied.bytes);
        EXPECT_EQ(c.copyBytes, sink.bytes.size());
        EXPECT_EQ(c.copyDamaged, copied.damaged);
        EXPECT_EQ(c.copyUnreadable, copied.unreadable);
        EXPECT_EQ(c.copyMd5, copyMd5);
        if (::testing::Test::HasFailure() && !reported) {
            reported = true;
            ADD_FAILURE() << "as read: " << got << ", " << error << ", \"" << engineMd5 << "\", " << pieceGot
                          << ", \"" << pieceMd5 << "\", CopyEnd(" << int(copied.end) << "), " << copied.bytes << ", "
                          << copied.damaged << ", " << copied.unreadable << ", \"" << copyMd5 << "\"";
        }
    }
    bool reported = false;  // the first case that failed shows what the readers gave, in the table's order
};

TEST_F(NtfsCompressedBlocks, EachReaderGivesWhatItAlwaysGave) {
    const Bytes text0 = CbText(kCbBlock, 0), text1 = CbText(kCbBlock, 7), text2 = CbText(kCbBlock, 19);
    const Bytes noise0 = rect::Pattern(kCbBlock, 1), noise1 = rect::Pattern(kCbBlock, 2);
    // A stored block, then a compressed one whose second chunk does not decode.
    const auto storedThenBroken = [&](CbLayout& l) {
        l.Data(noise0);
        const Bytes p = CbFirstChunkBroken(text0);
        l.Data(p);
        l.Hole(16 - p.size() / kCbCluster);
    };
    const CbCase cases[] = {
        {"all compressed", [&](CbLayout& l) { l.Compressed(text0), l.Compressed(text1), l.Compressed(text2); },
         3 * kCbBlock, 0, -1, -1,
         196608, 0, "6b05edeb86eb4bca354e579b88a20cac", 3000, "4fb85498d3bb188ad4cb569c9baa3ef1",
         CopyEnd::Complete, 196608, false, 0, "6b05edeb86eb4bca354e579b88a20cac"},
        {"stored, the file ending inside the last block", [&](CbLayout& l) { l.Data(noise0), l.Data(noise1); },
         2 * kCbBlock - 3000, 0, -1, -1,
         128072, 0, "2006b42c100435f4f9f15a50f7411919", 3000, "5c2f11f5b06b11b0baf7af7b12f3e171",
         CopyEnd::Complete, 128072, false, 0, "2006b42c100435f4f9f15a50f7411919"},
        {"partly sparse: a hole inside, a hole first", [&](CbLayout& l) {
             l.Compressed(text0);
             // Its LZNT1 data, a hole, then clusters past the data's end marker.
             const Bytes p = CbPacked(text1);
             l.Data(p);
             l.Hole(2);
             const auto rest = static_cast<std::ptrdiff_t>(kCbBlock - p.size() - 2 * kCbCluster);
             l.Data(Bytes(noise1.begin(), noise1.begin() + rest));
             l.Hole(8);
             l.Data(Bytes(text1.begin(), text1.begin() + 8 * kCbCluster));
         },
         3 * kCbBlock, 0, -1, -1,
         196608, 0, "45f63ce2b9eea034d341ef33a21ea0a0", 3000, "4fb85498d3bb188ad4cb569c9baa3ef1",
         CopyEnd::Complete, 196608, false, 0, "45f63ce2b9eea034d341ef33a21ea0a0"},
        {"wholly sparse between two", [&](CbLayout& l) { l.Compressed(text0), l.Hole(16), l.Data(noise0); },
         3 * kCbBlock, 0, -1, -1,
         196608, 0, "7e4f67fa445018d83b6a4d4be54156d9", 3000, "0efa007088f326bbc072c34315f3edb8",
         CopyEnd::Complete, 196608, false, 0, "7e4f67fa445018d83b6a4d4be54156d9"},
        {"last unit short, compressed", [&](CbLayout& l) {
             l.Compressed(text0);
             const Bytes p = CbPacked(Bytes(text1.begin(), text1.begin() + 30000));
             l.Data(p);
             l.Hole(8 - p.size() / kCbCluster);
         },
         kCbBlock + 30000, 0, -1, -1,
         95536, 0, "bdbacc7258bf919b40443006c18c575e", 3000, "4fb85498d3bb188ad4cb569c9baa3ef1",
         CopyEnd::Complete, 95536, false, 0, "bdbacc7258bf919b40443006c18c575e"},
        {"last unit short, its clusters not LZNT1", [&](CbLayout& l) {
             l.Data(noise0);
             l.Data(Bytes(noise1.begin(), noise1.begin() + 8 * kCbCluster));
         },
         kCbBlock + 30000, 0, -1, -1,
         65536, kNtfsErrTooLong, "6f4846391dc2ccb53ed6d9e02c663790", -1, "d41d8cd98f00b204e9800998ecf8427e",
         CopyEnd::Complete, 95536, true, 0, "5d84dad0ca78df55f40e4770d81988f1"},
        {"runs end inside a block the allocation covers", [&](CbLayout& l) {
             l.Compressed(text0);
             l.Data(CbPacked(Bytes(text1.begin(), text1.begin() + 30000)));
             l.allocatedClusters = 32;
         },
         kCbBlock + 30000, 0, -1, -1,
         65536, kNtfsErrRange, "168af04b25a848abb690aa7a1d15244f", -1, "d41d8cd98f00b204e9800998ecf8427e",
         CopyEnd::Complete, 95536, false, 0, "bdbacc7258bf919b40443006c18c575e"},
        {"runs end before the size", [&](CbLayout& l) { l.Compressed(text0); },
         2 * kCbBlock, 0, -1, -1,
         65536, kNtfsErrNotFound, "168af04b25a848abb690aa7a1d15244f", -1, "d41d8cd98f00b204e9800998ecf8427e",
         CopyEnd::Short, 65536, false, 0, "168af04b25a848abb690aa7a1d15244f"},
        {"damaged chunk inside the file", storedThenBroken,
         2 * kCbBlock, 0, -1, -1,
         65536, kNtfsErrTooLong, "6f4846391dc2ccb53ed6d9e02c663790", -1, "d41d8cd98f00b204e9800998ecf8427e",
         CopyEnd::Complete, 131072, true, 0, "7d29a472295189e2106639bddb0aeadc"},
        {"damaged chunk past the file's end", storedThenBroken,
         kCbBlock + 4000, 0, -1, -1,
         65536, kNtfsErrTooLong, "6f4846391dc2ccb53ed6d9e02c663790", 0, "d41d8cd98f00b204e9800998ecf8427e",
         CopyEnd::Complete, 69536, false, 0, "9f078c8c86b8bf0bcfe80a99aefb5446"},
        {"unreadable sector in compressed data", [&](CbLayout& l) { l.Data(noise0), l.Compressed(text0); },
         2 * kCbBlock, 0, 16 * 8 + 1, 16 * 8 + 1,
         65536, kNtfsErrIo, "6f4846391dc2ccb53ed6d9e02c663790", -1, "d41d8cd98f00b204e9800998ecf8427e",
         CopyEnd::Complete, 131072, false, 512, "5d9a571f3018e69d43c171b2ff5ecedf"},
        {"unreadable sector in a stored block", [&](CbLayout& l) { l.Data(noise0), l.Data(noise1); },
         2 * kCbBlock, 0, 16 * 8 + 40, 16 * 8 + 41,
         65536, kNtfsErrIo, "6f4846391dc2ccb53ed6d9e02c663790", 3000, "5c2f11f5b06b11b0baf7af7b12f3e171",
         CopyEnd::Complete, 131072, false, 1024, "037326f693e3fec512354aa337257b4a"},
        // Past the file's end a stored block is slack: its bad sectors are no damage to the file.
        {"unreadable sectors in a stored block past the file's end", [&](CbLayout& l) { l.Data(noise0), l.Data(noise1); },
         2 * kCbBlock - 3000, 0, 16 * 8 + 125, 16 * 8 + 126,
         128072, 0, "2006b42c100435f4f9f15a50f7411919", 3000, "5c2f11f5b06b11b0baf7af7b12f3e171",
         CopyEnd::Complete, 128072, false, 0, "2006b42c100435f4f9f15a50f7411919"},
        // Past the end of its LZNT1 data a compressed block's clusters are slack: a bad sector there
        // holds none of the file's bytes; one inside the data does.
        {"unreadable sector of a compressed block past its data's end", [&](CbLayout& l) {
             l.Data(noise0);
             l.Compressed(Bytes(text1.begin(), text1.begin() + 6000));
         },
         kCbBlock + 6000, 0, 16 * 8 + 7, 16 * 8 + 7,
         65536, kNtfsErrIo, "6f4846391dc2ccb53ed6d9e02c663790", -1, "d41d8cd98f00b204e9800998ecf8427e",
         CopyEnd::Complete, kCbBlock + 6000, false, 0, "f0f36f91e1850f73dff21200a1eb62e2"},
        {"unreadable sector of a compressed block at its data's start", [&](CbLayout& l) {
             l.Data(noise0);
             l.Compressed(Bytes(text1.begin(), text1.begin() + 6000));
         },
         kCbBlock + 6000, 0, 16 * 8, 16 * 8,
         65536, kNtfsErrIo, "6f4846391dc2ccb53ed6d9e02c663790", -1, "d41d8cd98f00b204e9800998ecf8427e",
         CopyEnd::Complete, kCbBlock + 6000, false, 512, "448266c291c9968c0c30de6e06ce3f47"},
        {"hole first, the clusters after it unreadable", [&](CbLayout& l) {
             l.Hole(8);
             l.Data(Bytes(noise0.begin(), noise0.begin() + 8 * kCbCluster));
         },
         kCbBlock, 0, 8 + 3, 8 + 3,
         65536, 0, "fcd6bcb56c1689fcef28b57c22475bad", 0, "d41d8cd98f00b204e9800998ecf8427e",
         // A block whose first cluster is a hole holds no data: neither reader reads the clusters after it.
         CopyEnd::Complete, 65536, false, 0, "fcd6bcb56c1689fcef28b57c22475bad"},
        {"initialized size inside the second block", [&](CbLayout& l) { l.Compressed(text0), l.Data(noise0); },
         2 * kCbBlock, kCbBlock + 1000, -1, -1,
         131072, 0, "d3891d3a549588a5e73a464b99246126", 3000, "0efa007088f326bbc072c34315f3edb8",
         CopyEnd::Complete, 131072, false, 0, "d3891d3a549588a5e73a464b99246126"},
    };
    for (const CbCase& c : cases) ASSERT_NO_FATAL_FAILURE(Check(c));
    // The pins of the sound files are their data.
    Bytes texts = text0;
    texts.insert(texts.end(), text1.begin(), text1.end());
    texts.insert(texts.end(), text2.begin(), text2.end());
    EXPECT_EQ(tst::Md5::Of(texts), cases[0].engineMd5);
    Bytes noises = noise0;
    noises.insert(noises.end(), noise1.begin(), noise1.end() - 3000);
    EXPECT_EQ(tst::Md5::Of(noises), cases[1].engineMd5);
    Bytes slack = noise0;
    slack.insert(slack.end(), text1.begin(), text1.begin() + 6000);
    EXPECT_EQ(tst::Md5::Of(slack), cases[13].copyMd5);
    EXPECT_STREQ("unreadable sector of a compressed block past its data's end", cases[13].name);
}

} // namespace
