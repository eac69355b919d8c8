// Phase 2 of the NTFS scans: the tree built from the MFT child-list table,
// on tables made by hand (orders, renames, grouping, marking) and from
// generated volumes scanned end to end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "engine/NtfsTreeBuilder.h"
#include "engine/RecordAlloc.h"
#include "platform/WorkerThread.h"
#include "tests/common/Traps.h"
#include "tests/engine/NtfsFixture.h"

namespace {

using ntfst::SeedBytes;

// Tests that build the child-list table by hand, run phase 2 on it and check the tree that hangs
// under the volume node.
class NtfsTree : public ntfst::NtfsFixture {
protected:
    // Any earlier table is freed first, so a test can start from an empty table of the size it
    // needs.
    void Table(uint64_t slots) {
        FreeMftTable(&engine->m_pMftTable);
        engine->m_pMftTable = AllocateMftTable(slots);
        ASSERT_NE(engine->m_pMftTable, nullptr);
    }
    // Appends to the slot's chain, so the chain order is the order of the calls.
    MftEntry* Add(uint64_t parent, uint64_t record, const char* name, int32_t attribute, bool deleted) {
        // qwDataSize is the record number times ten and anTimes[0] is 2004, so a test can check
        // that both reach the node as qwSize and anTimes (record 120 → size 1200).
        MftEntry* e = NewRecord<MftEntry>();
        std::strcpy(e->szName, name);
        e->qwRecord = record;
        e->qwParentRecord = parent;
        e->nAttribute = attribute;
        e->bDeleted = deleted ? 1 : 0;
        e->qwDataSize = record * 10;
        e->anTimes[0] = 2004;
        // Slots are indexed by the parent's record number, so each chain holds the entries of one
        // parent.
        MftEntry** slot = &engine->m_pMftTable[parent];
        while (*slot) {
            e->pPrevInSlot = *slot;
            slot = &(*slot)->pNextInSlot;
        }
        *slot = e;
        return e;
    }
    void Build() {
        // Only the fields the tree builder reads are set. The display text "Data" gives the volume
        // node its name "Data (NTFS)".
        NtfsScanParams p{};
        p.ppTable = &engine->m_pMftTable;
        p.pHolder = engine->m_pNtfsHolder;
        p.pqwProgress = &g_qwProgressDone;
        p.pbRunning = &g_bWorkerRunning;
        std::strcpy(p.szDevicePath, "\\\\.\\x:");
        NtfsTreeOptions o;
        o.displayText = "Data";
        g_bWorkerRunning = true;
        RunNtfsTreeBuilder(&p, o);
        // The builder clears the running flag when it ends.
        EXPECT_FALSE(g_bWorkerRunning);
    }
    // The Lost Files node is found by its attribute, not by its place or name.
    NtfsTreeNode* Lost() const {
        for (NtfsTreeNode* n : Children(Volume()))
            if (n->nAttribute == kAttrLostFiles) return n;
        return nullptr;
    }
    // Each test expects the builder to have emptied every slot of the table.
    bool TableEmpty() const {
        for (uint64_t s = 0; s < MftTableSlotCount(engine->m_pMftTable); ++s)
            if (engine->m_pMftTable[s]) return false;
        return true;
    }
};

TEST_F(NtfsTree, RootLevelDuplicateFoldersAreRenamed) {
    // Names are compared with the node just before them, after any renaming and case-sensitively.
    // 41 matches 40 and becomes $Dir0. 42 then follows $Dir0 and stays "Docs". "docs" differs in
    // case. The file 45 matches the folder "Temp" and becomes $Dir1 but stays a file.
    Table(100);
    Add(5, 40, "Docs", kAttrFolder, true);
    Add(5, 41, "Docs", kAttrFolder, false);
    Add(5, 42, "Docs", kAttrFolder, false);
    Add(5, 43, "docs", kAttrFolder, false);
    Add(5, 44, "Temp", kAttrFolder, false);
    Add(5, 45, "Temp", kAttrFile, true);
    Build();
    ASSERT_NE(Volume(), nullptr);
    EXPECT_STREQ(Volume()->szName, "Data (NTFS)");
    EXPECT_EQ(Names(Children(Volume())),
              (std::vector<std::string>{"Lost Files", "Docs", "$Dir0", "Docs", "docs", "Temp", "$Dir1"}));
    auto kids = Children(Volume());
    EXPECT_EQ(kids[2]->qwMftRecord, 41u);
    EXPECT_EQ(kids[6]->qwMftRecord, 45u);
    EXPECT_EQ(kids[6]->nAttribute, kAttrFile);
    // links of the chain
    for (size_t i = 0; i < kids.size(); ++i) {
        EXPECT_EQ(kids[i]->pParent, Volume());
        EXPECT_EQ(kids[i]->pPrevSibling, i ? kids[i - 1] : nullptr);
    }
    // The volume node hangs from the holder the parameters passed in.
    EXPECT_EQ(Volume()->pParent, engine->m_pNtfsHolder);
    EXPECT_TRUE(TableEmpty());
}

// Slots 40, 41 and 900 have no entry of their own, so their children are orphans.
TEST_F(NtfsTree, LostFilesAreGroupedByTheirMissingParent) {
    Table(1000);
    Add(40, 120, "c.txt", kAttrFile, true);
    Add(40, 110, "b.txt", kAttrFile, true);
    Add(40, 105, "a.txt", kAttrFile, true);
    // None of slot 41's four entries qualifies, so no synthetic folder is made for 41.
    Add(41, 26, "system.txt", kAttrFile, true);   // a system record
    Add(41, 200, "gone", kAttrFolder, true);       // a deleted folder
    Add(41, 201, "", kAttrFile, true);             // no name
    Add(41, 202, "live.txt", kAttrFile, false);    // in use
    Add(900, 130, "far.txt", kAttrFile, true);
    Build();
    NtfsTreeNode* lost = Lost();
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(Children(Volume())[0], lost);
    // The Lost Files node has no real record: its record number is all ones.
    EXPECT_EQ(lost->qwMftRecord, ~uint64_t(0));
    EXPECT_EQ(lost->bDeleted, 1);
    auto dirs = Children(lost);
    // Folders are numbered in slot order (40 → 1, 900 → 2), and the later one is linked first.
    ASSERT_EQ(Names(dirs), (std::vector<std::string>{"$Dir0000002", "$Dir0000001"}));
    EXPECT_EQ(dirs[0]->qwMftRecord, 900u);
    EXPECT_EQ(dirs[1]->qwMftRecord, 40u);
    for (auto* d : dirs) {
        EXPECT_EQ(d->nAttribute, kAttrFolder);
        // The synthetic folders name the root (5) as their parent.
        EXPECT_EQ(d->qwParentRecord, 5u);
        EXPECT_EQ(d->bHasDeletedBelow, 1);
        EXPECT_EQ(d->bDeleted, 0);
        EXPECT_EQ(d->pParent, lost);
    }
    auto files = Children(dirs[1]);
    // The expected order c, a, b matches neither the chain order (c, b, a) nor the order by name.
    // It pins how the builder links the files.
    EXPECT_EQ(Names(files), (std::vector<std::string>{"c.txt", "a.txt", "b.txt"}));
    for (auto* f : files) {
        EXPECT_EQ(f->bDeleted, 1);
        EXPECT_EQ(f->bHasDeletedBelow, 1);
        EXPECT_EQ(f->pParent, dirs[1]);
        EXPECT_EQ(f->qwSize, f->qwMftRecord * 10);
        EXPECT_EQ(f->anTimes[0], 2004);
    }
    EXPECT_EQ(files[1]->pPrevSibling, files[0]);
    EXPECT_EQ(files[2]->pPrevSibling, files[1]);
    EXPECT_TRUE(TableEmpty());
}

// A and L are live folders under the root. Only A has a deleted file below it, through B.
TEST_F(NtfsTree, FoldersExpandAndOnlyThoseAboveDeletedFilesAreMarked) {
    Table(100);
    Add(5, 30, "A", kAttrFolder, false);
    Add(5, 33, "L", kAttrFolder, false);
    Add(30, 31, "B", kAttrFolder, false);
    Add(31, 32, "f.txt", kAttrFile, true);
    Add(33, 34, "M", kAttrFolder, false);
    // M would otherwise be a folder with one deleted child, and L would be marked.
    Add(34, 35, "", kAttrFolder, true);  // nameless entries never become nodes
    Build();
    auto paths = Paths();
    ASSERT_TRUE(paths.count("A\\B\\f.txt"));
    EXPECT_EQ(paths.size(), 6u);  // Lost Files, A, A\B, A\B\f.txt, L, L\M
    EXPECT_EQ(paths["A"]->bHasDeletedBelow, 1);
    EXPECT_EQ(paths["A\\B"]->bHasDeletedBelow, 1);
    EXPECT_EQ(paths["A\\B\\f.txt"]->bHasDeletedBelow, 1);
    EXPECT_EQ(Volume()->bHasDeletedBelow, 1);
    // The mark goes up past the volume node to the holder.
    EXPECT_EQ(engine->m_pNtfsHolder->bHasDeletedBelow, 1);
    EXPECT_EQ(paths["L"]->bHasDeletedBelow, 0);
    EXPECT_EQ(paths["L\\M"]->bHasDeletedBelow, 0);
    EXPECT_EQ(Children(Lost()).size(), 0u);
    EXPECT_GT(g_qwProgressDone.load(), 0u);
    EXPECT_TRUE(TableEmpty());
}

TEST_F(NtfsTree, ATableWithoutARootSlotGivesTheVolumeNodeAlone) {
    // Five slots, 0–4, so the root's slot 5 does not exist. Even Lost Files is not made, and the
    // entries at 0 and 4 are not grouped.
    Table(5);
    Add(0, 30, "zero.txt", kAttrFile, true);
    Add(4, 31, "four.txt", kAttrFile, true);
    Build();
    ASSERT_NE(Volume(), nullptr);
    EXPECT_EQ(Volume()->pFirstChild, nullptr);
    EXPECT_EQ(Volume()->pNextSibling, nullptr);
}

TEST_F(NtfsTree, SyntheticFolderNames) {
    // Numbers are zero-padded to seven digits. From 10,000,000 on, every folder is named
    // "$LostDir".
    EXPECT_EQ(LostFolderName(1), "$Dir0000001");
    EXPECT_EQ(LostFolderName(42), "$Dir0000042");
    EXPECT_EQ(LostFolderName(9999999), "$Dir9999999");
    EXPECT_EQ(LostFolderName(10000000), "$LostDir");
    EXPECT_EQ(LostFolderName(10000001), "$LostDir");
}

TEST_F(NtfsTree, ACancelBeforeTheStartLeavesTheHolderAlone) {
    Table(100);
    Add(5, 30, "A", kAttrFolder, false);
    // The cancel is set before the builder starts. It clears the cancel and makes no volume node.
    g_bCancelRequest = true;
    Build();
    EXPECT_FALSE(g_bCancelRequest);
    EXPECT_EQ(Volume(), nullptr);
}

// ---------------------------------------------------------------- end to end

// Every deleted file and folder of a generated volume stands under its
// original path; files whose folder is gone stand under "Lost Files"; live
// files are not shown; deep folder chains need no recursion.
TEST_F(NtfsTree, QuickScanOfAGeneratedVolume) {
    tb::NtfsOptions o;
    // Three MFT runs, so the scan crosses run boundaries before the tree is built.
    o.mftRunRecords = {64, 600, 400};
    o.totalSectors = 128 * 2048;
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions del;
    del.deleted = true;
    vol.AddFile(5, "live.txt", SeedBytes(100, 1));
    vol.AddFile(5, "deleted.txt", SeedBytes(100, 2), del);
    const uint64_t proj = vol.AddFolder(5, "Projects");
    const uint64_t src = vol.AddFolder(proj, "src");
    vol.AddFile(src, "main.cpp", SeedBytes(5000, 3), del);
    vol.AddFile(src, "kept.cpp", SeedBytes(50, 3));
    const uint64_t old = vol.AddFolder(5, "Old stuff", del);
    const uint64_t older = vol.AddFolder(old, "older", del);
    vol.AddFile(older, "報告.doc", SeedBytes(3000, 4), del);
    tb::NtfsEntryOptions frag = del;
    frag.layout = tb::NtfsLayout::Fragmented;
    vol.AddFile(old, "frag.bin", SeedBytes(20000, 5), frag);
    // Record 900 never holds a folder, so orphan.dat has to go under Lost Files.
    const uint64_t orphan = vol.AddFile(900, "orphan.dat", SeedBytes(10, 6), del);
    const uint64_t holderFile = vol.AddFile(5, "was a folder.txt", SeedBytes(10, 7), del);
    // The parent of child.txt is a deleted file, not a folder, so child.txt also goes under Lost
    // Files. With orphan.dat, that makes the two synthetic folders checked below.
    const uint64_t child = vol.AddFile(holderFile, "child.txt", SeedBytes(10, 8), del);
    uint64_t deep = 5;
    // A chain of 300 nested live folders, with one deleted file at the bottom.
    for (int i = 0; i < 300; ++i) deep = vol.AddFolder(deep, "d" + std::to_string(i));
    vol.AddFile(deep, "bottom.txt", SeedBytes(10, 9), del);
    // The label "Data" gives "x: Data (NTFS)". The drive letter comes from the served volume.
    ServeVolume(vol, "ro label=Data");
    ASSERT_TRUE(QuickScan());

    EXPECT_STREQ(Volume()->szName, "x: Data (NTFS)");
    auto paths = Paths();
    std::map<uint64_t, std::string> dirOf;  // missing parent -> its synthetic folder
    // Maps each missing parent record to the path of its synthetic folder, so orphans can be
    // looked up by their parent.
    for (NtfsTreeNode* d : Children(Lost())) dirOf[d->qwMftRecord] = std::string("Lost Files\\") + d->szName;
    for (const auto& e : vol.Manifest()) {
        // Live files must not appear as any node. Live folders are skipped, since they appear only
        // as the path to deleted items.
        if (!e.deleted && !e.folder) {
            for (auto& [path, node] : paths) EXPECT_NE(node->qwMftRecord, e.record) << "live file " << e.path;
            continue;
        }
        if (!e.deleted) continue;
        std::string want;
        // The orphans are expected directly under their synthetic folder, with the name in the OEM
        // code page.
        if (e.record == orphan || e.record == child) want = dirOf[e.parent] + "\\" + Oem(e);
        else {
            // the manifest path, in the OEM code page
            want = plm::FromUtf16(plm::ToUtf16(e.path, plm::CodePage::Ansi), plm::CodePage::Oem);
        }
        ASSERT_TRUE(paths.count(want)) << want;
        NtfsTreeNode* n = paths[want];
        EXPECT_EQ(n->qwMftRecord, e.record);
        EXPECT_EQ(n->bDeleted, 1);
        EXPECT_EQ(n->nAttribute, e.folder ? kAttrFolder : kAttrFile);
        EXPECT_EQ(n->qwSize, e.size);
        EXPECT_EQ(n->bHasDeletedBelow, 1) << want;  // the deleted folders here all hold deleted files
    }
    EXPECT_EQ(dirOf.size(), 2u);
    EXPECT_EQ(paths["Projects"]->bHasDeletedBelow, 1);
    EXPECT_EQ(paths["Old stuff"]->bHasDeletedBelow, 1);
    std::string deepPath = "d0";
    for (int i = 1; i < 300; ++i) deepPath += "\\d" + std::to_string(i);
    ASSERT_TRUE(paths.count(deepPath + "\\bottom.txt"));
    EXPECT_EQ(paths["d0"]->bHasDeletedBelow, 1);
}

TEST_F(NtfsTree, AVolumeWithoutALabel) {
    tb::NtfsVolume vol;
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    // With no label, nothing stands between "x:" and "(NTFS)", hence the two spaces. The tree
    // holds only Lost Files.
    EXPECT_STREQ(Volume()->szName, "x:  (NTFS)");
    EXPECT_EQ(Names(Children(Volume())), (std::vector<std::string>{"Lost Files"}));
}

// A phase whose thread cannot be started is reported, and the running flag
// is cleared so that the progress dialog closes.
TEST_F(NtfsTree, StartersWhoseThreadCannotStart) {
    tb::NtfsVolume vol;
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    for (int phase = 1; phase <= 2; ++phase) {
        tst::BoxRecorder boxes;
        // The next thread start fails with ENOMEM. The starter returns 0, shows one box with the
        // error and clears the running flag, for both phase 1 and phase 2.
        plm::WorkerThread::FailNextStarts(ENOMEM);
        g_bWorkerRunning = true;
        if (phase == 1) EXPECT_EQ(0, engine->StartReadMft(&g_qwProgressDone, &g_bWorkerRunning));
        else EXPECT_EQ(0, engine->StartBuildNtfsTree(&g_qwProgressDone, &g_bWorkerRunning));
        EXPECT_FALSE(g_bWorkerRunning);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << phase;
        EXPECT_NE(boxes.Boxes()[0].text.find("Not enough storage"), std::string::npos) << boxes.Boxes()[0].text;
    }
}

} // namespace
