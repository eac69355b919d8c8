#include "carver/ProofPool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#include "platform/WorkerThread.h"

namespace {

// What the checks may lag behind the scan, in pieces of one scan block: the
// memory they are fed through, kept from one scan to the next and readied at
// start (the system gives fresh memory a page at a time on first use, at a
// cost many times that of the copies).
constexpr size_t kPieceBytes = 409600;
constexpr size_t kPieces = 160;
constexpr unsigned kMostWorkers = 8;

// The memory of the last pool that ended, for the next one.
std::atomic<uint8_t*> g_sparePieces{nullptr};

uint8_t* NewPieces() {
    uint8_t* memory = new (std::nothrow) uint8_t[kPieceBytes * kPieces];
    if (!memory) return nullptr;
    volatile uint8_t* touch = memory;
    for (size_t at = 0; at < kPieceBytes * kPieces; at += 4096) touch[at] = 0;
    return memory;
}

} // namespace

class ProofPool::Job {
public:
    explicit Job(std::unique_ptr<SpanProof> proof) : proof(std::move(proof)) {}
    // A slot of bytes fed, or (slot kSum) bytes fed by their CRC-32.
    static constexpr uint32_t kSum = ~0u;
    struct Piece {
        uint32_t slot, bytes, crc;
    };
    std::unique_ptr<SpanProof> proof;
    std::deque<Piece> queued;
    bool busy = false;     // a worker decodes some of its bytes
    bool settled = false;  // its verdict can no longer change: the rest is not decoded
    bool failed = false;   // no proof, or a gap
};

void ProofPool::Prepare() {
    if (g_sparePieces.load()) return;
    uint8_t* memory = NewPieces();
    if (!memory) return;
    delete[] g_sparePieces.exchange(memory);
}

ProofPool::ProofPool() = default;

ProofPool::~ProofPool() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ending = true;
    }
    m_work.notify_all();
    for (const std::shared_ptr<plm::WorkerThread>& t : m_threads) t->Wait(~0u);
    if (m_pieces) delete[] g_sparePieces.exchange(m_pieces);
}

bool ProofPool::Workers() {
    if (m_started) return !m_threads.empty();
    m_started = true;
    m_pieces = g_sparePieces.exchange(nullptr);
    if (!m_pieces) m_pieces = NewPieces();
    if (!m_pieces) return false;
    for (uint32_t k = 0; k < kPieces; ++k) m_free.push_back(k);
    const unsigned cores = std::thread::hardware_concurrency();
    // The scan keeps one core.
    const unsigned wanted = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMostWorkers);
    for (unsigned k = 0; k < wanted; ++k) {
        std::shared_ptr<plm::WorkerThread> t = plm::WorkerThread::Start(&ProofPool::WorkerMain, this);
        if (!t) break;
        m_threads.push_back(std::move(t));
    }
    return !m_threads.empty();
}

unsigned ProofPool::WorkerMain(void* self) {
    static_cast<ProofPool*>(self)->Work();
    return 0;
}

std::shared_ptr<ProofPool::Job> ProofPool::Start(std::unique_ptr<SpanProof> proof) {
    std::shared_ptr<Job> job(new (std::nothrow) Job(std::move(proof)));
    if (job && !job->proof) job->failed = job->settled = true;
    return job;
}

void ProofPool::Feed(const std::shared_ptr<Job>& job, const uint8_t* bytes, size_t n,
                     const std::atomic<bool>* cancel) {
    if (!job || job->settled) return;
    if (!Workers()) {
        // No worker (or no memory to feed one): the check runs here.
        if (n && !job->proof->Feed(bytes, n)) job->settled = true;
        return;
    }
    while (n > 0) {
        const uint32_t take = static_cast<uint32_t>(std::min(n, kPieceBytes));
        std::unique_lock<std::mutex> lock(m_lock);
        // The checks lag too far behind: the scan waits for a piece they
        // are done with, looking now and then at the cancel request.
        const auto fed = [this] { return !m_free.empty() || m_ending; };
        while (!fed()) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return;
            m_done.wait_for(lock, std::chrono::milliseconds(20));
        }
        if (m_ending || job->settled) return;
        const uint32_t slot = m_free.back();
        m_free.pop_back();
        lock.unlock();
        std::memcpy(m_pieces + size_t(slot) * kPieceBytes, bytes, take);
        lock.lock();
        Queue(job, slot, take, 0, lock);
        bytes += take;
        n -= take;
    }
}

void ProofPool::FeedSum(const std::shared_ptr<Job>& job, uint32_t crc, uint64_t n) {
    if (!job || job->settled || n == 0) return;
    if (!Workers()) {
        if (!job->proof->FeedSum(crc, n)) job->settled = true;
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_ending || job->settled) return;
    Queue(job, Job::kSum, static_cast<uint32_t>(n), crc, lock);
}

void ProofPool::Queue(const std::shared_ptr<Job>& job, uint32_t slot, uint32_t bytes, uint32_t crc,
                      std::unique_lock<std::mutex>& lock) {
    job->queued.push_back({slot, bytes, crc});
    // The pool holds it while it has bytes to decode. A worker that
    // decodes the job, or takes it from the pool later, finds the piece
    // without being woken: waking costs the scan a call into the system.
    const bool idle = job->queued.size() == 1 && !job->busy;
    if (idle) m_jobs.push_back(job);
    lock.unlock();
    if (idle) m_work.notify_one();
}

void ProofPool::Gap(const std::shared_ptr<Job>& job) {
    if (!job) return;
    std::lock_guard<std::mutex> lock(m_lock);
    job->failed = job->settled = true;
    for (const Job::Piece& p : job->queued)
        if (p.slot != Job::kSum) m_free.push_back(p.slot);
    job->queued.clear();
    m_done.notify_all();
}

bool ProofPool::Verdict(const std::shared_ptr<Job>& job, bool* proven, const std::atomic<bool>* cancel) {
    if (!job) {
        *proven = false;
        return true;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    // Now and then the cancel request is looked at: a user who cancels
    // waits for no decode.
    while (job->busy || !job->queued.empty()) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return false;
        m_done.wait_for(lock, std::chrono::milliseconds(20));
    }
    *proven = !job->failed && job->proof && job->proof->Proven();
    return true;
}

void ProofPool::Work() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_work.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        if (m_ending) return;
        // The oldest check first: its verdict is asked first.
        std::shared_ptr<Job> job = std::move(m_jobs.front());
        m_jobs.erase(m_jobs.begin());
        job->busy = true;
        while (!job->queued.empty() && !job->settled && !m_ending) {
            const Job::Piece piece = job->queued.front();
            job->queued.pop_front();
            lock.unlock();
            const bool goOn = piece.slot == Job::kSum
                                  ? job->proof->FeedSum(piece.crc, piece.bytes)
                                  : job->proof->Feed(m_pieces + size_t(piece.slot) * kPieceBytes, piece.bytes);
            lock.lock();
            if (piece.slot != Job::kSum) m_free.push_back(piece.slot);
            if (!goOn) job->settled = true;
            m_done.notify_all();
        }
        // What came after its verdict was settled is not decoded.
        for (const Job::Piece& p : job->queued)
            if (p.slot != Job::kSum) m_free.push_back(p.slot);
        job->queued.clear();
        job->busy = false;
        m_done.notify_all();
    }
}
