// The FAT engine's writing of boot sectors and FSInfo sectors on volumes the
// builder wrote at sector 63, with a pattern in every sector around the
// volume that no write may change: composing from the layout values (and
// reading the same layout back), storing with its backup copy, wiping the
// signature, copying the reserved sectors, and writes that fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fat/volume/FatBootRecord.h"
#include "fat/volume/FatOpen.h"
#include "fat/volume/FatTableImage.h"
#include "platform/ByteView.h"
#include "tests/fat/FatEngineFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using FatBootWrite = fatengt::FatEngineFixture;
using fatengt::kStart;

uint32_t U32(const uint8_t* b, size_t at) { return plm::ByteView(b, 512).u32(at); }
uint16_t U16(const uint8_t* b, size_t at) { return plm::ByteView(b, 512).u16(at); }

} // namespace

// A composed boot sector describes the same volume it was composed from, and
// storing it writes sector 0 and, on FAT32, the backup copy, nothing else.
TEST_F(FatBootWrite, ComposedBootSectorReadsBackAsTheSameLayout) {
    for (tb::FatKind kind : {tb::FatKind::Fat16, tb::FatKind::Fat32}) {
        const bool fat32 = kind == tb::FatKind::Fat32;
        ASSERT_NO_FATAL_FAILURE(MakeVolume(kind, fat32 ? 70000 : 40000));
        FatVolumeInfo& info = *volume->pInfo;
        ASSERT_EQ(1, fat_boot_load_check(&info, &region));
        ASSERT_EQ(1, fat_boot_derive(&info, volume));
        const FatVolumeInfo derived = info;
        ASSERT_EQ(1, fat_boot_template(info.abBoot));
        ASSERT_EQ(1, fat_boot_compose(&info, volume));
        const uint8_t* b = info.abBoot;
        EXPECT_EQ(0, std::memcmp(b, "\xEB\x58\x90MSWIN4.1", 11));
        EXPECT_EQ(0xF8, b[21]);
        EXPECT_EQ(63, U16(b, 24));
        EXPECT_EQ(255, U16(b, 26));
        EXPECT_EQ(kStart, U32(b, 28));
        const size_t tail = fat32 ? 64 : 36;
        EXPECT_EQ(0x80, b[tail]);
        EXPECT_EQ(0x29, b[tail + 2]);
        EXPECT_EQ(0x5A3C1E07u, U32(b, tail + 3));
        EXPECT_EQ(0, std::memcmp(b + tail + 7, fat32 ? "NO NAME    FAT32   " : "NO NAME    FAT16   ", 19));
        EXPECT_EQ(0xAA55, U16(b, 510));

        const uint64_t writes = WriteRequests();
        ASSERT_EQ(1, fat_boot_store(b, volume));
        EXPECT_EQ(writes + (fat32 ? 2 : 1), WriteRequests());
        for (uint64_t at : {uint64_t(0), uint64_t(fat32 ? 6 : 0)}) {
            Bytes sector(512);
            ASSERT_TRUE(disk->ReadAt((kStart + at) * 512, sector.data(), 512));
            EXPECT_EQ(0, std::memcmp(sector.data(), b, 512)) << at;
        }
        FatVolumeInfo again{};
        ASSERT_EQ(1, fat_boot_load_check(&again, &region));
        ASSERT_EQ(1, fat_boot_derive(&again, volume));
        EXPECT_EQ(derived.nFatType, again.nFatType);
        EXPECT_EQ(derived.qwSectorCount, again.qwSectorCount);
        EXPECT_EQ(derived.qwFatOffset, again.qwFatOffset);
        EXPECT_EQ(derived.qwFatSectors, again.qwFatSectors);
        EXPECT_EQ(derived.nFatCount, again.nFatCount);
        EXPECT_EQ(derived.qwClusterOffset, again.qwClusterOffset);
        EXPECT_EQ(derived.qwClusterCount, again.qwClusterCount);
        EXPECT_EQ(derived.nRootEntries, again.nRootEntries);
        EXPECT_EQ(derived.qwRootCluster, again.qwRootCluster);
        EXPECT_EQ(derived.qwFsInfoSector, again.qwFsInfoSector);
        EXPECT_EQ(derived.qwBackupBootSector, again.qwBackupBootSector);
        ExpectAroundIntact();
        fat_volume_close(volume);
        volume = nullptr;
    }
}

