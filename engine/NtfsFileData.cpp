#include "engine/NtfsFileData.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ntfs/format/Lznt1.h"
#include "ntfs/format/MftRecordWindow.h"
#include "ntfs/format/NtfsAttributeList.h"
#include "ntfs/format/NtfsCompressionBlock.h"
#include "ntfs/format/NtfsDataAttribute.h"
#include "platform/ByteView.h"
#include "platform/Device.h"

namespace {

// Compression blocks larger than this are not made by any NTFS (16 clusters
// of at most 4 KiB); a larger unit in a record is damage.
constexpr unsigned kMaxCompressionUnit = 8;

// A run with clusters that the volume holds; cluster 0 is the boot sector,
// never a file's data.
bool RunOnVolume(const NtfsRun& r, uint64_t totalClusters) {
    return r.start != 0 && r.start < totalClusters && r.length <= totalClusters - r.start;
}

} // namespace

NtfsDataFind NtfsFileData::Read(plm::Device& device, uint64_t partitionOffset, const MftExtent* extents,
                                const NtfsBootSector& boot, uint64_t record, MftRecordWindow* window) {
    m_resident = false;
    m_recordDamaged = false;
    m_value.clear();
    m_runs.clear();
    m_initializedSize = 0;
    m_compressionUnit = 0;
    const uint32_t size = static_cast<uint32_t>(boot.nMftRecordBytes);
    if (size < 256 || size > kNtfsBufferBytes) return NtfsDataFind::Unreadable;
    std::vector<uint8_t> buffer(size);
    switch (ReadMftRecord(device, partitionOffset, extents, boot, record, buffer.data(), window)) {
    case MftRecordRead::Ok: break;
    case MftRecordRead::Damaged: m_recordDamaged = true; break;
    case MftRecordRead::NotFile: return NtfsDataFind::NotFile;
    case MftRecordRead::NoExtent:
    case MftRecordRead::Unreadable: return NtfsDataFind::Unreadable;
    }
    // The data starts at the unnamed $DATA whose lowest VCN is 0; a file in
    // many runs keeps its later pieces, or all of them, in extension records
    // that the attribute list names. A runlist that runs past its attribute,
    // or a piece that cannot be read, keeps the runs before it.
    NtfsDataQuery query;
    query.firstPieceOnly = true;
    NtfsRecordSource source;
    source.device = &device;
    source.partitionOffset = partitionOffset;
    source.boot = boot;
    source.extents = extents;
    source.window = window;
    NtfsDataAttribute data;
    FindWholeNtfsData(plm::ByteView(buffer.data(), size), record, size, query, source, data);
    if (!data.found) return NtfsDataFind::NoData;
    if (data.piecesMissing) m_recordDamaged = true;
    m_resident = !data.nonResident;
    m_value.assign(data.value.data(), data.value.data() + data.value.size());
    m_runs = std::move(data.runs);
    m_initializedSize = data.initializedSize;
    m_compressionUnit = data.compressionUnit;
    return NtfsDataFind::Ok;
}

bool NtfsFileData::HasHoles() const {
    if (m_resident) return false;
    if (m_compressionUnit) return true;
    for (const NtfsRun& r : m_runs)
        if (r.sparse) return true;
    return false;
}

uint64_t NtfsFileData::BytesOutsideHoles(const NtfsBootSector& boot, uint64_t size) const {
    if (m_resident) return std::min<uint64_t>(size, m_value.size());
    const uint64_t cluster = NtfsClusterBytes(boot);
    const uint64_t total = NtfsTotalClusters(boot);
    if (cluster == 0 || size == 0) return 0;
    uint64_t stored = 0;
    if (m_compressionUnit) {
        if (m_compressionUnit > kMaxCompressionUnit) return 0;
        // Blocks are counted once, however many runs touch them; the copy
        // reads the runs in VCN order, so the blocks come in order too.
        const uint64_t blockClusters = uint64_t(1) << m_compressionUnit;
        const uint64_t blockBytes = blockClusters * cluster;
        const uint64_t lastBlock = (size - 1) / blockBytes;
        uint64_t vcn = 0, next = 0;  // next: the first block not yet counted
        for (const NtfsRun& run : m_runs) {
            if (run.length == 0) continue;
            if (!run.sparse && !RunOnVolume(run, total)) break;
            if (run.length > ~uint64_t(0) - vcn) break;
            if (!run.sparse) {
                const uint64_t from = std::max(vcn / blockClusters, next);
                const uint64_t to = std::min((vcn + run.length - 1) / blockClusters, lastBlock);
                if (from <= to) {
                    stored += (to - from + 1) * blockBytes;
                    if (to == lastBlock) stored -= (lastBlock + 1) * blockBytes - size;
                    next = to + 1;
                }
            }
            vcn += run.length;
            if (next > lastBlock) break;
        }
        return stored;
    }
    uint64_t at = 0;  // the file byte the run starts at
    for (const NtfsRun& run : m_runs) {
        if (at >= size) break;
        if (run.sparse) {
            if (run.length > ~uint64_t(0) / cluster) break;
            at = run.length * cluster > ~uint64_t(0) - at ? ~uint64_t(0) : at + run.length * cluster;
            continue;
        }
        if (!RunOnVolume(run, total)) break;
        const uint64_t bytes = run.length * cluster;
        stored += std::min(bytes, size - at);
        at = bytes > ~uint64_t(0) - at ? ~uint64_t(0) : at + bytes;
    }
    return stored;
}

