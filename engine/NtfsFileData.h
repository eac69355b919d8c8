// The data of one NTFS file as the recovery writers and the preview take it:
// the unnamed $DATA of its MFT record, read once with its fix-up, and copied
// out of the device whether it is resident, non-resident, sparse or
// compressed.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/ExtentCopy.h"
#include "ntfs/format/MftExtent.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsMappingPairs.h"

namespace plm {
class Device;
}
class MftRecordWindow;

enum class NtfsDataFind {
    Ok,
    Unreadable,  // no extent holds the record or the device gave nothing
    NotFile,     // the bytes are no "FILE" record (reused or overwritten)
    NoData,      // the record has no unnamed $DATA (its data lives in an extension record)
};

class NtfsFileData {
public:
    // `window` (may be null): a writer's window of the $MFT, kept between files.
    NtfsDataFind Read(plm::Device& device, uint64_t partitionOffset, const MftExtent* extents,
                      const NtfsBootSector& boot, uint64_t record, MftRecordWindow* window = nullptr);

    bool Resident() const { return m_resident; }
    bool Compressed() const { return m_compressionUnit != 0; }
    // The record failed its fix-up, or a piece of the data that its
    // attribute list names could not be read: the data was taken from what
    // is left, and no copy of it counts as whole.
    bool RecordDamaged() const { return m_recordDamaged; }
    const std::vector<NtfsRun>& Runs() const { return m_runs; }
    // The data has holes (sparse runs, or compression blocks that save space).
    bool HasHoles() const;
    const std::vector<uint8_t>& ResidentValue() const { return m_value; }
    // Of the first `size` bytes that Copy hands on, those that a copy written
    // sparse stores: all but the holes (sparse runs, and compression blocks
    // with no cluster on the volume). A compressed block with clusters is
    // stored whole, expanded. What lies past the data's end is not counted.
    uint64_t BytesOutsideHoles(const NtfsBootSector& boot, uint64_t size) const;

    // Hands the first `size` bytes of the file to `sink`. Resident data comes
    // from the attribute's own value; holes and bytes past the initialized
    // size are zeros; compressed blocks are expanded. The runs end the data at
    // a run that starts at cluster 0 or does not lie inside the volume. Both
    // buffers hold `bufferBytes` (409,600 in the program).
    CopyOutcome Copy(plm::Device& device, uint64_t partitionOffset, const NtfsBootSector& boot, uint64_t size,
                     uint8_t* readBuffer, uint8_t* expandBuffer, uint32_t bufferBytes, DataSink& sink) const;

private:
    CopyOutcome CopyData(plm::Device& device, uint64_t partitionOffset, const NtfsBootSector& boot, uint64_t size,
                         uint8_t* readBuffer, uint8_t* expandBuffer, uint32_t bufferBytes, DataSink& sink) const;
    CopyOutcome CopyCompressed(plm::Device& device, uint64_t partitionOffset, const NtfsBootSector& boot,
                               uint64_t size, uint8_t* readBuffer, uint8_t* expandBuffer, uint32_t bufferBytes,
                               DataSink& sink) const;

    bool m_resident = false;
    bool m_recordDamaged = false;
    std::vector<uint8_t> m_value;
    std::vector<NtfsRun> m_runs;
    uint64_t m_initializedSize = 0;
    unsigned m_compressionUnit = 0;  // 0: not compressed, else log2 of the clusters per compression block
};
