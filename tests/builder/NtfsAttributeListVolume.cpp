#include "tests/builder/NtfsAttributeListVolume.h"

namespace tb {

NtfsOptions FragmentedMftOptions() {
    NtfsOptions o;
    // 4 KiB clusters of four 1 KiB records: 48 runs of 16 records (the first
    // one 32, so that the extension records 16 to 19 lie in it).
    o.mftRunRecords.assign(48, 16);
    o.mftRunRecords[0] = 32;
    o.mftExtensionRecords = 4;
    return o;
}

std::vector<uint8_t> AttributeListContent(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + i / 4093);
    return b;
}

AttributeListFiles AddAttributeListFiles(NtfsVolume& v) {
    AttributeListFiles f;
    f.folder = v.AddFolder(NtfsVolume::kRoot, "pieces");
    NtfsEntryOptions o;
    o.layout = NtfsLayout::Fragmented;
    o.fragments = 160;
    o.dataExtensionRecords = 5;
    // 160 runs of 1 or 2 clusters of 4 KiB, the last one partly used.
    f.extended = v.AddFile(f.folder, "extended.bin", AttributeListContent(200 * 4096 + 1234, 1), o);
    o.attributeListNonResident = true;
    o.fragments = 90;
    o.dataExtensionRecords = 3;
    f.listInClusters = v.AddFile(f.folder, "listed.bin", AttributeListContent(120 * 4096 + 77, 2), o);
    o.attributeListNonResident = false;
    o.deleted = true;
    o.fragments = 40;
    o.dataExtensionRecords = 2;
    f.deleted = v.AddFile(f.folder, "gone.bin", AttributeListContent(60 * 4096 + 5, 3), o);
    // Records near the end of the $MFT (32 + 47 * 16 = 784 records).
    NtfsEntryOptions late;
    late.record = 700;
    f.late.push_back(v.AddFile(f.folder, "late.txt", AttributeListContent(300, 4), late));
    late.record = 783;
    late.deleted = true;
    f.late.push_back(v.AddFile(f.folder, "last.txt", AttributeListContent(9000, 5), late));
    return f;
}

} // namespace tb
