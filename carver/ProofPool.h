// The checks a deep scan asks of stretches of carved files (a deflated ZIP
// entry's CRC-32: decoding Huffman codes costs many times the scan's own
// look), run on the cores the scan leaves idle while it reads on. The scan
// feeds each check the stretch's bytes as it holds them, so that nothing is
// read for a check twice, and asks for the verdict only at a point of its
// own (never when a check happens to be done): what is carved never depends
// on the threads' timing.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "carver/DeviceWindow.h"

namespace plm {
class WorkerThread;
}

class ProofPool {
public:
    // One check: its bytes are fed in order, then its verdict asked.
    class Job;

    // Readies the memory the checks are fed through before any scan needs
    // it (the program does it at start).
    static void Prepare();

    ProofPool();
    // Ends every check where it stands.
    ~ProofPool();
    ProofPool(const ProofPool&) = delete;
    ProofPool& operator=(const ProofPool&) = delete;

    // A check of `proof` (null: one that fails), to be fed its bytes.
    std::shared_ptr<Job> Start(std::unique_ptr<SpanProof> proof);
    // The next `n` bytes of the job's stretch (copied). Waits while the
    // checks lag too far behind the scan (all the memory they are fed
    // through holds bytes still to decode), but once `cancel` is set: the
    // rest is then not fed, and the verdict asked with it says nothing.
    void Feed(const std::shared_ptr<Job>& job, const uint8_t* bytes, size_t n,
              const std::atomic<bool>* cancel = nullptr);
    // The next `n` bytes of the job's stretch by their CRC-32 alone, for a
    // check that only sums its bytes (LaterCheck::Decodes false); `n` at
    // most a gibibyte.
    void FeedSum(const std::shared_ptr<Job>& job, uint32_t crc, uint64_t n);
    // Bytes of the stretch that cannot be had (an unreadable sector, the
    // device's end): the check fails.
    void Gap(const std::shared_ptr<Job>& job);
    // After every byte of the stretch was fed (or a gap): waits for the
    // verdict. False when `cancel` was set meanwhile (*proven is then not
    // set).
    bool Verdict(const std::shared_ptr<Job>& job, bool* proven, const std::atomic<bool>* cancel);

private:
    static unsigned WorkerMain(void* self);
    void Work();
    // Queues a piece of the job's (a slot of fed bytes, or a sum).
    void Queue(const std::shared_ptr<Job>& job, uint32_t slot, uint32_t bytes, uint32_t crc,
               std::unique_lock<std::mutex>& lock);
    // Starts the workers on first use; false when none could be started
    // (the checks then run on the scan's thread as they are fed).
    bool Workers();

    std::mutex m_lock;
    std::condition_variable m_work;   // a job has bytes to decode, or the pool ends
    std::condition_variable m_done;   // a job's bytes were decoded
    std::vector<std::shared_ptr<Job>> m_jobs;  // those with bytes still queued or being decoded
    std::vector<std::shared_ptr<plm::WorkerThread>> m_threads;
    bool m_started = false;
    bool m_ending = false;
    uint8_t* m_pieces = nullptr;    // the memory the checks are fed through, in pieces
    std::vector<uint32_t> m_free;   // its pieces not queued
};