// A boot image of the other type (as a converting resize brings) is
// rebuilt on the template: the old type's text, fields and jump do not stay
// behind; the OEM name, serial and label survive. An image of the same type
// keeps its boot code.
TEST_F(FatBootWrite, ComposeForTheOtherTypeStartsFromTheTemplate) {
    for (tb::FatKind kind : {tb::FatKind::Fat16, tb::FatKind::Fat32}) {
        const bool wasFat32 = kind == tb::FatKind::Fat32;
        ASSERT_NO_FATAL_FAILURE(MakeVolume(kind, wasFat32 ? 70000 : 40000));
        FatVolumeInfo& info = *volume->pInfo;
        ASSERT_EQ(1, fat_boot_load_check(&info, &region));
        ASSERT_EQ(1, fat_boot_derive(&info, volume));
        const size_t oldTail = wasFat32 ? 64 : 36;
        for (const bool convert : {false, true}) {
            SCOPED_TRACE(std::string(wasFat32 ? "FAT32" : "FAT16") + (convert ? " converted" : " kept"));
            ASSERT_EQ(1, fat_boot_load_check(&info, &region));
            uint8_t* b = info.abBoot;
            std::memcpy(b + 3, "OLDOEM  ", 8);
            std::memcpy(b + oldTail + 7, "OLDLABEL   ", 11);
            b[300] = 0xA7;  // stands for the old boot code
            const bool fat32 = wasFat32 != convert;
            info.nFatType = fat32 ? kFatType32 : kFatType16;
            ASSERT_EQ(1, fat_boot_compose(&info, volume));
            const size_t tail = fat32 ? 64 : 36;
            EXPECT_EQ(0, std::memcmp(b + 3, "OLDOEM  ", 8));
            EXPECT_EQ(0x29, b[tail + 2]);
            EXPECT_EQ(0x5A3C1E07u, U32(b, tail + 3));
            EXPECT_EQ(0, std::memcmp(b + tail + 7, fat32 ? "OLDLABEL   FAT32   " : "OLDLABEL   FAT16   ", 19));
            EXPECT_EQ(convert ? 0 : 0xA7, b[300]);
            if (convert) {
                EXPECT_EQ(0, std::memcmp(b, "\xEB\x58\x90", 3)) << "the jump passes the new fields";
                EXPECT_NE(0, std::memcmp(b + (fat32 ? 54 : 82), "FAT", 3)) << "no old type text";
            }
        }
        fat_volume_close(volume);
        volume = nullptr;
    }
}

// The sector count goes to offset 19 up to 65,535 sectors, to offset 32 from
// 65,536 on and always on FAT32.
TEST_F(FatBootWrite, SectorCountFieldBySize) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat16, 40000));
    FatVolumeInfo& info = *volume->pInfo;
    ASSERT_EQ(1, fat_boot_load_check(&info, &region));
    ASSERT_EQ(1, fat_boot_derive(&info, volume));
    struct Case {
        int type;
        int64_t sectors;
        uint16_t at19;
        uint32_t at32;
    };
    for (const Case& c : {Case{kFatType16, 65535, 65535, 0}, Case{kFatType16, 65536, 0, 65536},
                          Case{kFatType32, 60000, 0, 60000}}) {
        info.nFatType = c.type;
        info.qwSectorCount = c.sectors;
        ASSERT_EQ(1, fat_boot_compose(&info, volume));
        EXPECT_EQ(c.at19, U16(info.abBoot, 19)) << c.sectors;
        EXPECT_EQ(c.at32, U32(info.abBoot, 32)) << c.sectors;
    }
}

// The jump leads to the boot code, and the code's text pointer to its text.
TEST_F(FatBootWrite, BootCodePointsAtItsText) {
    uint8_t b[512];
    std::memset(b, 0x77, sizeof b);
    ASSERT_EQ(1, fat_boot_template(b));
    EXPECT_EQ(0xEB, b[0]);
    EXPECT_EQ(90, 2 + b[1]);
    ASSERT_EQ(0xBE, b[90 + 4]);  // mov si, text
    const size_t text = U16(b, 90 + 5) - 0x7C00;
    const std::string expected =
        "This partition does not have an operating system loader installed on it.\r\nPress a key to reboot...";
    ASSERT_LE(text + expected.size() + 1, 90u + 128);
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(b + text)));
    for (size_t i = 90 + 128; i < 512; ++i) ASSERT_EQ(0, b[i]) << i;
}

// The FSInfo sector carries the FAT image's own free count and last
// allocated cluster, whatever the old sector said.
TEST_F(FatBootWrite, FsInfoComposedFromTheFatImage) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    ASSERT_NO_FATAL_FAILURE(OpenLoaded(false));
    FatTableImage* fat = volume->pInfo->pFat;
    const uint64_t cluster = fat_table_alloc_cluster(fat);
    ASSERT_NE(0u, cluster);
    ASSERT_EQ(1, fat_table_mark_end(fat, cluster));
    uint8_t s[512];
    std::memset(s, 0x55, sizeof s);
    ASSERT_EQ(1, fat_fsinfo_compose(s, volume));
    EXPECT_EQ(0, std::memcmp(s, "RRaA", 4));
    EXPECT_EQ(0, std::memcmp(s + 484, "rrAa", 4));
    EXPECT_EQ(freeClusters - 1, U32(s, 488));
    EXPECT_EQ(cluster, U32(s, 492));
    EXPECT_EQ(0xAA55, U16(s, 510));
    for (size_t i : {size_t(4), size_t(483), size_t(496), size_t(509)}) EXPECT_EQ(0, s[i]) << i;
    ASSERT_EQ(1, fat_fsinfo_store(s, volume));
    Bytes back(512);
    ASSERT_TRUE(disk->ReadAt((kStart + 1) * 512, back.data(), 512));
    EXPECT_EQ(0, std::memcmp(back.data(), s, 512));
    ExpectAroundIntact();

    FatVolume bare{};
    EXPECT_EQ(0, fat_fsinfo_compose(s, &bare));  // no FAT image to count
}

