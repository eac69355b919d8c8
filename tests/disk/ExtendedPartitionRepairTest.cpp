// The repair of a broken extended-partition entry: which entries count as
// broken, the question, and the rewritten table, on the disk asked about only.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/ErrorBox.h"
#include "disk/ExtendedPartitionRepair.h"
#include "disk/PartitionList.h"
#include "platform/ByteView.h"
#include "tests/disk/DiskFixture.h"

namespace {

constexpr uint64_t kRepairTotal = 1000000;

struct Slot {
    uint8_t type;
    uint32_t start, count;
    bool operator==(const Slot& o) const { return type == o.type && start == o.start && count == o.count; }
};
void PrintTo(const Slot& s, std::ostream* os) {
    *os << "{0x" << std::hex << int(s.type) << std::dec << " " << s.start << " " << s.count << "}";
}

std::vector<Slot> MbrSlots(const std::vector<uint8_t>& mbr) {
    std::vector<Slot> slots;
    plm::ByteView v(mbr.data(), mbr.size());
    for (int i = 0; i < 4; ++i) slots.push_back({v.u8(446 + 16 * i + 4), v.u32(446 + 16 * i + 8), v.u32(446 + 16 * i + 12)});
    return slots;
}

class Repair : public dtst::DiskTest {
protected:
    // Disk `n` ("dN.img") with the given table and extra sectors.
    void MakeDisk(int n, const tb::MbrDisk& mbr, const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& extra = {}) {
        tb::SparseImage img(Path(Name(n)), kRepairTotal * 512);
        mbr.Write(img);
        for (auto& [sector, bytes] : extra) img.WriteSector(sector, bytes);
    }
    static std::string Name(int n) { return "d" + std::to_string(n) + ".img"; }
    std::vector<uint8_t> Sector0(int n) {
        std::vector<uint8_t> s(512);
        FILE* f = std::fopen(Path(Name(n)).c_str(), "rb");
        if (f) {
            fread(s.data(), 1, s.size(), f);
            fclose(f);
        }
        return s;
    }
    void Attach1(int disks = 1) {
        tb::DiskMapFile m;
        for (int n = 0; n < disks; ++n) m.Disk(n, Name(n));
        Attach(m);
        for (int n = 0; n < disks; ++n) {
            g_aDiskGeometry[n].nBytesPerSector = 512;
            g_aDiskGeometry[n].qwTotalSectors = kRepairTotal;
        }
    }
    static std::vector<uint8_t> Ebr(uint32_t firstSector, bool signature = true) {
        std::vector<uint8_t> s(512, 0);
        s[446 + 4] = 0x07;
        tb::PutU32(s, 446 + 8, firstSector);
        tb::PutU32(s, 446 + 12, 1000);
        if (signature) {
            s[510] = 0x55;
            s[511] = 0xAA;
        }
        return s;
    }
};

// An extended entry in slot 1 that starts at sector 0, with slots 2 and 3 in use.
tb::MbrDisk BrokenInSlot1() {
    tb::MbrDisk mbr;
    mbr.Primary(0, 0x07, 2048, 100000).Extended(1, 0, 50000, 0x0F).Primary(2, 0x0B, 200000, 100000)
        .Primary(3, 0x06, 400000, 100000);
    return mbr;
}

TEST_F(Repair, BrokenEntryIsTakenOutAfterOk) {
    MakeDisk(0, BrokenInSlot1());
    Attach1();
    tst::BoxRecorder boxes(kIdOk);
    EXPECT_EQ(1, RepairExtendedPartition(0));
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ(kRepairQuestion, boxes.Boxes()[0].text);
    EXPECT_EQ("异常!", boxes.Boxes()[0].caption);
    EXPECT_EQ(kMbOkCancel, boxes.Boxes()[0].type);
    EXPECT_TRUE(boxes.Boxes()[0].ownerless);
    const std::vector<Slot> want = {{0x07, 2048, 100000}, {0x0B, 200000, 100000}, {0x06, 400000, 100000}, {0, 0, 0}};
    EXPECT_EQ(want, MbrSlots(Sector0(0)));
}

TEST_F(Repair, CancelLeavesTheTableAsItIs) {
    MakeDisk(0, BrokenInSlot1());
    Attach1();
    std::vector<uint8_t> before = Sector0(0);
    tst::BoxRecorder boxes(kIdCancel);
    EXPECT_EQ(1, RepairExtendedPartition(0));
    EXPECT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ(before, Sector0(0));
}

// Which extended entries are broken. Removing one takes its logical drives
// with it, so only a chain that was read and leads nowhere counts: a first
// EBR with the signature, no logical drive in entry 0 and no link in entry 1
// to a further EBR with the signature. A sector without the signature there
// (as when the layout is seen through another sector size) is no EBR of a
// chain to judge; a first logical drive at any sector, 2^31 and above too, is
// sound; so is an empty entry 0 that links on, which the system leaves when
// the first logical drive is deleted.
TEST_F(Repair, WhatMakesAnExtendedEntryBroken) {
    struct Case {
        const char* what;
        std::vector<uint8_t> ebr;
        uint8_t linkType;
        uint32_t link;                  // entry 1's first sector, relative to the extended partition
        std::vector<uint8_t> next;      // what lies where it leads
        bool broken;
    };
    const std::vector<uint8_t> none;
    const Case cases[] = {
        {"a first logical drive at 63", Ebr(63), 0, 0, none, false},
        {"at 2048", Ebr(2048), 0, 0, none, false},
        {"at 2^31", Ebr(0x80000000u), 0, 0, none, false},
        {"no logical drive and no link", Ebr(0), 0, 0, none, true},
        {"no signature", Ebr(63, false), 0, 0, none, false},
        {"an all-zero sector", std::vector<uint8_t>(512, 0), 0, 0, none, false},
        {"an empty entry 0 that links to an EBR", Ebr(0), 0x05, 50000, Ebr(63), false},
        {"the same through a link of type 0x0F", Ebr(0), 0x0F, 50000, Ebr(63), false},
        {"a link to a sector without the signature", Ebr(0), 0x05, 50000, Ebr(63, false), true},
        {"a link of no link type", Ebr(0), 0x07, 50000, Ebr(63), true},
        {"a link of no length", Ebr(0), 0x05, 0, none, true},
        {"a link past the disk's end", Ebr(0), 0x05, 900000, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> ebr = c.ebr;
        ebr[462 + 4] = c.linkType;
        tb::PutU32(ebr, 462 + 8, c.link);
        tb::MbrDisk mbr;
        mbr.Primary(0, 0x07, 2048, 100000).Extended(1, 200000, 300000);
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> extra = {{200000, ebr}};
        if (!c.next.empty()) extra.push_back({200000 + c.link, c.next});
        MakeDisk(0, mbr, extra);
        Attach1();
        const std::vector<uint8_t> before = Sector0(0);
        tst::BoxRecorder boxes(kIdOk);
        RepairExtendedPartition(0);
        EXPECT_EQ(c.broken ? 1u : 0u, boxes.Boxes().size());
        if (!c.broken) {
            EXPECT_EQ(before, Sector0(0));
        }
    }
}

// An EBR that cannot be read, or that lies past the disk's end, is a read
// fault and no sign of a broken chain: no question, no write. A disk
// partitioned with 512-byte sectors and seen with 4,096-byte ones puts every
// EBR of its sound chain past the end.
TEST_F(Repair, ChainsThatCannotBeReadAreLeftAlone) {
    tb::MbrDisk mbr;
    mbr.Primary(0, 0x07, 2048, 100000).Extended(1, 200000, 300000).Logical(200000, 0x07, 200063, 1000);
    struct Case {
        const char* what;
        std::string fault;
        uint32_t sectorSize;
    } cases[] = {
        {"unreadable first EBR", "bad=200000-200000", 512},
        {"seen with 4,096-byte sectors", "", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDisk(0, mbr);
        tb::DiskMapFile map;
        map.Disk(0, Name(0), false, c.sectorSize);
        if (!c.fault.empty()) map.Fault(0, c.fault);
        Attach(map);
        g_aDiskGeometry[0].nBytesPerSector = c.sectorSize;
        g_aDiskGeometry[0].qwTotalSectors = kRepairTotal * 512 / c.sectorSize;
        const std::vector<uint8_t> before = Sector0(0);
        tst::BoxRecorder boxes(kIdOk);
        EXPECT_EQ(1, RepairExtendedPartition(0));
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(before, Sector0(0));
    }

    // An extended entry that starts beyond the disk.
    tb::MbrDisk beyond;
    beyond.Primary(0, 0x07, 2048, 100000).Extended(1, 2000000, 300000);
    MakeDisk(0, beyond);
    Attach1();
    tst::BoxRecorder boxes(kIdOk);
    RepairExtendedPartition(0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Repair, OnlyTheFirstBrokenEntryIsOffered) {
    tb::MbrDisk mbr;
    mbr.Extended(0, 0, 50000, 0x05).Primary(1, 0x07, 2048, 1000).Extended(2, 0, 60000, 0x0F);
    MakeDisk(0, mbr);
    Attach1();
    tst::BoxRecorder boxes(kIdOk);
    RepairExtendedPartition(0);
    EXPECT_EQ(1u, boxes.Boxes().size());
    const std::vector<Slot> want = {{0x07, 2048, 1000}, {0x0F, 0, 60000}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(want, MbrSlots(Sector0(0)));
}

TEST_F(Repair, SoundOrNoExtendedEntriesMeanNoQuestion) {
    tb::MbrDisk mbr;
    mbr.Primary(0, 0x07, 2048, 100000).Extended(1, 200000, 300000).Logical(200000, 0x07, 200063, 1000);
    MakeDisk(0, mbr);
    tb::MbrDisk plain;
    plain.Primary(0, 0x07, 2048, 100000);
    MakeDisk(1, plain);
    Attach1(2);
    std::vector<uint8_t> before0 = Sector0(0), before1 = Sector0(1);
    tst::BoxRecorder boxes(kIdOk);
    EXPECT_EQ(1, RepairExtendedPartition(0));
    EXPECT_EQ(1, RepairExtendedPartition(1));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(before0, Sector0(0));
    EXPECT_EQ(before1, Sector0(1));
}

TEST_F(Repair, ABrokenEntryInSlot3IsOnlyCleared) {
    tb::MbrDisk mbr;
    mbr.Primary(0, 0x07, 2048, 1000).Primary(1, 0x07, 4096, 1000).Primary(2, 0x07, 8192, 1000)
        .Extended(3, 0, 9000, 0x0F);
    MakeDisk(0, mbr);
    Attach1();
    tst::BoxRecorder boxes(kIdOk);
    RepairExtendedPartition(0);
    const std::vector<Slot> want = {{0x07, 2048, 1000}, {0x07, 4096, 1000}, {0x07, 8192, 1000}, {0, 0, 0}};
    EXPECT_EQ(want, MbrSlots(Sector0(0)));
}

// The write goes to the disk that was asked about and to no other.
TEST_F(Repair, OnlyTheDiskAskedAboutIsWritten) {
    MakeDisk(0, BrokenInSlot1());
    MakeDisk(1, BrokenInSlot1());
    Attach1(2);
    std::vector<uint8_t> before0 = Sector0(0), before1 = Sector0(1);
    tst::BoxRecorder boxes(kIdOk);
    RepairExtendedPartition(1);
    EXPECT_EQ(before0, Sector0(0));
    EXPECT_NE(before1, Sector0(1));
    EXPECT_EQ(0x0B, MbrSlots(Sector0(1))[1].type);
}

TEST_F(Repair, FailuresBeforeTheCheck) {
    Attach1();  // no image: disk 0 cannot be opened
    {
        tst::BoxRecorder boxes;
        EXPECT_EQ(1, RepairExtendedPartition(0));
        ASSERT_EQ(1u, boxes.Boxes().size());
        EXPECT_EQ("Invalid disk ID.", boxes.Boxes()[0].text);
    }
    MakeDisk(0, BrokenInSlot1());
    Attach(tb::DiskMapFile().Disk(0, Name(0)).Fault(0, "fail=layout_ex,layout"));
    tst::BoxRecorder boxes;
    EXPECT_EQ(99, tst::ExitCodeOf([] { RepairExtendedPartition(0); }));
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ("Get disk layout error.", boxes.Boxes()[0].text);
}

// The old form of the layout is used when the extended request fails.
TEST_F(Repair, OldLayoutFormWhenTheExtendedRequestFails) {
    MakeDisk(0, BrokenInSlot1());
    Attach(tb::DiskMapFile().Disk(0, Name(0)).Fault(0, "fail=layout_ex"));
    g_aDiskGeometry[0].nBytesPerSector = 512;
    tst::BoxRecorder boxes(kIdOk);
    RepairExtendedPartition(0);
    const std::vector<Slot> want = {{0x07, 2048, 100000}, {0x0B, 200000, 100000}, {0x06, 400000, 100000}, {0, 0, 0}};
    EXPECT_EQ(want, MbrSlots(Sector0(0)));
}

// A device that records the control requests sent to it.
class RecordingDevice : public plm::Device {
public:
    bool Seek(uint64_t) override { return false; }
    bool ReadSectors(void*, uint32_t, uint32_t*) override { return false; }
    bool Write(const void*, uint32_t, uint32_t*) override { return false; }
    bool IoControl(uint32_t code, const void* in, uint32_t inLength, void*, uint32_t, uint32_t*) override {
        codes.push_back(code);
        if (code == IOCTL_DISK_SET_DRIVE_LAYOUT || code == IOCTL_DISK_SET_DRIVE_LAYOUT_EX) {
            sent.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
            return accept;
        }
        return true;
    }
    std::vector<uint32_t> codes;
    std::vector<uint8_t> sent;
    bool accept = true;
};

// Slots after the broken one move down with their numbers one lower; slot 3
// is emptied; the second entry of each EBR group is renumbered; everything is
// marked for rewriting; the set request is followed by the update request.
TEST(FixDriveLayout, ExtendedFormMovesTheSlotsAndRenumbers) {
    std::vector<uint8_t> buffer(kLayoutBufferBytes, 0);
    auto* d = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    d->PartitionStyle = PARTITION_STYLE_MBR;
    d->PartitionCount = 12;
    d->Mbr.Signature = 0x1234;
    PARTITION_INFORMATION_EX* p = d->PartitionEntry;
    for (DWORD i = 0; i < 12; ++i) {
        p[i].PartitionStyle = PARTITION_STYLE_MBR;
        p[i].StartingOffset.QuadPart = 1000 * (i + 1);
        p[i].PartitionLength.QuadPart = 10 * (i + 1);
        p[i].PartitionNumber = i + 1;
        p[i].Mbr.PartitionType = static_cast<BYTE>(0x10 + i);
        p[i].Mbr.BootIndicator = i == 2;
        p[i].Mbr.RecognizedPartition = TRUE;
        p[i].Mbr.HiddenSectors = 100 + i;
    }
    RecordingDevice dev;
    EXPECT_EQ(1, FixDriveLayoutEx(dev, buffer.data(), 1));
    EXPECT_EQ((std::vector<uint32_t>{IOCTL_DISK_SET_DRIVE_LAYOUT_EX, IOCTL_DISK_UPDATE_PROPERTIES}), dev.codes);
    ASSERT_EQ(kLayoutBufferBytes, dev.sent.size());
    const auto* s = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(dev.sent.data());
    const PARTITION_INFORMATION_EX* q = s->PartitionEntry;
    EXPECT_EQ(12u, s->PartitionCount);
    EXPECT_EQ(0x1234u, s->Mbr.Signature);
    EXPECT_EQ(1000, q[0].StartingOffset.QuadPart);
    EXPECT_FALSE(q[0].RewritePartition);
    for (int i = 1; i <= 2; ++i) {  // slots 1 and 2 hold what slots 2 and 3 held
        SCOPED_TRACE(i);
        EXPECT_EQ(1000 * (i + 2), q[i].StartingOffset.QuadPart);
        EXPECT_EQ(10 * (i + 2), q[i].PartitionLength.QuadPart);
        EXPECT_EQ(static_cast<DWORD>(i + 1), q[i].PartitionNumber);
        EXPECT_EQ(0x10 + i + 1, q[i].Mbr.PartitionType);
        EXPECT_EQ(i + 1 == 2, q[i].Mbr.BootIndicator != 0);
        EXPECT_EQ(static_cast<DWORD>(100 + i + 1), q[i].Mbr.HiddenSectors);
        EXPECT_TRUE(q[i].RewritePartition);
    }
    EXPECT_EQ(0, q[3].StartingOffset.QuadPart);
    EXPECT_EQ(0, q[3].PartitionLength.QuadPart);
    EXPECT_EQ(0u, q[3].PartitionNumber);
    EXPECT_EQ(0, q[3].Mbr.PartitionType);
    EXPECT_EQ(0u, q[3].Mbr.HiddenSectors);
    EXPECT_TRUE(q[3].RewritePartition);
    for (int k = 4; k < 12; ++k) {
        SCOPED_TRACE(k);
        bool second = k % 4 == 1;
        EXPECT_EQ(static_cast<DWORD>(second ? k : k + 1), q[k].PartitionNumber);
        EXPECT_EQ(second, q[k].RewritePartition != 0);
        EXPECT_EQ(1000 * (k + 1), q[k].StartingOffset.QuadPart);
    }
}

TEST(FixDriveLayout, OldFormAndARefusedSet) {
    std::vector<uint8_t> buffer(kLayoutBufferBytes, 0);
    auto* d = reinterpret_cast<DRIVE_LAYOUT_INFORMATION*>(buffer.data());
    d->PartitionCount = 4;
    for (DWORD i = 0; i < 4; ++i) {
        d->PartitionEntry[i].StartingOffset.QuadPart = 512 * (i + 1);
        d->PartitionEntry[i].PartitionNumber = i + 1;
        d->PartitionEntry[i].PartitionType = 0x07;
    }
    RecordingDevice dev;
    dev.accept = false;
    EXPECT_EQ(0, FixDriveLayout(dev, buffer.data(), 3));
    // The update request goes out whatever the set request's answer.
    EXPECT_EQ((std::vector<uint32_t>{IOCTL_DISK_SET_DRIVE_LAYOUT, IOCTL_DISK_UPDATE_PROPERTIES}), dev.codes);
    const auto* s = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION*>(dev.sent.data());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(512 * (i + 1), s->PartitionEntry[i].StartingOffset.QuadPart);
        EXPECT_FALSE(s->PartitionEntry[i].RewritePartition);
    }
    EXPECT_EQ(0, s->PartitionEntry[3].StartingOffset.QuadPart);
    EXPECT_EQ(0, s->PartitionEntry[3].PartitionType);
    EXPECT_TRUE(s->PartitionEntry[3].RewritePartition);
}

} // namespace