CopyOutcome NtfsFileData::Copy(plm::Device& device, uint64_t partitionOffset, const NtfsBootSector& boot,
                               uint64_t size, uint8_t* readBuffer, uint8_t* expandBuffer, uint32_t bufferBytes,
                               DataSink& sink) const {
    CopyOutcome r = CopyData(device, partitionOffset, boot, size, readBuffer, expandBuffer, bufferBytes, sink);
    if (m_recordDamaged) r.damaged = true;
    return r;
}

CopyOutcome NtfsFileData::CopyData(plm::Device& device, uint64_t partitionOffset, const NtfsBootSector& boot,
                                   uint64_t size, uint8_t* readBuffer, uint8_t* expandBuffer, uint32_t bufferBytes,
                                   DataSink& sink) const {
    CopyOutcome r;
    if (m_resident) {
        const uint64_t n = std::min<uint64_t>(size, m_value.size());
        if (n && !sink.Put(m_value.data(), static_cast<uint32_t>(n))) {
            r.end = CopyEnd::WriteFailed;
            return r;
        }
        r.bytes = n;
        r.end = n >= size ? CopyEnd::Complete : CopyEnd::Short;
        return r;
    }
    if (m_compressionUnit)
        return CopyCompressed(device, partitionOffset, boot, size, readBuffer, expandBuffer, bufferBytes, sink);

    const uint64_t cluster = NtfsClusterBytes(boot);
    const uint64_t total = NtfsTotalClusters(boot);
    std::vector<ByteExtent> extents;
    if (cluster == 0) return CopyExtents(device, extents, size, m_initializedSize, NtfsSectorUnit(boot), readBuffer,
                                         bufferBytes, sink);
    for (const NtfsRun& run : m_runs) {
        if (run.sparse) {
            // No volume has a hole this long; the length is damage.
            if (run.length > ~uint64_t(0) / cluster) break;
            extents.push_back(ByteExtent{0, run.length * cluster, true});
            continue;
        }
        if (!RunOnVolume(run, total)) break;
        extents.push_back(ByteExtent{partitionOffset + run.start * cluster, run.length * cluster, false});
    }
    return CopyExtents(device, extents, size, m_initializedSize, NtfsSectorUnit(boot), readBuffer, bufferBytes, sink);
}

