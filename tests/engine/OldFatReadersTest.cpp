// The older FAT readers of a partition on a disk: boot sector and derived
// offsets, the root level and one folder level, chains, the clearer, and
// the decimal-text reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Fat32Chain.h"
#include "engine/OldVolumeList.h"
#include "engine/RecordAlloc.h"
#include "tests/common/Traps.h"
#include "tests/engine/LostFatFixture.h"

namespace {

class OldFatReaders : public fatt::LostFatFixture {
protected:
    // A FAT volume at sector 2,048 of disk 0: DOCS with a deleted and a live
    // file, a deleted file in the root, and a file of five clusters.
    void MakeDisk(tb::FatKind kind) {
        // A 40,000-sector volume. The volume-bytes check below expects 40,000 * 512.
        const tb::FatFormat f = Format(kind, 40000);
        {
            // The image holds 2,048 sectors before the volume and 2,048 after it. The braces close
            // it before Serve.
            tb::SparseImage img(DiskPath(0), (2048 + f.sectors + 2048) * 512);
            tb::MbrDisk mbr;
            // The partition type follows the FAT kind: 0x0C for FAT32 and 0x06 otherwise.
            mbr.Primary(0, kind == tb::FatKind::Fat32 ? 0x0C : 0x06, 2048, f.sectors);
            mbr.Write(img);
            tb::FatVolume vol(img, 2048, f);
            vol.AddFolder("/DOCS");
            vol.AddFile("/DOCS/GONE.TXT", std::vector<uint8_t>(100, 'g'));
            vol.AddFile("/DOCS/KEEP.TXT", std::vector<uint8_t>(100, 'k'));
            // Deleted entries are later listed with their first character replaced by '_', as
            // GONE.TXT becomes _ONE.TXT.
            vol.Delete("/DOCS/GONE.TXT");
            vol.AddFile("/OLD.TXT", std::vector<uint8_t>(50, 'o'));
            vol.Delete("/OLD.TXT");
            // The returned entry keeps the file's cluster list in order, which is checked against
            // the chain reader.
            big = vol.AddFileOfSize("/BIG.BIN", 5 * 512);
            vol.Flush();
            fatOffset = vol.FatOffset();
            dataOffset = vol.DataOffset();
        }
        Serve(1);
    }
    // Used only to print a folder's names when a lookup fails.
    static std::vector<std::string> Names(const FatTreeNode* n) {
        std::vector<std::string> out;
        for (FatTreeNode* c : Children(n)) out.push_back(c->szName);
        return out;
    }
    // Linear search of the direct children. It returns nullptr when no name matches.
    FatTreeNode* Named(const FatTreeNode* n, const std::string& name) {
        for (FatTreeNode* c : Children(n))
            if (name == c->szName) return c;
        return nullptr;
    }
    tb::FatManifestEntry big;
    uint64_t fatOffset = 0, dataOffset = 0;
};

TEST_F(OldFatReaders, BuildRootThenFolderOnFat32AndFat16) {
    for (tb::FatKind kind : {tb::FatKind::Fat32, tb::FatKind::Fat16}) {
        const bool fat16 = kind == tb::FatKind::Fat16;
        SCOPED_TRACE(fat16 ? "FAT16" : "FAT32");
        // Uninstalling first lets the second pass install a fresh map for its own image.
        plm::DiskMap::Uninstall();
        MakeDisk(kind);
        // The readers return 2 on success and 0 on failure.
        ASSERT_EQ(2, engine->BuildOldFatPartitionTree(0, 2048 * 512, fat16, "Disk 0 part 1"));
        EXPECT_EQ(fatOffset, engine->m_qwFatOffset);
        EXPECT_EQ(40000 * 512ull, engine->m_qwVolumeBytes);
        // The data offset is compared only on FAT32.
        if (!fat16) {
            EXPECT_EQ(dataOffset, engine->m_qwDataOffset);
        }
        const FatTreeNode* root = VolumeNode();
        ASSERT_NE(nullptr, root);
        EXPECT_STREQ("Disk 0 part 1", root->szName);
        FatTreeNode* docs = Named(root, "DOCS");
        ASSERT_NE(nullptr, docs);
        EXPECT_NE(nullptr, Named(root, "_LD.TXT")) << "the deleted root file";
        EXPECT_TRUE(Children(docs).empty()) << "deeper folders wait for the folder reader";

        // ReadOldFatFolder works on m_pCurrentFat. It marks what it read as checked, so a second
        // call on DOCS returns 0.
        engine->m_pCurrentFat = docs;
        EXPECT_EQ(2, engine->ReadOldFatFolder(0, 2048 * 512, fat16, 1, nullptr, nullptr));
        FatTreeNode* gone = Named(docs, "_ONE.TXT");
        ASSERT_NE(nullptr, gone) << ::testing::PrintToString(Names(docs));
        EXPECT_EQ(1, gone->bChecked);
        EXPECT_EQ(0, engine->ReadOldFatFolder(0, 2048 * 512, fat16, 1, nullptr, nullptr)) << "read once";

        ClusterLink head{};
        // The head is a placeholder whose pNextLink starts the chain. The loop stops at 100 links
        // in case of a cycle.
        ASSERT_EQ(2, engine->GetOldFatChain(0, 2048 * 512, fat16, &head, big.clusters.at(0)));
        std::vector<uint64_t> chain;
        for (ClusterLink* l = head.pNextLink; l && chain.size() < 100; l = l->pNextLink) chain.push_back(l->qwCluster);
        EXPECT_EQ(std::vector<uint64_t>(big.clusters.begin(), big.clusters.end()), chain);
        FreeClusterLinks(&head);

        // Clearing empties the holder's child list.
        EXPECT_EQ(2, engine->ClearOldFatTree());
        EXPECT_EQ(nullptr, engine->m_pFatHolder->pFirstChild);
    }
}

TEST_F(OldFatReaders, DiskThatIsNotThereLeavesTheTreeAsItWas) {
    MakeDisk(tb::FatKind::Fat32);
    ASSERT_EQ(2, engine->BuildOldFatPartitionTree(0, 2048 * 512, false, "kept"));
    tst::BoxRecorder boxes;
    // Disk 5 does not exist: the call returns 0, keeps the "kept" tree, and shows exactly one
    // message.
    EXPECT_EQ(0, engine->BuildOldFatPartitionTree(5, 2048 * 512, false, "other"));
    ASSERT_NE(nullptr, VolumeNode());
    EXPECT_STREQ("kept", VolumeNode()->szName);
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ("Open device failed.", boxes.Boxes()[0].text);
}

// Empty text gives 0. Any non-digit, a sign, or a value too large gives -1.
TEST(OldDecimalText, DigitsOnly) {
    EXPECT_EQ(0, ParseDecimalText("0"));
    EXPECT_EQ(4096, ParseDecimalText("4096"));
    EXPECT_EQ(0, ParseDecimalText(""));
    EXPECT_EQ(-1, ParseDecimalText("12a"));
    EXPECT_EQ(-1, ParseDecimalText("-3"));
    EXPECT_EQ(-1, ParseDecimalText("99999999999999999999"));
}

} // namespace
