// Dynamic disks made by Windows Server 2003 R2 and 2008 R2 (unpacked by
// scripts/realdata.sh into the build folder's realdata/libldm/): MBR-based
// and GPT-based, each a member of a disk group whose database names every
// member's volumes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "disk/DynamicDiskList.h"
#include "disk/LdmPrivateHeader.h"
#include "tests/disk/DiskFixture.h"

namespace {

using dtst::Row;

class LdmRealImages : public dtst::DiskTest {
protected:
    bool AttachImage(const std::string& file) {
        std::string path = tst::BinaryDir() + "/realdata/libldm/" + file;
        if (GetFileAttributesA(tst::SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
        Attach(tb::DiskMapFile().Disk(0, path, true));  // the originals are never written
        return true;
    }
    int List() {
        g_Partition.AllocateTables();
        DetectPartitionStyles();
        ReadDiskGeometries(g_Partition.m_pDiskTable);
        return BuildDynamicDiskList(0, g_anPartitionStyle[0], g_aDiskGeometry[0].nBytesPerSector,
                                    g_aDiskGeometry[0].qwTotalSectors, g_Partition.m_pDiskTable->aDisks[0].pHead,
                                    g_Partition.m_pDiskTable);
    }
};

// The simple volume of the 2003 R2 group: NTFS at sector 63, labelled
// "Simple", remembered by the database under drive letter E.
TEST_F(LdmRealImages, SimpleVolumeOf2003R2) {
    ATTACH_OR_SKIP("ldm-2003r2-simple-1.img");
    EXPECT_EQ(1, List());
    EXPECT_EQ(kStyleDynamicMbr, g_anPartitionStyle[0]);
    std::vector<Row> rows = dtst::ListOf(0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ((Row{63, 96318, 96256, kKindPrimary, "NTFS", "E: Simple"}), rows[0]);
    EXPECT_EQ(2u, rows.size());  // and the free rest of the disk
    EXPECT_EQ("Unallocated", rows.back().fileSystem);
    EXPECT_EQ(102399u, rows.back().last);
}

// Every member is recognised as dynamic and lists the pieces of the group's
// volumes that lie on it (pieces of striped and RAID-5 volumes hold no boot
// sector of their own).
TEST_F(LdmRealImages, EveryMemberListsItsPieces) {
    struct Case {
        const char* file;
        int style;
        std::vector<uint64_t> starts;
        std::vector<std::string> fileSystems;
    };
    const Case cases[] = {
        {"ldm-2003r2-mirrored-1.img", kStyleDynamicMbr, {63}, {"NTFS"}},
        {"ldm-2003r2-raid5-2.img", kStyleDynamicMbr, {63}, {""}},
        {"ldm-2003r2-spanned-1.img", kStyleDynamicMbr, {63}, {""}},
        {"ldm-2003r2-striped-1.img", kStyleDynamicMbr, {63, 61503}, {"NTFS", "NTFS"}},
        {"ldm-2008r2-mirrored-1.img", kStyleDynamicMbr, {128, 32896}, {"NTFS", ""}},
        {"ldm-2008r2-raid5-1.img", kStyleDynamicMbr, {128, 32896}, {"NTFS", "NTFS"}},
        {"ldm-2008r2-spanned-1.img", kStyleDynamicMbr, {128}, {"NTFS"}},
        {"ldm-2008r2-mirrored-2.img", kStyleDynamicGpt, {65664}, {"NTFS"}},
        {"ldm-2008r2-raid5-3.img", kStyleDynamicGpt, {65664}, {""}},
        {"ldm-2008r2-spanned-2.img", kStyleDynamicGpt, {65664}, {""}},
        {"ldm-2008r2-striped-2.img", kStyleDynamicGpt, {65664}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!AttachImage(c.file)) GTEST_SKIP() << c.file << " is not unpacked (scripts/realdata.sh unpacks it)";
        EXPECT_EQ(1, List());
        EXPECT_EQ(c.style, g_anPartitionStyle[0]);
        std::vector<uint64_t> starts;
        std::vector<std::string> fileSystems;
        int volumeKind = c.style == kStyleDynamicGpt ? kKindGptPartition : kKindPrimary;
        for (const Row& r : dtst::ListOf(0))
            if (r.kind == volumeKind) {
                starts.push_back(r.start);
                fileSystems.push_back(r.fileSystem);
            }
        EXPECT_EQ(c.starts, starts);
        EXPECT_EQ(c.fileSystems, fileSystems);
        g_Partition.FreeTables();
    }
}

// On the GPT members the database is the LDM metadata partition, found by
// its type; the logical disk is the LDM data partition.
TEST_F(LdmRealImages, GptMemberHeader) {
    ATTACH_OR_SKIP("ldm-2008r2-spanned-2.img");
    auto dev = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::Read);
    ASSERT_TRUE(dev);
    LdmPrivateHeader h;
    EXPECT_EQ(1, ReadLdmGptDisk(*dev, 0, 512, 102400, true, h));
    EXPECT_EQ(34u, h.qwDatabaseStart);
    EXPECT_EQ(2048u, h.qwDatabaseSize);
    EXPECT_EQ(65570u, h.qwLogicalDiskStart);
    EXPECT_STREQ("06495a89-fbfd-11e1-8cf9-52540061f5db", h.szDiskId);
    // The group's first member: the leading free stretch spans the GPT's own partitions.
    dev.reset();
    EXPECT_EQ(1, List());
    std::vector<Row> rows = dtst::ListOf(0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ((Row{34, 65663, 65630, kKindGptFree, "Unallocated", "(*)"}), rows[0]);
}

} // namespace
