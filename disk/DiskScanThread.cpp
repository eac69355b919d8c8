/*
 * Runs the start-up scan over every disk slot in three passes. First it detects partition styles
 * and reads geometries. Next it builds each disk's list with the builder that the disk's state
 * calls for. Last it names the partitions, adds the unallocated entry and checks the file systems
 * of each disk that is present, writable and has a usable sector size.
 */
#include "disk/DiskScanThread.h"

#include <memory>
#include <vector>

#include "common/Globals.h"
#include "disk/DynamicDiskList.h"
#include "disk/ExtendedPartitionRepair.h"
#include "disk/FileSystemChecks.h"
#include "disk/GptPartitionList.h"
#include "disk/MbrPartitionList.h"
#include "disk/PartitionList.h"
#include "disk/PartitionNaming.h"
#include "disk/PartitionStyleDetection.h"
#include "platform/Device.h"

namespace {

bool UsableSectorSize(uint32_t bps) { return bps != 0 && bps % 512 == 0; }

// Pass 3 for one disk: the list builder the disk's state calls for.
void ListDisk(int i, DiskTable* table, std::atomic<int32_t>* scanDisk, std::atomic<int32_t>* counter) {
    std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(i);
    if (!dev) return;  // no such disk: it gets no list
    *scanDisk = i;
    *counter = 1;
    const uint32_t bps = g_aDiskGeometry[i].nBytesPerSector;
    std::vector<uint8_t> sector0;
    // An unusable sector size is read as 512 bytes; only the MBR branch below looks at this
    // sector, for its boot signature.
    ReadDiskSector(*dev, 0, UsableSectorSize(bps) ? bps : 512, sector0);
    // The drive is closed before the builders run; the dynamic builder and the repair open it
    // again themselves.
    dev.reset();

    const int style = g_anPartitionStyle[i];
    const bool basic = style == kStyleMbr || style == kStyleGpt;
    // The tests run in this order, so a write-protected disk gets its list whatever its sector
    // size or style.
    if (!g_Partition.IsDiskWritable(i)) {
        BuildWriteProtectedDiskList(i, table);
    } else if (!UsableSectorSize(bps)) {
        BuildUnallocatedDiskList(i, table);
    } else if (style == kStyleDynamicMbr || style == kStyleDynamicGpt) {
        BuildDynamicDiskList(i, style, bps, g_aDiskGeometry[i].qwTotalSectors, table->aDisks[i].pHead, table);
    } else if (basic && g_Partition.GetPartitionStyle(i) == kStyleGpt) {
        if (g_bGptSupported) BuildGptPartitionList(i, table, counter);
        else BuildGptUnsupportedList(i, table, counter);
    } else if (basic && g_Partition.GetPartitionStyle(i) == kStyleMbr && HasBootSignature(sector0)) {
        // Runs before the MBR list is built, so an entry taken out of the drive layout is already
        // gone from the list.
        RepairExtendedPartition(i);
        BuildMbrPartitionList(i, table, counter);
    } else {
        BuildUnallocatedDiskList(i, table);
    }
}

} // namespace

unsigned DiskScanThread(DiskScanParams* pParams) {
    // Without params the global table and counters are used; a null table skips every pass but
    // still sets the done flag.
    DiskTable* table = pParams ? pParams->pDiskTable : g_Partition.m_pDiskTable;
    std::atomic<int32_t>* scanDisk = pParams && pParams->pnScanDisk ? pParams->pnScanDisk : &g_nScanDisk;
    std::atomic<int32_t>* counter = pParams && pParams->pnScanPartitionCount ? pParams->pnScanPartitionCount
                                                                              : &g_nScanPartitionCount;
    if (table) {
        DetectPartitionStyles();
        ReadDiskGeometries(table);
        // Every disk is listed whole before the next, and all are listed
        // before any is named or checked.
        for (int i = 0; i < kMaxDisks; ++i) ListDisk(i, table, scanDisk, counter);
        for (int i = 0; i < kMaxDisks; ++i) {
            if (!g_Partition.IsDiskPresent(i) || !g_Partition.IsDiskWritable(i) ||
                !UsableSectorSize(g_aDiskGeometry[i].nBytesPerSector))
                continue;
            NamePartitions(i, table);
            AddUnallocatedDiskEntry(i, table);
            CheckFileSystemSizes(i, table);
            CheckMinimumSizes(i, table);
            CheckPartitionBounds(i, table);
        }
    }
    // Last: the windows take the tables as final once they see the flag.
    g_bDiskScanDone.store(true, std::memory_order_release);
    return 1;
}
