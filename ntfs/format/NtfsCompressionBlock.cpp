/*
 * Decides from a block's spans whether the block is sparse, stored or compressed, then fills the
 * caller's buffers. A stored block gets the asked range read into `packed`. A compressed block
 * gets its packed bytes read, unmapped clusters included, and then expanded by Lznt1Expand into
 * `expanded`. Every device read goes through the caller's piece reader, in block order, and a
 * false from it stops the read.
 */
#include "ntfs/format/NtfsCompressionBlock.h"

#include <algorithm>
#include <cstring>

#include "ntfs/format/Lznt1.h"

NtfsBlockKind ClassifyNtfsCompressionBlock(const std::vector<NtfsBlockSpan>& spans, uint64_t blockClusters) {
    if (spans.empty() || spans.front().kind != NtfsBlockSpanKind::Data) return NtfsBlockKind::Sparse;
    uint64_t data = 0;
    for (const NtfsBlockSpan& s : spans) {
        if (s.kind != NtfsBlockSpanKind::Data) return NtfsBlockKind::Compressed;
        // With 16-cluster blocks, spans of Data 10 then Data 10 reach 16 and the block is Stored.
        // Data 5 then a Hole gives Compressed, and so do Data spans that end early. The min keeps
        // data from passing blockClusters.
        data += std::min(s.clusters, blockClusters - data);
        if (data >= blockClusters) return NtfsBlockKind::Stored;
    }
    return NtfsBlockKind::Compressed;
}

namespace {

// Hands `read` the pieces of the spans with clusters (Data, or Unmapped when
// `unmapped`) inside the block's bytes [from, to).
bool ReadBlockRange(const std::vector<NtfsBlockSpan>& spans, const NtfsBlockRequest& request, uint64_t from,
                    uint64_t to, bool unmapped, uint8_t* packed, const NtfsBlockPieceReader& read) {
    const uint64_t cluster = request.clusterBytes;
    if (cluster == 0) return true;
    uint64_t at = 0;  // the block byte the span starts at
    for (const NtfsBlockSpan& s : spans) {
        if (at >= to) break;
        const uint64_t left = to - at;
        // The comparison comes before the multiply, so a huge span cannot overflow. For example,
        // with 4,096-byte clusters and the range [6000, 12000), spans Data 1 then Data 2 at lcn
        // 200: the first span ends at 4096 and is skipped, and the second gives volume byte
        // 200*4096+1904, block byte 6000 and 6,000 bytes.
        const uint64_t bytes = s.clusters > left / cluster ? left : s.clusters * cluster;
        const uint64_t begin = std::max(at, from), end = at + bytes;
        const bool wanted = s.kind == NtfsBlockSpanKind::Data || (unmapped && s.kind == NtfsBlockSpanKind::Unmapped);
        if (wanted && begin < end) {
            NtfsBlockPiece piece;
            piece.kind = s.kind;
            piece.volumeByte = s.lcn * cluster + (begin - at);
            piece.blockByte = static_cast<uint32_t>(begin);
            piece.bytes = static_cast<uint32_t>(end - begin);
            if (!read(piece, packed + begin)) return false;
        }
        at = end;
    }
    return true;
}

} // namespace

NtfsBlockResult ReadNtfsCompressionBlock(const std::vector<NtfsBlockSpan>& spans, const NtfsBlockRequest& request,
                                         uint8_t* packed, uint8_t* expanded, const NtfsBlockPieceReader& read) {
    NtfsBlockResult r;
    r.kind = ClassifyNtfsCompressionBlock(spans, request.blockClusters);
    if (r.kind == NtfsBlockKind::Sparse) return r;
    const uint64_t blockBytes = uint64_t(request.clusterBytes) * request.blockClusters;
    if (r.kind == NtfsBlockKind::Stored) {
        const uint64_t from = std::min<uint64_t>(request.storedFrom, blockBytes);
        const uint64_t to = std::min<uint64_t>(from + request.storedBytes, blockBytes);
        std::memset(packed + from, 0, static_cast<size_t>(to - from));
        r.readFailed = !ReadBlockRange(spans, request, from, to, false, packed, read);
        r.bytes = packed;
        return r;
    }
    // Clusters that no run maps are read too: whether they are zeros or
    // make the block unreadable is the caller's rule.
    std::memset(packed, 0, static_cast<size_t>(blockBytes));
    const uint32_t packedBytes = static_cast<uint32_t>(std::min<uint64_t>(request.packedBytes, blockBytes));
    if (!ReadBlockRange(spans, request, 0, packedBytes, true, packed, read)) {
        r.readFailed = true;
        return r;
    }
    // Packed bytes past the clamped packedBytes stay zero. bytes points at `expanded` even when
    // expansion fails, since the bytes the data did not reach are zeros.
    r.expandFailed = Lznt1Expand(expanded, request.expandBytes, packed, packedBytes, &r.packedUsed) != 0;
    r.bytes = expanded;
    return r;
}
