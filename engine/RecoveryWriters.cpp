// The quick NTFS, FAT32 and deep recovery writers and their starters. The
// lost-partition writers use the same threads with a partition offset in
// their block.
#include "engine/RecoveryWriters.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/BoundedText.h"
#include "common/ErrorBox.h"
#include "common/Globals.h"
#include "engine/ExtentCopy.h"
#include "engine/Fat16Chain.h"
#include "engine/Fat32Chain.h"
#include "engine/FatFileExtents.h"
#include "engine/FatalExits.h"
#include "engine/NtfsFileData.h"
#include "engine/NtfsRunlists.h"
#include "engine/OutputFileSink.h"
#include "engine/OutputPaths.h"
#include "engine/ProgressClock.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/WorkStack.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"
#include "platform/MessageBoxSeam.h"
#include "platform/OutputFile.h"
#include "platform/WorkerThread.h"

namespace {

constexpr char kRecovering[] = "Recovering file: ";
constexpr size_t kStatusChars = 259;  // the status buffer holds 260 with its terminator

std::mutex g_hookLock;
std::function<void()> g_checkHook;
// Whether a hook is set: the checks run at every node and piece, and most
// runs have no hook to copy.
std::atomic<bool> g_hookSet{false};

std::mutex g_writersLock;
std::map<const void*, std::shared_ptr<plm::WorkerThread>> g_writers;

// What one writer run keeps beside its block.
struct WriterRun {
    SharedText* status;
    std::atomic<uint64_t>* progress;
    std::atomic<bool>* running;
    std::atomic<uint64_t>* failed;
    std::vector<std::string>* incomplete;  // the block's names of the first files not written whole
    std::string root;  // the output root the names are given below
    uint64_t* unreadable;  // the block's count of bytes that could not be read
    int64_t start;
    int64_t rate;
    int64_t shownSecond;  // the clock reading g_strElapsed was last made from
    KnownFolders folders;  // the output folders made or found so far
    bool sparseOutput = false;  // the output's file system stores holes (NTFS writer)
};

template <class Params>
WriterRun BeginRun(Params* p) {
    g_strElapsed = "正在计算...";
    WriterRun run;
    run.status = p->pszStatus;
    run.progress = p->pqwProgress;
    run.running = p->pbRunning;
    run.failed = p->pqwFailed;
    run.incomplete = &p->incompleteFiles;
    run.root = p->szOutputFolder;
    run.unreadable = &p->qwUnreadableBytes;
    run.start = ReadClockSeconds();
    run.rate = 0;
    run.shownSecond = -1;
    g_qwStartSeconds = run.start;
    return run;
}

void EndRun(const WriterRun& run) {
    if (run.running) *run.running = false;
}

void RunCheckHook() {
    if (!g_hookSet.load(std::memory_order_acquire)) return;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_checkHook;
    }
    if (hook) hook();
}

// The cancel check of every node and piece: a request is taken (cleared) and
// ends the run.
bool Cancelled(const WriterRun& run) {
    RunCheckHook();
    if (!g_bCancelRequest.exchange(false)) return false;
    EndRun(run);
    return true;
}

// The walk ticks at every node of the tree, checked or not: the text is
// made again only when the clock has moved on to another second.
void ShowElapsed(WriterRun& run, int64_t now) {
    if (now == run.shownSecond) return;
    UpdateElapsedTime(run.start, now);
    run.shownSecond = now;
}

void TickElapsed(WriterRun& run) { ShowElapsed(run, ReadClockSeconds()); }

void TickBoth(WriterRun& run) {
    const int64_t now = ReadClockSeconds();
    ShowElapsed(run, now);
    UpdateRemainingTime(&run.rate, g_qwProgressTotal.load(), run.progress ? run.progress->load() : 0, run.start, now);
}

// Before every piece of data of a file: the cancel check and both time
// texts. A file's first piece goes in whatever was asked meanwhile: the file
// has just been made, and a cancel taken before its first byte would leave
// it empty among the whole ones, although one piece (a small file whole)
// takes no longer than the check that waits for it.
std::function<bool()> PieceCheck(WriterRun& run) {
    return [&run, first = true]() mutable {
        if (first) {
            first = false;
            RunCheckHook();
        } else if (Cancelled(run)) {
            return false;
        }
        TickBoth(run);
        return true;
    };
}

void SetStatus(const WriterRun& run, const std::string& text) {
    if (run.status) run.status->Set(text.substr(0, kStatusChars));
}