// Wiping clears the signatures and the type text's first letter, so the
// volume no longer opens; a sector that is no FAT boot sector is left alone.
TEST_F(FatBootWrite, WipedSignatureNoLongerOpens) {
    for (tb::FatKind kind : {tb::FatKind::Fat16, tb::FatKind::Fat32}) {
        const bool fat32 = kind == tb::FatKind::Fat32;
        ASSERT_NO_FATAL_FAILURE(MakeVolume(kind, fat32 ? 70000 : 40000));
        const Bytes before = BootSector();
        const uint64_t writes = WriteRequests();
        ASSERT_EQ(1, fat_boot_wipe_signature(&region));
        EXPECT_EQ(writes + 1, WriteRequests());
        const Bytes after = BootSector();
        for (size_t i = 0; i < 512; ++i) {
            const bool wiped = i == 3 || i == 510 || i == 511 || i == (fat32 ? 82u : 54u);
            EXPECT_EQ(wiped ? 0 : before[i], after[i]) << i;
        }
        const size_t mark = LogMark();
        EXPECT_EQ(1, fat_boot_wipe_signature(&region));  // nothing left to wipe
        EXPECT_EQ(writes + 1, WriteRequests());
        EXPECT_EQ("File system has an invalid signature for a FAT file systems.\r\n", LogSince(mark));
        EXPECT_EQ(nullptr, fat_open_for_probe(&region));
        ExpectAroundIntact();
        fat_volume_close(volume);
        volume = nullptr;
    }
}

// A write that fails fails the store, also when only the backup copy fails.
TEST_F(FatBootWrite, FailedWritesFail) {
    struct Case {
        const char* faults;
        const char* what;
    };
    const Case cases[] = {
        {"writebad=63", "boot"},
        {"writebad=69", "boot"},  // the backup copy only
        {"writebad=64", "fsinfo"},
        {"writebad=63", "wipe"},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
        FatVolumeInfo& info = *volume->pInfo;
        ASSERT_EQ(1, fat_boot_load_check(&info, &region));
        ASSERT_EQ(1, fat_boot_derive(&info, volume));
        ASSERT_NO_FATAL_FAILURE(Reattach(c.faults));
        const std::string what = c.what;
        const size_t mark = LogMark();
        const int answer = what == "boot"     ? fat_boot_store(info.abBoot, volume)
                           : what == "fsinfo" ? fat_fsinfo_store(info.abFsInfo, volume)
                                              : fat_boot_wipe_signature(&region);
        EXPECT_EQ(0, answer) << c.faults << " " << c.what;
        EXPECT_NE(std::string::npos, LogSince(mark).find("Write sector error.")) << c.faults;
        ExpectAroundIntact();
        fat_volume_close(volume);
        volume = nullptr;
    }
}

// The reserved sectors behind the boot sector go to the new volume, up to the
// smaller FAT offset; FAT16 has nothing to copy.
TEST_F(FatBootWrite, ReservedCopyCopiesUpToTheSmallerFatOffset) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    ASSERT_NO_FATAL_FAILURE(OpenLoaded());
    FatRegion target{};
    const int64_t targetStart = static_cast<int64_t>(kStart + volumeSectors + 20);
    ASSERT_EQ(1, fat_region_init(&target, &device, targetStart, 60));
    FatVolume* copy = fat_volume_alloc(&target);
    ASSERT_TRUE(copy);
    copy->pInfo->nFatType = kFatType32;
    copy->pInfo->qwFatOffset = 16;

    ASSERT_EQ(1, fat_reserved_copy(volume, copy));
    Bytes from(512), to(512);
    for (int64_t s = 0; s < 60; ++s) {
        ASSERT_TRUE(disk->ReadAt(uint64_t(targetStart + s) * 512, to.data(), 512));
        if (s >= 1 && s < 16) {
            ASSERT_TRUE(disk->ReadAt((kStart + uint64_t(s)) * 512, from.data(), 512));
            EXPECT_EQ(from, to) << s;
        } else {
            EXPECT_EQ(Around()[0], to[0]) << s;
            EXPECT_EQ(Around()[1], to[1]) << s;
        }
    }

    const uint64_t writes = WriteRequests();
    copy->pInfo->nFatType = kFatType16;
    EXPECT_EQ(1, fat_reserved_copy(volume, copy));  // nothing to copy
    copy->pInfo->nFatType = kFatType32;
    for (int64_t offset : {int64_t(0), int64_t(1025)}) {
        copy->pInfo->qwFatOffset = offset;
        volume->pInfo->qwFatOffset = offset;
        EXPECT_EQ(0, fat_reserved_copy(volume, copy)) << offset;
    }
    volume->pInfo->qwFatOffset = 32;
    copy->pInfo->qwFatOffset = 16;
    fat_volume_free_buffers(volume);
    EXPECT_EQ(0, fat_reserved_copy(volume, copy));  // no buffer to copy through
    EXPECT_EQ(writes, WriteRequests());
    fat_volume_close(copy);
}
