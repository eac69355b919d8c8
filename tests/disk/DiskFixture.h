// Shared pieces of the disk-layer tests: test disks made by the image
// builder and attached through a disk map, the passes of the start-up scan
// that this layer holds, and a readable copy of a disk's partition list.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "disk/GptPartitionList.h"
#include "disk/MbrPartitionList.h"
#include "disk/MyPartition.h"
#include "disk/PartitionStyleDetection.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace dtst {

// One entry of a disk's list, as the windows would see it.
struct Row {
    uint64_t start, last, count;
    int kind;
    std::string fileSystem;
    std::string name = "";
    bool operator==(const Row& o) const {
        return start == o.start && last == o.last && count == o.count && kind == o.kind &&
               fileSystem == o.fileSystem && name == o.name;
    }
};
inline void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.start << ".." << r.last << " n=" << r.count << " kind " << r.kind << " \"" << r.fileSystem
        << "\" \"" << r.name << "\"}";
}

// The list of `disk` in the live table, head excluded.
inline std::vector<Row> ListOf(int disk) {
    std::vector<Row> rows;
    const DiskEntry& d = g_Partition.m_pDiskTable->aDisks[disk];
    for (const PartitionEntry* e = d.pHead->pNext; e; e = e->pNext)
        rows.push_back({e->qwStartSector, e->qwLastSector, e->qwSectorCount, e->nKind, e->szFileSystem, e->szName});
    return rows;
}
inline const PartitionEntry* EntryAt(int disk, uint64_t start) {
    const DiskEntry& d = g_Partition.m_pDiskTable->aDisks[disk];
    for (const PartitionEntry* e = d.pHead->pNext; e; e = e->pNext)
        if (e->qwStartSector == start) return e;
    return nullptr;
}

// A boot sector of the given kind ("NTFS", "FAT32", "FAT16", "FAT12"), as
// much of it as the disk layer looks at.
inline std::vector<uint8_t> BootSector(const std::string& kind, uint16_t bytesPerSector = 512,
                                       uint8_t sectorsPerCluster = 8, uint32_t sectorSize = 512) {
    std::vector<uint8_t> s(sectorSize, 0);
    s[0] = 0xEB; s[1] = 0x52; s[2] = 0x90;
    if (kind == "NTFS") tb::PutText(s, 3, "NTFS    ");
    else tb::PutText(s, 3, "MSDOS5.0");
    tb::PutU16(s, 11, bytesPerSector);
    s[13] = sectorsPerCluster;
    if (kind == "FAT32") tb::PutText(s, 82, "FAT32   ");
    if (kind == "FAT16") tb::PutText(s, 54, "FAT16   ");
    if (kind == "FAT12") tb::PutText(s, 54, "FAT12   ");
    s[510] = 0x55; s[511] = 0xAA;
    return s;
}

// Test disks in a scratch folder of their own, attached through a disk map.
class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(std::string("disk_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Attach(tb::DiskMapFile());  // nothing may reach the emulator's own devices
    }
    void TearDown() override {
        g_Partition.FreeTables();
        plm::DiskMap::Uninstall();
    }

    std::string Path(const std::string& file) const { return dir + "\\" + file; }

    void Attach(const tb::DiskMapFile& file) {
        tst::InstallDiskMap(file.Text(), dir);
    }

    // The table and the passes of the start-up scan up to the lists: the style
    // of every disk, the geometry, and the list builder the disk's state calls for.
    void Scan(bool gptSupported = true) {
        g_Partition.AllocateTables();
        DetectPartitionStyles();
        ReadDiskGeometries(g_Partition.m_pDiskTable);
        for (int d = 0; d < kMaxDisks; ++d) {
            if (!g_Partition.IsDiskPresent(d)) continue;
            ListDisk(d, gptSupported);
        }
    }
    void ListDisk(int d, bool gptSupported = true) {
        DiskTable* t = g_Partition.m_pDiskTable;
        uint32_t bps = g_aDiskGeometry[d].nBytesPerSector;
        int style = g_anPartitionStyle[d];
        if (!g_Partition.IsDiskWritable(d)) BuildWriteProtectedDiskList(d, t);
        else if (bps == 0 || bps % 512) BuildUnallocatedDiskList(d, t);
        else if (style == kStyleDynamicMbr || style == kStyleDynamicGpt) return;  // the dynamic-disk builder's
        else if ((style == kStyleMbr || style == kStyleGpt) && g_Partition.GetPartitionStyle(d) == kStyleGpt) {
            if (gptSupported) BuildGptPartitionList(d, t, &counter);
            else BuildGptUnsupportedList(d, t, &counter);
        } else if ((style == kStyleMbr || style == kStyleGpt) && g_Partition.GetPartitionStyle(d) == kStyleMbr &&
                   HasMbrSignature(d))
            BuildMbrPartitionList(d, t, &counter);
        else BuildUnallocatedDiskList(d, t);
    }

    bool HasMbrSignature(int d) {
        char path[40];
        snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%d", d);
        auto dev = plm::Device::Open(path, plm::DeviceAccess::ReadWrite);
        std::vector<uint8_t> s(g_aDiskGeometry[d].nBytesPerSector);
        return dev && dev->ReadAt(0, s.data(), static_cast<uint32_t>(s.size())) && s[510] == 0x55 && s[511] == 0xAA;
    }

    std::string dir;
    std::atomic<int32_t> counter{0};
};

} // namespace dtst

// In a test of a fixture whose AttachImage(file) attaches an unpacked real
// image (false when it is not there): skips the test when the image is absent.
#define ATTACH_OR_SKIP(file) \
    if (!AttachImage(file)) GTEST_SKIP() << file << " is not unpacked (scripts/realdata.sh unpacks it)"