// A file not written whole, named by its path below the output root (where
// the user finds it), or by the path it would have had. The file a cancel
// cut is named even when the first few names are taken: it is the one the
// user has just stopped.
void CountFailure(const WriterRun& run, const std::string& path, bool cutByCancel = false) {
    if (run.failed) ++*run.failed;
    if (!run.incomplete || (run.incomplete->size() >= kNamedIncompleteFiles && !cutByCancel)) return;
    std::string_view below(path);
    if (below.size() > run.root.size() && below.compare(0, run.root.size(), run.root) == 0)
        below.remove_prefix(run.root.size());
    while (!below.empty() && below.front() == '\\') below.remove_prefix(1);
    run.incomplete->emplace_back(below);
}

// The node's own name, for a file whose output path could not be made.
template <class Node>
std::string NodeNameText(const Node* n) {
    return std::string(n->szName, strnlen(n->szName, sizeof n->szName));
}

void ClearIoBuffer() {
    if (!g_pIoBuffer) FatalOutOfMemory();
    std::memset(g_pIoBuffer, 0, kIoBufferBytes);
}

enum class FileEnd { Next, Cancelled };

// The end of one file's copy: anything short of the whole file is counted
// (what could be read stays written); a cancel ends the run, and the file it
// cut stays as far as it was written, counted and named with the others.
FileEnd Finish(const WriterRun& run, plm::OutputFile& out, const CopyOutcome& copy, const std::string& path) {
    const bool closed = out.Close();
    if (run.unreadable) *run.unreadable += copy.unreadable;
    if (copy.end == CopyEnd::Stopped) {
        CountFailure(run, path, true);
        return FileEnd::Cancelled;
    }
    if (!copy.Whole() || !closed) CountFailure(run, path);
    return FileEnd::Next;
}

// The pre-order walk of the NTFS and FAT writers over everything below the
// holder, siblings in list order; `write` is called for each checked file.
// False when a cancel ended the walk.
template <class Node, class Write>
bool WalkCheckedFiles(Node* holder, WriterRun& run, Write write) {
    if (!holder) return true;
    NodeStackCell* top = NewStackBottom();
    PushNode(&top, FirstChildOf(holder));
    while (!StackEmpty(top)) {
        while (top->pItem) {
            Node* n = static_cast<Node*>(top->pItem);
            if (Cancelled(run)) {
                FreeStack(top);
                return false;
            }
            TickElapsed(run);
            if (n->nAttribute == kAttrFile && n->bChecked && write(n) == FileEnd::Cancelled) {
                FreeStack(top);
                return false;
            }
            PushNode(&top, FirstChildOf(n));
        }
        Node* done = nullptr;
        PopNode(&top, &done);  // the null that ended a chain of first children
        if (!StackEmpty(top)) {
            PopNode(&top, &done);
            PushNode(&top, NextSiblingOf(done));
        }
    }
    FreeStack(top);
    return true;
}

FileEnd WriteNtfsFile(WriterRun& run, NtfsRecoverParams* p, plm::Device& device, NtfsTreeNode* n,
                      uint8_t* ownBuffer, MftRecordWindow& window) {
    std::string folder, file;
    if (MakeNtfsOutputPath(n, p->szOutputFolder, folder, file) != 2 || !IsInsideOutputRoot(p->szOutputFolder, file)) {
        CountFailure(run, NodeNameText(n));
        return FileEnd::Next;
    }
    SetStatus(run, kRecovering + NodeNameText(n));
    // Each file starts from its own record: nothing of the previous file's
    // data carries over. A record that no longer holds the file's data
    // yields no output file.
    NtfsFileData data;
    if (data.Read(device, p->qwPartitionOffset, p->pExtents, p->Boot, n->qwMftRecord, &window) != NtfsDataFind::Ok) {
        CountFailure(run, file);
        return FileEnd::Next;
    }
    std::string used;
    auto out = CreateRecoveredFile(folder, file, &used, &run.folders);
    if (!out) {
        CountFailure(run, file);
        return FileEnd::Next;
    }
    // Holes stay holes where the output can store them; elsewhere (FAT) they
    // are written as zeros.
    if (run.sparseOutput && data.HasHoles() && out->MakeSparse()) ++p->qwSparseFiles;
    OutputFileSink sink(*out, PieceCheck(run), run.progress);
    const CopyOutcome copy =
        data.Copy(device, p->qwPartitionOffset, p->Boot, n->qwSize, g_pIoBuffer, ownBuffer, kIoBufferBytes, sink);
    return Finish(run, *out, copy, used);
}

