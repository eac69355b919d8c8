/*
 * Fills a summary in one walk of the record's attributes. The switch picks the attribute types it
 * reads, and each one overwrites its fields when it is met, so the last one of a kind wins.
 * Attributes of any other type are passed over.
 */
#include "ntfs/format/NtfsRecordSummary.h"

void SummarizeNtfsRecord(plm::ByteView record, uint64_t limit, NtfsRecordSummary& out) {
    out = NtfsRecordSummary();
    WalkNtfsAttributes(record, limit, [&](const NtfsAttribute& a) {
        switch (a.type) {
        case kNtfsStandardInformation:
            if (ParseNtfsTimes(a.Value(), out.created, out.modified, out.accessed)) out.timed = true;
            break;
        case kNtfsFileName: {
            NtfsFileName fn;
            if (!ParseNtfsFileName(a.Value(), fn) || fn.nameSpace == kNtfsDosNamespace) break;
            out.name = std::move(fn);
            out.named = true;
            break;
        }
        case kNtfsAttributeList:
            out.attributeList = true;
            break;
        case kNtfsData:
            // Only the piece that starts the data holds its size.
            if (a.nameLength != 0 || a.LowestVcn() != 0) break;
            // A header too short to hold the real size leaves dataSize as it was, yet dataFound is
            // still set.
            if (a.nonResident) a.RealSize(out.dataSize);
            else out.dataSize = a.ValueLength();
            out.dataFound = true;
            break;
        default:
            break;
        }
        return true;
    });
}
