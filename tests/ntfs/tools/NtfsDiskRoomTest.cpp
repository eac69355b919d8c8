// The tools that judge or change an NTFS volume (the checker, the volume
// check, the resize and move estimates) against the room its disk gives it:
// a boot sector may count its partition less one sector (the backup boot
// sector lies after it) or the whole partition; one that counts more than
// the partition or the disk is refused at once, with the sizes named, and
// nothing is written. The engine's readers go on mounting such a volume.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsChecker.h"
#include "ntfs/tools/NtfsMove.h"
#include "ntfs/tools/NtfsResize.h"
#include "ntfs/tools/NtfsResizeVolume.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace ntfsdiskroom {

constexpr uint64_t kStart = 2048;
constexpr uint64_t kVolumeSectors = 8 * 2048;  // the builder's boot sector counts one less
constexpr uint64_t kDiskSectors = kStart + kVolumeSectors + 2048;
constexpr uint32_t kSpc = 8;
// Bit 7 of the boot sector's byte 45 set on top of the builder's count.
constexpr uint64_t kFarCount = (1ull << 47) + kVolumeSectors - 1;

struct RoomCase {
    const char* name;
    uint64_t partitionSectors;  // the table's entry for the volume
    uint64_t count;             // the boot sector's sector count
    const char* refusal;        // nullptr: every tool goes on; else its line
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

const RoomCase kRooms[] = {
    {"PartitionLessOne", kVolumeSectors, kVolumeSectors - 1, nullptr},
    {"WholePartition", kVolumeSectors - 1, kVolumeSectors - 1, nullptr},
    {"PastThePartition", kVolumeSectors - 2, kVolumeSectors - 1,
     "The file system is bigger than it's volume! Its boot sector counts 16383 sectors of 512 bytes; the partition "
     "holds 16382."},
    {"PastTheDisk", kVolumeSectors, kFarCount,
     "The file system is bigger than it's volume! Its boot sector counts 140737488371711 sectors of 512 bytes; the "
     "disk holds 18432 from the volume's start."},
};

class NtfsDiskRoom : public ::testing::TestWithParam<RoomCase> {
protected:
    void SetUp() override {
        oldPause = SetEngineProgressPause(0);
        const RoomCase& c = GetParam();
        dir = tst::ScratchFolder(std::string("ntfs-disk-room-") + c.name);
        tb::NtfsOptions o;
        o.totalSectors = kVolumeSectors;
        o.sectorsPerCluster = kSpc;
        o.logFile = tb::NtfsLogFileState::Empty;
        o.bootPatch = [&c](std::vector<uint8_t>& boot) { tb::PutU64(boot, 0x28, c.count); };
        tb::NtfsVolume v(o);
        v.AddFile(tb::NtfsVolume::kRoot, "a.txt", std::vector<uint8_t>(9000, 'a'));
        {
            tb::SparseImage img(dir + "\\disk.img", kDiskSectors * 512);
            tb::MbrDisk().Primary(0, 0x07, kStart, c.partitionSectors).Write(img);
            v.Write(img, kStart);
        }
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().Disk(0, "disk.img", false).Text(), dir));
        disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
    }
    void TearDown() override {
        disk.reset();
        plm::DiskMap::Uninstall();
        SetEngineProgressPause(oldPause);
    }

    uint64_t Reads() const { return plm::DiskMap::Active()->ReadRequests(0); }
    uint64_t Writes() const { return plm::DiskMap::Active()->WriteRequests(0); }

    std::string dir;
    std::unique_ptr<plm::Device> disk;
    uint32_t oldPause = 0;
};

// Each tool on the volume: a refusal comes before the volume is read (the
// boot sector aside) and writes nothing; a volume that fits is checked and
// measured as ever.
TEST_P(NtfsDiskRoom, ToolsRefuseABootSectorPastItsRoom) {
    const RoomCase& c = GetParam();
    const uint64_t offset = kStart * 512;
    const bool refused = c.refusal != nullptr;
    const auto run = [&](const char* tool, const std::function<bool()> call) {
        SCOPED_TRACE(tool);
        const size_t mark = g_strEngineLog.Length();
        const uint64_t reads = Reads();
        EXPECT_EQ(!refused, call());
        const std::string log = g_strEngineLog.Get().substr(mark);
        if (refused) {
            EXPECT_NE(std::string::npos, log.find(c.refusal)) << log;
            EXPECT_LE(Reads() - reads, 2u) << "refused at once";
        } else {
            EXPECT_EQ(std::string::npos, log.find("bigger than")) << log;
        }
        EXPECT_EQ(0u, Writes());
    };
    run("checker", [&] {
        CNtfsChecker checker;
        int verdict = -1;
        const int result = checker.Check(disk.get(), offset, &verdict, 0, 0);
        EXPECT_EQ(result, verdict);
        return result == 1;
    });
    run("volume check", [&] {
        CNtfsResize resize;
        return resize.CheckVolume(disk.get(), offset, c.partitionSectors, c.partitionSectors / 2,
                                  int32_t(c.partitionSectors / 2 / kSpc), 512, 1) == 1;
    });
    run("resize estimate", [&] {
        uint64_t estimate = 0, accumulator = 0;
        int status = -1;
        // The caller's current size is the table's partition less its backup boot sector.
        const int result = ntfs_resize_estimate(disk.get(), offset, c.partitionSectors, c.partitionSectors - 1,
                                                c.partitionSectors / 2, kSpc, 512, 1, 0, 0, &estimate, &accumulator,
                                                &status);
        EXPECT_EQ(refused ? 2 : 1, status);
        EXPECT_EQ(refused ? -1 : 0, result);
        return result == 0 && status == 1 && estimate > 0;
    });
    run("move estimate", [&] {
        uint64_t estimate = 0, accumulator = 0;
        return ntfs_move_estimate(disk.get(), 0, kStart, 512, 4096, &estimate, &accumulator) == 1 && estimate > 0;
    });

    // The readers still take the volume as its boot sector describes it.
    NtfsDevice device(*disk, offset, NtfsPartitionBytes(*disk, offset));
    ntfs_volume* volume = ntfs_mount(&device, offset);
    EXPECT_NE(nullptr, volume) << g_strEngineLog.Get();
    if (volume) ntfs_umount(volume, offset);
    EXPECT_EQ(0u, Writes());
}

INSTANTIATE_TEST_SUITE_P(Rows, NtfsDiskRoom, ::testing::ValuesIn(kRooms),
                         [](const ::testing::TestParamInfo<RoomCase>& i) { return std::string(i.param.name); });

} // namespace ntfsdiskroom
