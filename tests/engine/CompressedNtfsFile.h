// NTFS-compressed files on generated volumes, stored block by block the way
// Windows stores them (compression unit 4: 16 clusters per block): a block
// whose LZNT1 data saves at least a cluster keeps that data in its first
// clusters and leaves the rest a hole; any other block is stored as it is;
// a block of zeros is all hole.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/Lznt1Encoder.h"

namespace rect {

constexpr uint64_t kCompressionBlockClusters = 16;

struct CompressedLayout {
    std::vector<tb::NtfsRun> runs;
    std::vector<uint8_t> vcnImage;  // the clusters' bytes in VCN order (holes as zeros)
    unsigned compressedBlocks = 0, storedBlocks = 0, holeBlocks = 0;
};

// The runs of `data` placed from cluster `firstLcn` on; real clusters of
// consecutive blocks that follow one another on the volume are one run.
inline CompressedLayout LayOutCompressed(const std::vector<uint8_t>& data, uint64_t clusterBytes, uint64_t firstLcn) {
    CompressedLayout out;
    const uint64_t blockBytes = kCompressionBlockClusters * clusterBytes;
    uint64_t lcn = firstLcn;
    auto addRun = [&](uint64_t at, uint64_t length, bool sparse) {
        if (!out.runs.empty()) {
            tb::NtfsRun& last = out.runs.back();
            if (sparse && last.sparse) {
                last.length += length;
                return;
            }
            if (!sparse && !last.sparse && last.lcn + last.length == at) {
                last.length += length;
                return;
            }
        }
        out.runs.push_back(tb::NtfsRun{sparse ? 0 : at, length, sparse});
    };
    for (uint64_t at = 0; at < data.size(); at += blockBytes) {
        const uint64_t end = std::min<uint64_t>(data.size(), at + blockBytes);
        const std::vector<uint8_t> block(data.begin() + static_cast<std::ptrdiff_t>(at),
                                         data.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<uint8_t> stored(blockBytes, 0);
        if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) {
            addRun(0, kCompressionBlockClusters, true);
            ++out.holeBlocks;
        } else {
            const std::vector<uint8_t> packed = tst::Lznt1Compress(block);
            const uint64_t clusters = (packed.size() + clusterBytes - 1) / clusterBytes;
            if (clusters < kCompressionBlockClusters) {
                std::copy(packed.begin(), packed.end(), stored.begin());
                addRun(lcn, clusters, false);
                addRun(0, kCompressionBlockClusters - clusters, true);
                lcn += clusters;
                ++out.compressedBlocks;
            } else {
                std::copy(block.begin(), block.end(), stored.begin());
                addRun(lcn, kCompressionBlockClusters, false);
                lcn += kCompressionBlockClusters;
                ++out.storedBlocks;
            }
        }
        out.vcnImage.insert(out.vcnImage.end(), stored.begin(), stored.end());
    }
    return out;
}

// Marks the unnamed $DATA of a record (as a reader sees it after its fix-up)
// compressed, with `size` as its real and initialized size.
inline void MarkDataCompressed(std::vector<uint8_t>& rec, uint64_t size) {
    size_t at = rec[0x14] | (rec[0x15] << 8);
    while (at + 0x40 <= rec.size()) {
        const uint32_t type = rec[at] | rec[at + 1] << 8 | rec[at + 2] << 16 | uint32_t(rec[at + 3]) << 24;
        const uint32_t length = rec[at + 4] | rec[at + 5] << 8 | rec[at + 6] << 16 | uint32_t(rec[at + 7]) << 24;
        if (type == 0xFFFFFFFF || length == 0) break;
        if (type == 0x80 && rec[at + 9] == 0 && rec[at + 8] == 1) {
            tb::PutU16(rec, at + 0x0C, 0x0001);
            rec[at + 0x22] = 4;
            tb::PutU64(rec, at + 0x30, size);
            tb::PutU64(rec, at + 0x38, size);
            return;
        }
        at += length;
    }
}

// Adds `data` as a compressed file whose clusters start at `firstLcn`.
inline uint64_t AddCompressedFile(tb::NtfsVolume& vol, uint64_t parent, const std::string& name,
                                  const std::vector<uint8_t>& data, uint64_t firstLcn, tb::NtfsEntryOptions o,
                                  CompressedLayout* layoutOut = nullptr) {
    CompressedLayout layout = LayOutCompressed(data, vol.ClusterBytes(), firstLcn);
    o.layout = tb::NtfsLayout::Explicit;
    o.runs = layout.runs;
    const uint64_t record = vol.AddFile(parent, name, layout.vcnImage, o);
    const uint64_t size = data.size();
    vol.PatchRecord(record, [size](std::vector<uint8_t>& rec) { MarkDataCompressed(rec, size); });
    if (layoutOut) *layoutOut = std::move(layout);
    return record;
}

// Data with blocks of every kind: text that compresses, noise that does
// not, zeros, and a last block cut short.
inline std::vector<uint8_t> MixedCompressibleData(uint64_t clusterBytes) {
    const uint64_t block = kCompressionBlockClusters * clusterBytes;
    std::vector<uint8_t> d;
    const std::string words = "Palimor brings back what was deleted. ";
    for (uint64_t i = 0; i < block; ++i) d.push_back(static_cast<uint8_t>(words[(i + i / 211) % words.size()]));
    uint32_t x = 12345;
    for (uint64_t i = 0; i < block; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        d.push_back(static_cast<uint8_t>(x));
    }
    d.insert(d.end(), block, 0);
    for (uint64_t i = 0; i < 5000; ++i) d.push_back(static_cast<uint8_t>('a' + i % 7));
    return d;
}

} // namespace rect
