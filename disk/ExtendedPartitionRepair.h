// The one write the program makes to a partition table: before an MBR disk's
// list is built, an extended-partition entry of its MBR whose chain was read
// and leads nowhere (it starts at the MBR itself, or its first extended boot
// record holds neither a logical drive nor a link to a further one) is
// offered for repair, and on OK taken out of the system's drive layout, the
// entries after it moving up by one slot. A chain that cannot be read is
// never offered: removing the entry would take its logical drives with it.
#pragma once
#include <cstdint>

namespace plm {
class Device;
}

constexpr const char kRepairQuestion[] =
    "Detected a error in the partition table,Invalid extended partition,Fix the problem right now?";

// Looks at the extended entries of disk `nDisk`'s MBR and asks about the
// first broken one. 0 when its buffers cannot be had, else 1 (also after a
// refusal or a failed rewrite). Ends the program (exit code 99) when the disk
// answers neither drive-layout request.
int RepairExtendedPartition(int nDisk);

// Rewrite the layout held in `layout` (a whole work buffer of the drive-
// layout request, old or extended form) without its MBR slot `broken`
// (0-3) and send it to the disk; 1 when the system took it.
int FixDriveLayout(plm::Device& disk, uint8_t* layout, int broken);
int FixDriveLayoutEx(plm::Device& disk, uint8_t* layout, int broken);