FileEnd WriteFatFile(WriterRun& run, FatRecoverParams* p, plm::Device& device, const Fat32Geometry* geometry,
                     ClusterLink* chain, FatTreeNode* n, FatTableWindow& kept) {
    SetStatus(run, "Getting all cluster link of the file ...");
    FreeClusterLinks(chain);
    // The FAT bytes that the chain walk reads serve the free test of a
    // deleted file's further clusters, and the next files' walks: the
    // scanned volume does not change while its files are written. Without
    // a buffer of its own the window lies in the shared buffer, which holds
    // it until this file's copy begins.
    FatTableWindow shared(g_pIoBuffer);
    FatTableWindow& table = kept.Ready() ? kept : shared;
    // The chain is followed only as far as the size needs (a looping or
    // damaged FAT cannot make it long).
    if (geometry && n->qwSize)
        CollectFatChain(device, *geometry, chain, n->qwFirstCluster, table,
                        (n->qwSize + geometry->clusterBytes - 1) / geometry->clusterBytes);
    SetStatus(run, "");
    if (Cancelled(run)) return FileEnd::Cancelled;

    std::string folder, file;
    const bool named = MakeFatOutputPath(n, p->szOutputFolder, folder, file) == 2;
    if (!geometry || !named || !IsInsideOutputRoot(p->szOutputFolder, file)) {
        CountFailure(run, named ? file : NodeNameText(n));
        return FileEnd::Next;
    }
    SetStatus(run, kRecovering + NodeNameText(n));
    std::string used;
    auto out = CreateRecoveredFile(folder, file, &used, &run.folders);
    if (!out) {
        CountFailure(run, file);
        return FileEnd::Next;
    }
    const FatFreeTest freed = n->bDeleted ? FreeClustersOf(device, *geometry, table) : FatFreeTest();
    const auto extents = FatFileExtents(*geometry, chain, n->qwSize, freed);
    // Deleting a file frees its clusters: a deleted file whose first cluster
    // is in use again lies where another file is now. Its chain is still
    // written (a file under a deleted folder may have kept its own), but
    // the copy is never counted whole.
    const bool reused = freed && n->qwSize && !freed(n->qwFirstCluster);
    OutputFileSink sink(*out, PieceCheck(run), run.progress);
    CopyOutcome copy =
        CopyExtents(device, extents, n->qwSize, ~uint64_t(0), geometry->readUnit, g_pIoBuffer, kIoBufferBytes, sink);
    copy.foreign = reused;
    return Finish(run, *out, copy, used);
}

FileEnd WriteDeepFile(WriterRun& run, DeepRecoverParams* p, plm::Device& device, DeepScanNode* n) {
    std::string folder, file;
    if (MakeDeepOutputPath(n, p->szOutputFolder, folder, file) != 2 || !IsInsideOutputRoot(p->szOutputFolder, file)) {
        CountFailure(run, NodeNameText(n));
        return FileEnd::Next;
    }
    SetStatus(run, kRecovering + NodeNameText(n));
    std::string used;
    auto out = CreateRecoveredFile(folder, file, &used, &run.folders);
    if (!out) {
        CountFailure(run, file);
        return FileEnd::Next;
    }
    const std::vector<ByteExtent> extents{ByteExtent{n->qwStartOffset, n->dwLength, false}};
    OutputFileSink sink(*out, PieceCheck(run), run.progress);
    CopyOutcome copy =
        CopyExtents(device, extents, n->dwLength, ~uint64_t(0), kSectorBytes, g_pIoBuffer, kIoBufferBytes, sink);
    copy.cutShort = n->bCutShort != 0;
    return Finish(run, *out, copy, used);
}

} // namespace

void SetWriterCheckHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_checkHook = std::move(hook);
    g_hookSet.store(static_cast<bool>(g_checkHook), std::memory_order_release);
}

void WaitForWriterOf(const void* block) {
    std::shared_ptr<plm::WorkerThread> previous;
    {
        std::lock_guard<std::mutex> lock(g_writersLock);
        auto it = g_writers.find(block);
        if (it == g_writers.end()) return;
        previous = it->second;
        g_writers.erase(it);
    }
    if (previous) previous->Wait(~0u);
}

