// The deep-scan recovery writer on hand-built result trees over a disk
// image: carved ranges come back whole into one folder per type, only
// checked files are written, and an empty result ends the run at once.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/EngineResults.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

using rect::Bytes;

// 8 MiB of patterned bytes. Every carved range below lies inside it except the last, which starts
// 1024 bytes before its end.
constexpr uint64_t kDiskBytes = 8ull << 20;

class RecoverDeep : public ::testing::Test {
protected:
    // Each test gets a scratch folder named after it, its own engine and I/O buffer, and an image
    // holding the same pattern kept in `disk`. That image is served read-only as disk 0 and set as
    // the engine's target.
    void SetUp() override {
        dir = tst::ScratchFolder(std::string("deep-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine = std::make_unique<CRecoveryEngine>();
        engine->InitRoots();
        io.assign(kIoBufferBytes, 0);
        savedIo = g_pIoBuffer;
        // The engine reads through the global buffer, so this test's buffer is swapped in here and
        // the previous pointer is restored in TearDown.
        g_pIoBuffer = io.data();
        g_bCancelRequest = false;
        disk = rect::Pattern(kDiskBytes, 99);
        {
            tb::SparseImage img(dir + "\\disk.img", kDiskBytes);
            img.Write(0, disk);
        }
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().Disk(0, "disk.img", true).Text(), dir));
        engine->SetTarget("\\\\.\\PHYSICALDRIVE0", "", 0, 0);
        root = rect::MakeOutputRoot(dir);
    }
    void TearDown() override {
        // Restores the buffer first, then removes the disk map and frees the nodes built by Add.
        g_pIoBuffer = savedIo;
        plm::DiskMap::Uninstall();
        enginet::FreeResults(*engine);
    }

    // Appends the node at the end of the parent's child list, linking its pPrev to the old last
    // child and that child's pNext to it, so children keep the order of the Add calls. A name
    // longer than the field is cut to the field's size less one.
    DeepScanNode* Add(DeepScanNode* parent, const char* name, int32_t attribute) {
        DeepScanNode* n = NewRecord<DeepScanNode>();
        std::strncpy(n->szName, name, sizeof n->szName - 1);
        n->nAttribute = attribute;
        n->pParent = parent;
        DeepScanNode** link = &parent->pChild;
        while (*link) {
            n->pPrev = *link;
            link = &(*link)->pNext;
        }
        *link = n;
        return n;
    }
    DeepScanNode* AddFile(DeepScanNode* type, const char* name, uint64_t offset, uint32_t length, bool checked) {
        DeepScanNode* n = Add(type, name, kAttrFile);
        n->qwStartOffset = offset;
        n->dwLength = length;
        n->bChecked = checked ? 1 : 0;
        return n;
    }

    void Recover(rect::WriterRun& run, uint64_t total) {
        run.Run(*engine, [this](auto... a) { return engine->StartDeepRecovery(a...); }, root, total);
        ASSERT_TRUE(run.ended);
    }

    // The expected content of a carved range: the disk's bytes, with zeros for any part past its
    // end.
    Bytes DiskBytes(uint64_t offset, uint64_t length) const {
        Bytes b(length, 0);
        for (uint64_t i = 0; i < length && offset + i < disk.size(); ++i) b[i] = disk[offset + i];
        return b;
    }

    std::string dir, root;
    std::unique_ptr<CRecoveryEngine> engine;
    std::vector<uint8_t> io, disk;
    uint8_t* savedIo = nullptr;
};

TEST_F(RecoverDeep, CheckedFilesGoToTheirTypeFolders) {
    DeepScanNode* top = Add(engine->m_pDeepHolder, "Recovered Files", kAttrFolder);
    DeepScanNode* doc = Add(top, "recovered_doc_files", kAttrFolder);
    DeepScanNode* jpg = Add(top, "recovered_jpg_files", kAttrFolder);
    struct Want {
        const char* path;
        uint64_t offset;
        uint32_t length;
    };
    // The doc lengths straddle the piece size: 409600 fits exactly, 409601 is one byte more. The
    // 1000000-byte jpg spans several pieces, and the last range runs 5000 − 1024 = 3976 bytes past
    // the disk.
    const Want wants[] = {
        {"recovered_doc_files\\recovered_doc_file(0).doc", 512 * 10, 1000},
        {"recovered_doc_files\\recovered_doc_file(1).doc", 1 << 20, 409600},         // one whole piece
        {"recovered_doc_files\\recovered_doc_file(2).doc", 2 << 20, 0},              // empty
        {"recovered_doc_files\\recovered_doc_file(3).doc", 3 << 20, 409601},
        {"recovered_jpg_files\\recovered_jpg_file(0).jpg", (4 << 20) + 512, 1000000},
        {"recovered_jpg_files\\recovered_jpg_file(1).jpg", kDiskBytes - 1024, 5000},  // runs past the disk's end
    };
    for (const Want& w : wants) {
        // The file name is the part after the folder. A path starting with recovered_doc goes
        // under the doc folder, and any other goes under jpg.
        const std::string name = std::string(w.path).substr(std::string(w.path).find('\\') + 1);
        AddFile(std::string(w.path).rfind("recovered_doc", 0) == 0 ? doc : jpg, name.c_str(), w.offset, w.length,
                true);
    }
    // Unchecked, so it is left out of the total and must not appear among the written files.
    AddFile(doc, "recovered_doc_file(4).doc", 5 << 20, 100, false);
    uint64_t total = 0;
    for (const Want& w : wants) total += w.length;
    rect::WriterRun run;
    Recover(run, total);
    // The one that runs past the disk's end is written (zeros where no disk
    // is) but does not count as whole.
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(engine->m_DeepRecoverParams.qwUnreadableBytes, 5000u - 1024u);
    // Progress reaches the sum of all checked lengths, including the empty file's 0 and the bytes
    // past the disk.
    EXPECT_EQ(run.progress, total);
    const auto files = rect::FilesBelow(root);
    EXPECT_EQ(files.size(), std::size(wants));
    for (const Want& w : wants) {
        // Folder names from the tree come out with their spaces replaced by underscores.
        const std::string out = root + "Recovered_Files\\" + w.path;
        EXPECT_TRUE(rect::ReadAll(out) == DiskBytes(w.offset, w.length)) << w.path;
        EXPECT_EQ(rect::SizeOf(out), w.length) << w.path;
    }
}

TEST_F(RecoverDeep, NoResultsEndAtOnce) {
    rect::WriterRun run;
    // An empty deep holder: the writer still starts, and Recover asserts that it ends.
    Recover(run, 0);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(rect::FilesBelow(root).empty());
    // A root without type folders writes nothing either.
    Add(engine->m_pDeepHolder, "Recovered Files", kAttrFolder);
    rect::WriterRun again;
    Recover(again, 0);
    // Not even the Recovered_Files folder is made when no type folders lie beneath it.
    EXPECT_TRUE(rect::FoldersBelow(root).empty());
}

} // namespace
