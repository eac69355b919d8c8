// What the MFT readers of the scans take from one fixed-up record: its name
// and parent, its times and the size of its unnamed $DATA.
#pragma once
#include <cstdint>

#include "ntfs/format/NtfsRecords.h"
#include "platform/ByteView.h"

struct NtfsRecordSummary {
    bool named = false;      // a $FILE_NAME outside the DOS namespace (the last one met)
    NtfsFileName name;
    bool timed = false;      // a $STANDARD_INFORMATION with its times
    uint64_t created = 0, modified = 0, accessed = 0;
    uint64_t dataSize = 0;   // of the unnamed $DATA (the last one met): real size, or value length
    bool dataFound = false;  // an unnamed $DATA that starts the data (resident, or lowest VCN 0)
    bool attributeList = false;  // the record has an $ATTRIBUTE_LIST: its $DATA may lie in extension records
};

// Walks the attributes up to `limit` (the bytes in use). A walk cut short by
// a damaged attribute keeps what it met before it.
void SummarizeNtfsRecord(plm::ByteView record, uint64_t limit, NtfsRecordSummary& out);