namespace {

// What every writer's block carries: filled after the previous writer that
// used the same block has ended. The engine's closing message names the
// incomplete files of the block filled last.
template <typename Params, typename Node>
Params& FillWriterParams(CRecoveryEngine& engine, Params& p, Node* holder, const char* outputRoot,
                         SharedText* status, std::atomic<uint64_t>* progress, std::atomic<bool>* running,
                         std::atomic<uint64_t>* failed) {
    WaitForWriterOf(&p);
    CopyBoundedText(p.szOutputFolder, sizeof p.szOutputFolder, outputRoot);
    CopyBoundedText(p.szDevicePath, sizeof p.szDevicePath, engine.m_szDevicePath);
    p.pszStatus = status;
    p.pqwProgress = progress;
    p.pbRunning = running;
    p.pqwFailed = failed;
    if (failed) *failed = 0;
    p.incompleteFiles.clear();
    p.qwUnreadableBytes = 0;
    p.pHolder = holder;
    engine.m_pLastIncompleteFiles = &p.incompleteFiles;
    return p;
}

} // namespace

bool StartWriterThread(CRecoveryEngine& engine, unsigned (*proc)(void*), void* block, std::atomic<bool>* running) {
    if (!engine.StartWorker(proc, block, running)) return false;
    std::lock_guard<std::mutex> lock(g_writersLock);
    g_writers[block] = engine.m_hWorker;
    return true;
}

namespace {

// The frame of every writer thread. The run begins (both time texts, the
// clock); a cancel asked for before the start ends it at once; `ready` says
// whether there is anything to write and takes what the whole run needs,
// before the shared buffer is touched or the source opened (a source that
// cannot be opened brings its box); then `write` writes the checked files
// and says whether it went through (false: a cancel ended it, and the cancel
// has cleared the running flag). 2 when the run went through, 0 otherwise;
// the running flag is cleared on every way out.
template <class Params, class Ready, class Write>
unsigned RunWriterThread(Params* p, Ready ready, Write write) {
    WriterRun run = BeginRun(p);
    if (Cancelled(run)) return 0;
    if (!ready()) {
        EndRun(run);
        return 0;
    }
    ClearIoBuffer();
    auto device = plm::OpenSourceDevice(p->szDevicePath);
    if (!device) {
        EndRun(run);
        return 0;
    }
    if (!write(run, *device)) return 0;
    EndRun(run);
    return 2;
}

bool NothingToTake() { return true; }

} // namespace

unsigned NtfsRecoveryThread(void* param) {
    auto* p = static_cast<NtfsRecoverParams*>(param);
    g_strElapsed = "正在计算...";
    // The buffer of compressed blocks is taken before the run begins: without
    // it the run does not start (no clock, no cancel taken).
    std::unique_ptr<uint8_t[]> own(new (std::nothrow) uint8_t[kIoBufferBytes]);
    if (!own) {
        ReportNotEnoughMemory();
        *p->pbRunning = false;
        return 0;
    }
    std::memset(own.get(), 0, kIoBufferBytes);
    return RunWriterThread(p, NothingToTake, [&](WriterRun& run, plm::Device& device) {
        p->qwSparseFiles = 0;
        run.sparseOutput = plm::OutputFile::SupportsSparseFiles(p->szOutputFolder);
        MftRecordWindow window;
        return WalkCheckedFiles(p->pHolder, run, [&](NtfsTreeNode* n) {
            return WriteNtfsFile(run, p, device, n, own.get(), window);
        });
    });
}

unsigned FatRecoveryThread(void* param) {
    auto* p = static_cast<FatRecoverParams*>(param);
    // The list the chain of each file is collected in, one for the run.
    ClusterLink* chain = nullptr;
    auto takeChain = [&] {
        chain = NewRecord<ClusterLink>();
        if (!chain) FatalOutOfMemory();
        return true;
    };
    const unsigned result = RunWriterThread(p, takeChain, [&](WriterRun& run, plm::Device& device) {
        // A boot sector whose geometry cannot be used leaves every file
        // unwritten (and counted). FAT12, FAT16 and FAT32 alike; the
        // lost-partition writers have their partition's offset in the block.
        Fat32Geometry geometry;
        const bool usable = DescribeFatVolume(p->Boot, p->qwPartitionOffset, geometry);
        FatTableWindow table;
        const bool walked = WalkCheckedFiles(p->pHolder, run, [&](FatTreeNode* n) {
            return WriteFatFile(run, p, device, usable ? &geometry : nullptr, chain, n, table);
        });
        // Let go before the run ends.
        FreeClusterLinks(chain);
        FreeRecord(chain);
        chain = nullptr;
        return walked;
    });
    FreeRecord(chain);  // still held only when the source could not be opened (no links yet)
    return result;
}

