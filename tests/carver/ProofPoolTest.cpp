#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "carver/ProofPool.h"
#include "carver/zip/ZipLaterCheck.h"
#include "platform/WorkerThread.h"
#include "tests/builder/CarvedFiles.h"

namespace {

struct ProofCase {
    const char* what;
    bool proven;
    // What is done to the entry's data before it is fed.
    enum Damage { None, ByteChanged, ByteAfterTheStream, Cut, Gap } damage;
};

} // namespace

// A deflated entry's check fed in pieces as the deep scan feeds it (the
// scan's blocks, a short piece at an entry's start), decoded on the workers
// or, where none can be started, as it is fed: the data is the archive's
// only when its stream ends with it and decodes to the stated CRC-32 and
// size; the verdict is the same either way and waits for every byte fed.
// A stored entry's (one the directory placed after the scan had read past
// it) is proven by the CRC-32 of its bytes alone, also where some pieces
// come as the CRC-32 the scan summed of them.
TEST(ProofPool, AnEntryFedInPiecesIsProvenByItsStreamAlone) {
    std::vector<uint8_t> plain = tb::WordText(700000, 4);
    const std::vector<uint8_t> noise = tb::Filler(500000, 9);
    plain.insert(plain.end(), noise.begin(), noise.end());
    const std::vector<uint8_t> stream = tb::Deflated(plain);
    const uint32_t crc = crc32(0, plain.data(), static_cast<uInt>(plain.size()));
    const ProofCase cases[] = {{"whole", true, ProofCase::None},
                               {"a byte changed", false, ProofCase::ByteChanged},
                               {"a byte after the stream's end", false, ProofCase::ByteAfterTheStream},
                               {"the data shorter than the stream", false, ProofCase::Cut},
                               {"a sector that did not read", false, ProofCase::Gap}};
    for (const int form : {0, 1, 2})  // deflated, stored, stored and summed
    for (const bool workers : {true, false}) {
        const bool deflated = form == 0, summed = form == 2;
        for (const ProofCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (workers ? ", on workers" : ", no worker")
                                            << (deflated ? ", deflated" : summed ? ", stored, summed" : ", stored"));
            std::vector<uint8_t> data = deflated ? stream : plain;
            if (c.damage == ProofCase::ByteChanged) data[data.size() / 2] ^= 0x10;
            if (c.damage == ProofCase::ByteAfterTheStream) data.push_back(0);
            if (c.damage == ProofCase::Cut) data.resize(data.size() - 1000);
            const zipfind::ZipLaterCheck check({{100, data.size(), crc, plain.size(), true, deflated}});
            if (!workers) plm::WorkerThread::FailNextStarts(EAGAIN, 64);
            bool proven = !c.proven;
            {
                ProofPool pool;
                const std::shared_ptr<ProofPool::Job> job = pool.Start(check.Begin(0));
                ASSERT_TRUE(job);
                const size_t pieces[] = {1, 511, 409600, 3000, 409600 * 3};
                size_t at = 0;
                for (size_t k = 0; at < data.size(); ++k) {
                    const size_t n = std::min(pieces[k % 5], data.size() - at);
                    if (c.damage == ProofCase::Gap && at <= data.size() / 2 && at + n > data.size() / 2) {
                        pool.Gap(job);
                    }
                    if (summed && k % 2)
                        pool.FeedSum(job, crc32(0, data.data() + at, static_cast<uInt>(n)), n);
                    else
                        pool.Feed(job, data.data() + at, n);
                    at += n;
                }
                ASSERT_TRUE(pool.Verdict(job, &proven, nullptr));
            }
            plm::WorkerThread::FailNextStarts(0, 0);
            EXPECT_EQ(c.proven, proven);
        }
    }
}