CopyOutcome NtfsFileData::CopyCompressed(plm::Device& device, uint64_t partitionOffset, const NtfsBootSector& boot,
                                         uint64_t size, uint8_t* readBuffer, uint8_t* expandBuffer,
                                         uint32_t bufferBytes, DataSink& sink) const {
    CopyOutcome r;
    r.end = CopyEnd::Short;
    const uint64_t cluster = NtfsClusterBytes(boot);
    const uint64_t total = NtfsTotalClusters(boot);
    if (m_compressionUnit > kMaxCompressionUnit || cluster == 0) return r;
    const uint64_t blockClusters = uint64_t(1) << m_compressionUnit;
    const uint64_t blockBytes64 = blockClusters * cluster;
    if (blockBytes64 > bufferBytes) return r;
    const uint32_t blockBytes = static_cast<uint32_t>(blockBytes64);
    const uint32_t unit = NtfsSectorUnit(boot);

    // The runs with their first VCN, for the walk block by block.
    struct Piece {
        uint64_t vcn, length, lcn;
        bool real;
    };
    std::vector<Piece> pieces;
    uint64_t vcn = 0;
    for (const NtfsRun& run : m_runs) {
        if (run.length == 0) continue;
        if (!run.sparse && !RunOnVolume(run, total)) break;  // the data ends at a run off the volume
        if (run.length > ~uint64_t(0) - vcn) break;
        pieces.push_back(Piece{vcn, run.length, run.start, !run.sparse});
        vcn += run.length;
    }
    const uint64_t mapped = vcn;

    // The writers salvage what they can: an unreadable sector is zeros
    // (and counted), as are clusters that no run maps, and a block that does
    // not expand goes out as far as it does. Only the file's bytes of a
    // stored block are read, and a compressed one is expanded only over the
    // chunks that hold them: past the file's end the block may hold anything
    // (cluster slack), and a bad sector there is no damage to the file. Of a
    // compressed block only the bytes the expansion looked at hold the file:
    // a bad sector after its data's end marker costs nothing.
    NtfsBlockRequest request;
    request.clusterBytes = static_cast<uint32_t>(cluster);
    request.blockClusters = static_cast<uint32_t>(blockClusters);
    request.packedBytes = blockBytes;
    std::vector<ByteExtent> lost, pieceLost;  // lost: the block's unread bytes, at block bytes
    const NtfsBlockPieceReader readPiece = [&](const NtfsBlockPiece& piece, uint8_t* out) {
        if (piece.kind != NtfsBlockSpanKind::Data) return true;
        const uint64_t at = partitionOffset + piece.volumeByte;
        if (ReadPiece(device, at, out, piece.bytes, blockBytes - piece.blockByte, unit, &pieceLost))
            for (const ByteExtent& g : pieceLost) lost.push_back(ByteExtent{piece.blockByte + (g.offset - at), g.length});
        return true;
    };
    std::vector<NtfsBlockSpan> spans;
    size_t first = 0;  // first piece that may overlap the current block
    for (uint64_t block = 0; r.bytes < size; ++block) {
        if (!sink.Continue()) {
            r.end = CopyEnd::Stopped;
            return r;
        }
        const uint64_t v0 = block * blockClusters;
        if (v0 >= mapped) return r;  // the runlist ends before the size
        while (first < pieces.size() && pieces[first].vcn + pieces[first].length <= v0) ++first;
        spans.clear();
        uint64_t next = v0;  // the first cluster of the block no span holds yet
        for (size_t i = first; i < pieces.size() && pieces[i].vcn < v0 + blockClusters; ++i) {
            const Piece& p = pieces[i];
            const uint64_t from = std::max(p.vcn, v0);
            const uint64_t to = std::min(p.vcn + p.length, v0 + blockClusters);
            spans.push_back(NtfsBlockSpan{p.real ? NtfsBlockSpanKind::Data : NtfsBlockSpanKind::Hole,
                                          p.lcn + (from - p.vcn), to - from});
            next = to;
        }
        if (next < v0 + blockClusters)
            spans.push_back(NtfsBlockSpan{NtfsBlockSpanKind::Unmapped, 0, v0 + blockClusters - next});

        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(blockBytes, size - r.bytes));
        request.storedBytes = n;
        request.expandBytes =
            std::min<uint32_t>(blockBytes, (n + kLznt1ChunkBytes - 1) / kLznt1ChunkBytes * kLznt1ChunkBytes);
        lost.clear();
        const NtfsBlockResult got = ReadNtfsCompressionBlock(spans, request, readBuffer, expandBuffer, readPiece);
        const uint64_t used = got.kind == NtfsBlockKind::Compressed ? got.packedUsed : blockBytes;
        // A gap the expansion reached costs all its bytes: what it decoded
        // from there on may be wrong, however few of them it looked at.
        for (const ByteExtent& g : lost)
            if (g.offset < used) r.unreadable += g.length;
        if (got.expandFailed) r.damaged = true;
        bool ok;
        if (got.kind == NtfsBlockKind::Sparse) {
            ok = sink.PutZeros(n);
        } else {
            uint8_t* out = got.bytes;
            if (r.bytes + n > m_initializedSize) {
                const uint64_t keep = m_initializedSize > r.bytes ? m_initializedSize - r.bytes : 0;
                std::memset(out + keep, 0, static_cast<size_t>(n - keep));
            }
            ok = sink.Put(out, n);
        }
        if (!ok) {
            r.end = CopyEnd::WriteFailed;
            return r;
        }
        r.bytes += n;
    }
    r.end = CopyEnd::Complete;
    return r;
}