unsigned DeepRecoveryThread(void* param) {
    auto* p = static_cast<DeepRecoverParams*>(param);
    auto anyResults = [p] { return p->pHolder && p->pHolder->pChild; };
    return RunWriterThread(p, anyResults, [&](WriterRun& run, plm::Device& device) {
        // The deep tree has two levels below its root: type folders, then their files.
        for (DeepScanNode* type = p->pHolder->pChild->pChild; type; type = type->pNext) {
            for (DeepScanNode* n = type->pChild; n; n = n->pNext) {
                if (Cancelled(run)) return false;
                TickElapsed(run);
                if (n->bChecked && WriteDeepFile(run, p, device, n) == FileEnd::Cancelled) return false;
            }
        }
        return true;
    });
}

bool CRecoveryEngine::StartNtfsRecovery(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                                        std::atomic<bool>* running, std::atomic<uint64_t>* failed) {
    NtfsRecoverParams& p = PrepareNtfsRecoverParams(outputRoot, status, progress, running, failed);
    return StartWriterThread(*this, NtfsRecoveryThread, &p, running);
}

NtfsRecoverParams& CRecoveryEngine::PrepareNtfsRecoverParams(const char* outputRoot, SharedText* status,
                                                             std::atomic<uint64_t>* progress,
                                                             std::atomic<bool>* running,
                                                             std::atomic<uint64_t>* failed) {
    NtfsRecoverParams& p =
        FillWriterParams(*this, m_NtfsRecoverParams, m_pNtfsHolder, outputRoot, status, progress, running, failed);
    p.qwPartitionOffset = 0;
    p.Boot = m_NtfsBoot;
    p.pExtents = m_pMftExtents;
    return p;
}

bool CRecoveryEngine::StartFatRecovery(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                                       std::atomic<bool>* running, std::atomic<uint64_t>* failed) {
    FatRecoverParams& p = PrepareFatRecoverParams(outputRoot, status, progress, running, failed);
    return StartWriterThread(*this, FatRecoveryThread, &p, running);
}

FatRecoverParams& CRecoveryEngine::PrepareFatRecoverParams(const char* outputRoot, SharedText* status,
                                                           std::atomic<uint64_t>* progress, std::atomic<bool>* running,
                                                           std::atomic<uint64_t>* failed) {
    FatRecoverParams& p =
        FillWriterParams(*this, m_FatRecoverParams, m_pFatHolder, outputRoot, status, progress, running, failed);
    p.qwPartitionOffset = 0;
    p.Boot = m_FatBoot;
    return p;
}

bool CRecoveryEngine::StartDeepRecovery(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                                        std::atomic<bool>* running, std::atomic<uint64_t>* failed) {
    DeepRecoverParams& p =
        FillWriterParams(*this, m_DeepRecoverParams, m_pDeepHolder, outputRoot, status, progress, running, failed);
    return StartWriterThread(*this, DeepRecoveryThread, &p, running);
}

uint64_t CRecoveryEngine::CountNtfsBytesToWriteSparse(uint64_t partitionOffset) {
    auto device = plm::OpenSourceDevice(m_szDevicePath);
    MftRecordWindow window;
    NtfsFileData data;
    uint64_t total = 0;
    WalkBelow(m_pNtfsHolder, [&](NtfsTreeNode* n) {
        if (n->nAttribute != kAttrFile || !n->bChecked) return;
        uint64_t bytes = n->qwSize;
        if (device) {
            // The writer's own test of the record, and its own rule for
            // which files it writes sparse.
            if (data.Read(*device, partitionOffset, m_pMftExtents, m_NtfsBoot, n->qwMftRecord, &window) !=
                NtfsDataFind::Ok)
                bytes = 0;
            else if (data.HasHoles())
                bytes = data.BytesOutsideHoles(m_NtfsBoot, n->qwSize);
        }
        total = bytes > ~uint64_t(0) - total ? ~uint64_t(0) : total + bytes;
    });
    return total;
}

const std::vector<std::string>& CRecoveryEngine::LastIncompleteFiles() const {
    static const std::vector<std::string> kNone;
    return m_pLastIncompleteFiles ? *m_pLastIncompleteFiles : kNone;
}
