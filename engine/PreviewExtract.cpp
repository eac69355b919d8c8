// Preview copies: one file of the last scan copied out of the raw device into
// memory (what the main window shows), or for the callers that want a file,
// into a file. Interface thread, no progress, no cancel.
#include <cstring>
#include <memory>
#include <new>

#include "common/ErrorBox.h"
#include "common/Globals.h"
#include "engine/ExtentCopy.h"
#include "engine/Fat16Chain.h"
#include "engine/Fat32Chain.h"
#include "engine/FatFileExtents.h"
#include "engine/FatalExits.h"
#include "engine/NtfsFileData.h"
#include "engine/PreviewCopy.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "platform/Device.h"
#include "platform/OutputFile.h"
#include "platform/DeviceRange.h"

namespace {

// The NTFS and deep copies have the file's size at once; what the data does
// not reach stays zero (and the copy is not whole).
void FillToSize(PreviewMemorySink& sink, PreviewCopy& copy, uint64_t size) {
    if (copy.bytes.size() < size && sink.PutZeros(size - copy.bytes.size()) &&
        copy.outcome.end == CopyEnd::Complete)
        copy.outcome.end = CopyEnd::Short;
}

// The file version of a copy made in memory: 2 also when the file cannot be
// made (nothing is shown then).
int WriteCopy(const std::string& path, const PreviewCopy& copy, int result) {
    if (result != 2) return result;
    auto out = plm::OutputFile::CreateAlways(path);
    if (!out) return 2;
    if (!copy.bytes.empty()) out->Write(copy.bytes.data(), static_cast<uint32_t>(copy.bytes.size()));
    out->Close();
    return 2;
}

} // namespace

int CRecoveryEngine::ExtractNtfsFileForPreview(std::string path, uint64_t record, uint64_t size) {
    return ExtractNtfsFileAt(std::move(path), 0, record, size);
}

int CRecoveryEngine::ExtractNtfsFileForPreview(PreviewCopy& copy, uint64_t record, uint64_t size) {
    return ExtractNtfsFileAt(copy, 0, record, size);
}

int CRecoveryEngine::ExtractNtfsFileAt(std::string path, uint64_t partitionOffset, uint64_t record, uint64_t size) {
    PreviewCopy copy;
    return WriteCopy(path, copy, ExtractNtfsFileAt(copy, partitionOffset, record, size));
}

int CRecoveryEngine::ExtractNtfsFileAt(PreviewCopy& copy, uint64_t partitionOffset, uint64_t record, uint64_t size) {
    copy.Clear();
    std::unique_ptr<uint8_t[]> buffers(new (std::nothrow) uint8_t[2 * size_t(kIoBufferBytes)]);
    if (!buffers) return 0;
    std::memset(buffers.get(), 0, 2 * size_t(kIoBufferBytes));
    auto device = plm::OpenSourceDevice(m_szDevicePath);
    if (!device) return 0;
    PreviewMemorySink sink(copy);
    NtfsFileData data;
    if (data.Read(*device, partitionOffset, m_pMftExtents, m_NtfsBoot, record) == NtfsDataFind::Ok)
        copy.outcome = data.Copy(*device, partitionOffset, m_NtfsBoot, size, buffers.get(),
                                 buffers.get() + kIoBufferBytes, kIoBufferBytes, sink);
    else
        copy.outcome.end = CopyEnd::Short;
    FillToSize(sink, copy, size);
    return 2;
}

int CRecoveryEngine::ExtractFatFileForPreview(std::string path, uint64_t firstCluster, uint64_t size) {
    // A volume opened by its drive letter is addressed from its own start.
    m_qwPartitionOffset = 0;
    return ExtractFatFileAt(std::move(path), firstCluster, size, true);
}

int CRecoveryEngine::ExtractFatFileForPreview(PreviewCopy& copy, uint64_t firstCluster, uint64_t size) {
    m_qwPartitionOffset = 0;
    return ExtractFatFileAt(copy, firstCluster, size, true);
}

int CRecoveryEngine::ExtractFatFileAt(std::string path, uint64_t firstCluster, uint64_t size, bool deleted) {
    PreviewCopy copy;
    return WriteCopy(path, copy, ExtractFatFileAt(copy, firstCluster, size, deleted));
}

int CRecoveryEngine::ExtractFatFileAt(PreviewCopy& copy, uint64_t firstCluster, uint64_t size, bool deleted) {
    copy.Clear();
    if (!g_pIoBuffer) FatalOutOfMemory();
    std::memset(g_pIoBuffer, 0, kIoBufferBytes);
    auto device = plm::OpenSourceDevice(m_szDevicePath);
    if (!device) return 0;
    Fat32Geometry geometry;
    const bool usable = DescribeFatVolume(m_FatBoot, m_qwPartitionOffset, geometry);
    ClusterLink* chain = NewRecord<ClusterLink>();
    if (!chain) FatalOutOfMemory();
    std::vector<ByteExtent> extents;
    bool reused = false;
    if (usable) {
        // A chain that begins at a free FAT entry is a deleted file's: its
        // data is taken on past the chain's end over free clusters, as the
        // writer takes it. A deleted file whose first cluster is in use
        // again lies where another file now is: as in the writer, its
        // chain is read, and the copy never counts whole.
        FatTableWindow table(g_pIoBuffer);
        const FatFreeTest isFree = FreeClustersOf(*device, geometry, table);
        const bool freed = isFree(firstCluster);
        reused = deleted && size && !freed;
        if (size)
            CollectFatChain(*device, geometry, chain, firstCluster, table,
                            (size + geometry.clusterBytes - 1) / geometry.clusterBytes);
        extents = FatFileExtents(geometry, chain, size, freed || deleted ? isFree : FatFreeTest());
    }
    FreeClusterLinks(chain);
    FreeRecord(chain);
    PreviewMemorySink sink(copy);
    copy.outcome = CopyExtents(*device, extents, size, ~uint64_t(0), usable ? geometry.readUnit : kSectorBytes,
                               g_pIoBuffer, kIoBufferBytes, sink);
    copy.outcome.foreign = reused;
    return 2;
}

int CRecoveryEngine::ExtractDeepFileForPreview(std::string path, uint64_t startOffset, uint64_t size) {
    PreviewCopy copy;
    return WriteCopy(path, copy, ExtractDeepFileForPreview(copy, startOffset, size));
}

int CRecoveryEngine::ExtractDeepFileForPreview(PreviewCopy& copy, uint64_t startOffset, uint64_t size) {
    copy.Clear();
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kIoBufferBytes]);
    if (!buffer) return 0;
    std::memset(buffer.get(), 0, kIoBufferBytes);
    auto device = plm::OpenSourceDevice(m_szDevicePath);
    if (!device) return 0;
    PreviewMemorySink sink(copy);
    const std::vector<ByteExtent> extents{ByteExtent{startOffset, size, false}};
    copy.outcome = CopyExtents(*device, extents, size, ~uint64_t(0), kSectorBytes, buffer.get(), kIoBufferBytes, sink);
    FillToSize(sink, copy, size);
    return 2;
}
