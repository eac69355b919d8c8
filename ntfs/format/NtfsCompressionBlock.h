// One compression block of an NTFS-compressed attribute, read and expanded:
// the one reader behind the engine's reads of compressed attributes
// (NtfsCompress.h) and the copies of compressed files that the recovery
// writers and previews make. The block's runs decide what it holds: nothing
// when its first cluster is a hole (the compressed data always starts
// there), its bytes as they are when every cluster lies on the volume, and
// otherwise LZNT1 data (Lznt1.h) in its first clusters, the rest a hole.
// How clusters are read, and what a failure costs, is the caller's.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

enum class NtfsBlockSpanKind {
    Data,      // clusters on the volume
    Hole,      // sparse: no clusters, zeros
    Unmapped,  // no run names these clusters (the runlist ends, or could not be read, inside the block)
};

// Clusters of one block, in order from its first.
struct NtfsBlockSpan {
    NtfsBlockSpanKind kind = NtfsBlockSpanKind::Hole;
    uint64_t lcn = 0;  // Data: the volume cluster of the span's first cluster
    uint64_t clusters = 0;
};

enum class NtfsBlockKind { Sparse, Stored, Compressed };

// What the block of `blockClusters` clusters that `spans` map holds (see above).
NtfsBlockKind ClassifyNtfsCompressionBlock(const std::vector<NtfsBlockSpan>& spans, uint64_t blockClusters);

// What of a block to read: the two readers differ in how much they take.
struct NtfsBlockRequest {
    uint32_t clusterBytes = 0;
    uint32_t blockClusters = 0;
    // A stored block: its bytes [storedFrom, storedFrom + storedBytes).
    uint32_t storedFrom = 0, storedBytes = 0;
    // A compressed block: its first `packedBytes` are read as its LZNT1 data
    // (what no span with clusters covers is zeros), and its first
    // `expandBytes` are expanded.
    uint32_t packedBytes = 0, expandBytes = 0;
};

// Bytes of a block the reader asks for: `bytes` bytes at the block's byte
// `blockByte`, lying at the volume's byte `volumeByte` when `kind` is Data.
// An Unmapped piece has no place on the volume: the caller says whether that
// is zeros or a failure.
struct NtfsBlockPiece {
    NtfsBlockSpanKind kind = NtfsBlockSpanKind::Data;
    uint64_t volumeByte = 0;
    uint32_t blockByte = 0;
    uint32_t bytes = 0;
};
// Reads a piece into `out` (the piece's place in the block buffer, zeros
// already); false ends the block's read.
using NtfsBlockPieceReader = std::function<bool(const NtfsBlockPiece& piece, uint8_t* out)>;

struct NtfsBlockResult {
    NtfsBlockKind kind = NtfsBlockKind::Sparse;
    bool readFailed = false;    // the piece reader said no: the block's bytes are not to be used
    bool expandFailed = false;  // the LZNT1 data did not decode: what it did not reach is zeros
    // The block's bytes from its first (valid over what was asked for), in
    // one of the caller's buffers; null for a sparse block, which is all zeros.
    uint8_t* bytes = nullptr;
    // Of a compressed block, the bytes from its first that the expansion
    // looked at: what a piece held past them (slack after the data's end
    // marker, chunks past those asked for) changed nothing of the result.
    uint32_t packedUsed = 0;
};

// Reads one block. `packed` holds the whole block (clusterBytes *
// blockClusters bytes), `expanded` at least `expandBytes`.
NtfsBlockResult ReadNtfsCompressionBlock(const std::vector<NtfsBlockSpan>& spans, const NtfsBlockRequest& request,
                                         uint8_t* packed, uint8_t* expanded, const NtfsBlockPieceReader& read);
