#include "carver/zip/ZipStream.h"

#include <algorithm>

#include "carver/zip/ZipSearch.h"
#include "platform/Crc32.h"

namespace zipfind {

uint64_t RunBefore(DeviceWindow& w, uint64_t at) {
    uint8_t last = 0;
    if (at == 0 || !w.U8(at - 1, last) || !FreeSpaceByte(last)) return at;
    // No further back than the sector that holds the byte kSameRunLimit
    // before `at`.
    const uint64_t floor = at > kSameRunLimit ? SectorDown(at - kSameRunLimit) : 0;
    uint64_t q = at;
    // Back in pieces that grow while the run goes on: a long run costs a few
    // reads, not one for each of its sectors. A piece that does not read
    // whole holds an unreadable sector, where the run is known no further:
    // sector by sector down to it (the piece's read holds those above it).
    constexpr uint64_t kLargestPiece = 256 << 10;
    uint64_t piece = kSearchStep;
    bool sectors = false;
    while (q > floor) {
        const uint64_t below = sectors ? q - 1 : q > piece ? q - piece : 0;
        const uint64_t from = std::max(floor, SectorDown(below));
        const plm::ByteView v = w.Ahead(from, static_cast<uint32_t>(q - from));
        if (v.size() < q - from) {
            if (sectors) break;
            sectors = true;
            continue;
        }
        size_t k = static_cast<size_t>(q - from);
        while (k > 0 && v.u8(k - 1) == last) --k;
        q = from + k;
        if (k > 0) break;
        piece = std::min(piece * 2, kLargestPiece);
    }
    return q;
}

DecodedStream DecodeStream(DeviceWindow& w, Inflater& inflater, uint64_t from) {
    DecodedStream s;
    s.stop = from;
    z_stream* zs = inflater.Start();
    if (!zs) {
        s.how = DecodedStream::Undecodable;
        return s;
    }
    z_stream& z = *zs;
    uint8_t* const out = inflater.Out();
    FileStarts files(from, true);
    SameRuns runs(kSameRun, true), longRuns(kLongestOwnRun + 1, true);
    // Where the first run of free space began that the stream read as
    // Huffman codes: only a stream that ran past its end does.
    uint64_t foreign = kNowhere;
    uint64_t pos = from;
    for (;;) {
        w.Step();
        if (pos >= kZipCap) break;
        const Stretch piece = StretchAt(w, pos);
        if (piece.view.empty()) {
            if (w.Unreadable(pos)) s.how = DecodedStream::Gap;
            break;
        }
        files.In(pos, piece);
        // The input goes in pieces that end on sector boundaries, so that
        // where a damaged stream is found broken does not depend on where
        // the window ends.
        size_t used = 0;
        int r = Z_OK;
        while (used < piece.n) {
            if (w.Stopped()) {
                r = Z_STREAM_ERROR;
                break;
            }
            const uint64_t at = pos + used;
            const size_t len =
                static_cast<size_t>(std::min<uint64_t>(piece.n - used, SectorDown(at) + kScanSector - at));
            const uint8_t* const in = piece.view.data() + used;
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(len);
            // A sector of free space: what it decodes to tells whose it is.
            const bool freeSector = foreign == kNowhere && len == kScanSector && FreeSpaceByte(in[0]) &&
                                    Uniform256(in) && Uniform256(in + 256) && in[0] == in[256];
            const uint64_t plainBefore = s.plain;
            int outByte = -1;  // the one byte it decoded to, while there is one
            bool outUniform = true;
            do {
                z.next_out = out;
                z.avail_out = kInflatedChunk;
                r = inflate(&z, Z_NO_FLUSH);
                const uInt produced = kInflatedChunk - z.avail_out;
                s.crc = plm::Crc32(out, produced, s.crc);
                s.plain += produced;
                if (freeSector && outUniform && produced > 0) {
                    if (outByte < 0) outByte = out[0];
                    outUniform = std::all_of(out, out + produced, [outByte](uint8_t b) { return b == outByte; });
                }
            } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
            const size_t taken = len - z.avail_in;
            runs.Feed(at, in, taken);
            longRuns.Feed(at, in, taken);
            if (freeSector && taken == kScanSector) {
                // Its own: the data of a stored block (the same bytes out),
                // or the matches that a long run of its data compresses to
                // (one byte out, more than literals can give). Huffman codes
                // read from free space give literals, or matches that copy
                // what came before.
                const uint64_t produced = s.plain - plainBefore;
                const bool copied = produced == taken && outUniform && outByte == in[0];
                const bool compressedRun = outUniform && produced > 8 * uint64_t(taken);
                if (!copied && !compressedRun) foreign = runs.LastStart();
            }
            used += taken;
            if (r == Z_BUF_ERROR && z.avail_in == 0) r = Z_OK;  // wants more input
            if (r != Z_OK || runs.Last() >= kSameRunLimit) break;
        }
        pos += used;
        if (r == Z_STREAM_END) {
            s.how = DecodedStream::Ended;
            break;
        }
        if (r != Z_OK || runs.Last() >= kSameRunLimit) break;
    }
    s.stop = pos;
    // Runs that the stream decoded as its data and left are its own (a
    // sparse file, a disk image). Free space it ran into is a run it read as
    // Huffman codes, one it is still in where it stops, one longer than a
    // stream holds, or one that ends where another file begins.
    uint64_t other = files.First();
    if (other < s.stop) {
        const uint64_t run = RunBefore(w, other);
        if (run + kSameRun <= other && run >= from) other = run;
    }
    // The run it stops in counts with the bytes of it that follow: a stream
    // that broke a few bytes into free space stopped there too.
    uint64_t inRun = kNowhere;
    if (runs.Last() >= kSameRun) {
        inRun = runs.LastStart();
    } else if (runs.Last() > 0 && s.how == DecodedStream::Broke) {
        const plm::ByteView after = w.Ahead(s.stop, static_cast<uint32_t>(kSameRun));
        uint64_t k = 0;
        while (k < after.size() && runs.Last() + k < kSameRun && after.u8(k) == runs.LastByte()) ++k;
        if (runs.Last() + k >= kSameRun) inRun = runs.LastStart();
    }
    s.guess = std::min({inRun, longRuns.First(), other, foreign});
    if (s.guess >= s.stop) s.guess = kNowhere;
    return s;
}

DataProof ProveData(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, uint64_t bytes, bool deflated) {
    DataProof proof;
    z_stream* z = deflated ? inflater.Start() : nullptr;
    if (deflated && !z) return proof;
    uint8_t* const out = inflater.Out();
    const uint64_t end = dataAt + bytes;
    int r = Z_OK;
    for (uint64_t pos = dataAt; pos < end;) {
        w.Step();
        const plm::ByteView v = w.Ahead(pos, static_cast<uint32_t>(std::min<uint64_t>(end - pos, 256 << 10)));
        if (v.empty()) return proof;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(v.size(), end - pos));
        if (!deflated) {
            proof.crc = plm::Crc32(v.data(), n, proof.crc);
            proof.plain += n;
            pos += n;
            continue;
        }
        if (r == Z_STREAM_END) return proof;  // the stream ended before the data did
        z->next_in = const_cast<Bytef*>(v.data());
        z->avail_in = static_cast<uInt>(n);
        do {
            if (w.Stopped()) return proof;
            z->next_out = out;
            z->avail_out = kInflatedChunk;
            r = inflate(z, Z_NO_FLUSH);
            const uInt produced = kInflatedChunk - z->avail_out;
            proof.crc = plm::Crc32(out, produced, proof.crc);
            proof.plain += produced;
        } while (r == Z_OK && (z->avail_in > 0 || z->avail_out == 0));
        if (r == Z_BUF_ERROR && z->avail_in == 0) r = Z_OK;
        if (r != Z_OK && r != Z_STREAM_END) return proof;
        if (r == Z_STREAM_END && z->avail_in > 0) return proof;
        pos += n;
    }
    proof.whole = !deflated || r == Z_STREAM_END;
    return proof;
}

} // namespace zipfind
