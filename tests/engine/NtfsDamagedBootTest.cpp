// NTFS boot sectors whose fields are damaged beyond what any volume holds:
// the readers must still find the records the $MFT describes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/NtfsFileData.h"
#include "engine/NtfsRunlists.h"
#include "ntfs/format/NtfsRecords.h"
#include "platform/Device.h"
#include "tests/engine/BytesSink.h"
#include "tests/engine/NtfsFixture.h"

namespace {

using ntfst::SeedBytes;

class NtfsDamagedBoot : public ntfst::NtfsFixture {};

void PutTotalSectors(std::vector<uint8_t>& s, uint64_t sectors) {
    for (int i = 0; i < 8; ++i) s[0x28 + i] = static_cast<uint8_t>(sectors >> (8 * i));
}

// A total-sector count whose byte size does not fit 64 bits (2^55 + 8
// sectors of 512 bytes) must not wrap into a volume of 4,096 bytes, which
// would cap the $MFT at four records and lose every file on it.
TEST_F(NtfsDamagedBoot, ASectorCountBeyond64BitBytesDoesNotShrinkTheMft) {
    tb::NtfsOptions o;
    o.bootPatch = [](std::vector<uint8_t>& s) { PutTotalSectors(s, (uint64_t(1) << 55) + 8); };
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions del;
    del.deleted = true;
    del.record = 40;
    const uint64_t file = vol.AddFile(5, "kept.txt", SeedBytes(10, 1), del);
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    ASSERT_EQ(engine->m_NtfsBoot.qwTotalSectors, (uint64_t(1) << 55) + 8);
    ASSERT_TRUE(ReadMft());
    EXPECT_EQ(CountMftRecords(&engine->m_NtfsScanParams), vol.MftRecordCount());
    EXPECT_TRUE(Entries().count(file));
}

// A run 2^52 clusters of 4 KiB beyond cluster `near` lies at byte 2^64 +
// near * 4096: past anything a 64-bit position reaches, even when a damaged
// sector count (2^61) claims the volume is that large. The copy must end
// there, not wrap around and hand over the bytes of cluster `near`.
TEST_F(NtfsDamagedBoot, ARunWhoseBytePositionWrapsIsNotOnTheVolume) {
    tb::NtfsOptions o;
    o.bootPatch = [](std::vector<uint8_t>& s) { PutTotalSectors(s, uint64_t(1) << 61); };
    tb::NtfsVolume vol(o);
    ASSERT_EQ(vol.ClusterBytes(), 4096u);
    const uint64_t nearCluster = o.totalSectors / o.sectorsPerCluster - 400;
    const uint64_t farCluster = (uint64_t(1) << 52) + nearCluster;
    tb::NtfsEntryOptions del;
    del.deleted = true;
    del.layout = tb::NtfsLayout::Explicit;
    // Room in the runlist for the 7-byte offset patched in below.
    del.runs = {{nearCluster, 1}, {0, 1, true}, {0, 1, true}, {0, 1, true}};
    const uint64_t file = vol.AddFile(5, "far.bin", SeedBytes(4096, 7), del);
    vol.PatchRecord(file, [&](std::vector<uint8_t>& r) {
        plm::ByteView rec(r.data(), r.size());
        WalkNtfsAttributes(rec, r.size(), [&](const NtfsAttribute& a) {
            if (a.type != kNtfsData || a.nameLength != 0 || !a.nonResident) return true;
            uint8_t* p = r.data() + a.offset + a.MappingPairsOffset();
            *p++ = 0x71;  // one length byte, seven offset bytes
            *p++ = 1;
            for (int i = 0; i < 7; ++i) *p++ = static_cast<uint8_t>(farCluster >> (8 * i));
            *p = 0;
            return false;
        });
    });
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    ASSERT_TRUE(ReadMft());

    auto device = plm::Device::Open("\\\\.\\x:", plm::DeviceAccess::Read);
    ASSERT_TRUE(device);
    NtfsFileData data;
    ASSERT_EQ(data.Read(*device, 0, engine->m_pMftExtents, engine->m_NtfsBoot, file), NtfsDataFind::Ok);
    ASSERT_EQ(data.Runs().size(), 1u);
    ASSERT_EQ(data.Runs()[0].start, farCluster);
    std::vector<uint8_t> readBuffer(kNtfsBufferBytes), expandBuffer(kNtfsBufferBytes);
    BytesSink sink;
    const CopyOutcome r = data.Copy(*device, 0, engine->m_NtfsBoot, 4096, readBuffer.data(), expandBuffer.data(),
                                    kNtfsBufferBytes, sink);
    EXPECT_EQ(r.end, CopyEnd::Short);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_TRUE(sink.bytes.empty());
}

} // namespace
