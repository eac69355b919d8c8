#include "ntfs/format/NtfsRecordZero.h"

#include <cstring>
#include <vector>

#include "ntfs/format/NtfsDataAttribute.h"
#include "ntfs/format/NtfsFields.h"
#include "platform/ByteView.h"

NtfsRecordZeroCopy JudgeNtfsRecordZero(const uint8_t* record, uint32_t size) {
    NtfsRecordZeroCopy copy;
    if (!record) return copy;
    copy.read = true;
    const plm::ByteView view(record, size);
    // Exactly "FILE": the engine's mount loads no other magic as the $MFT's record.
    if (!view.Matches(ntfsfield::record::kSignature, "FILE", 4)) return copy;
    copy.file = true;
    // The $MFT's own $DATA, whatever its name; its other pieces, if any, lie
    // in extension records that both copies name alike.
    NtfsDataQuery query;
    query.anyName = true;
    query.firstPieceOnly = true;
    NtfsDataAttribute data;
    const bool walkDamaged = FindNtfsData(view, size, query, data) == NtfsWalkEnd::Damaged;
    if (!data.found || !data.nonResident) return copy;
    for (const NtfsRun& r : data.runs)
        if (!r.sparse) copy.mapped = r.length > ~uint64_t(0) - copy.mapped ? ~uint64_t(0) : copy.mapped + r.length;
    copy.named = data.highestVcn == ~uint64_t(0) ? data.highestVcn : data.highestVcn + 1;
    // Runs that map nothing, or that stop short of the last cluster the
    // header names (a run header damaged into an end byte decodes as a whole
    // list of fewer runs), leave records of the $MFT out of reach.
    // A record whose attributes do not walk whole passes no check, though
    // the runs it gave still count for what they map.
    copy.passes = !walkDamaged && data.runlistEnd == NtfsRunlistEnd::End && NtfsRunsMapTheirData(data);
    return copy;
}

NtfsRecordZeroChoice ChooseNtfsRecordZero(uint32_t size, const NtfsRecordZeroReader& read, uint8_t* out) {
    NtfsRecordZeroChoice choice;
    choice.copies[0] = JudgeNtfsRecordZero(read(0, out) ? out : nullptr, size);
    if (choice.copies[0].passes) {
        choice.taken = 0;
        return choice;
    }
    std::vector<uint8_t> mirror(size);
    choice.mirrorRead = true;
    choice.copies[1] = JudgeNtfsRecordZero(read(1, mirror.data()) ? mirror.data() : nullptr, size);
    const NtfsRecordZeroCopy& mft = choice.copies[0];
    const NtfsRecordZeroCopy& copy = choice.copies[1];
    if (copy.passes || copy.mapped > mft.mapped) choice.taken = 1;
    else if (mft.mapped) choice.taken = 0;
    if (choice.taken == 1) std::memcpy(out, mirror.data(), size);
    return choice;
}
