// Preview copies: one file of the last scan copied out of the raw device into
// a file the main window then shows. Interface thread, no progress, no cancel.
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
#include "engine/OutputFileSink.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "platform/Device.h"
#include "platform/OutputFile.h"

namespace {

// The NTFS and deep copies have the file's size at once; what the data does
// not reach stays zero.
void FillToSize(OutputFileSink& sink, uint64_t size) {
    if (sink.Written() < size) sink.PutZeros(size - sink.Written());
}

} // namespace

int CRecoveryEngine::ExtractNtfsFileForPreview(std::string path, uint64_t record, uint64_t size) {
    return ExtractNtfsFileAt(std::move(path), 0, record, size);
}

int CRecoveryEngine::ExtractNtfsFileAt(std::string path, uint64_t partitionOffset, uint64_t record, uint64_t size) {
    std::unique_ptr<uint8_t[]> buffers(new (std::nothrow) uint8_t[2 * size_t(kIoBufferBytes)]);
    if (!buffers) return 0;
    std::memset(buffers.get(), 0, 2 * size_t(kIoBufferBytes));
    auto device = OpenSourceDevice(m_szDevicePath);
    if (!device) return 0;
    auto out = plm::OutputFile::CreateAlways(path);
    if (!out) return 2;
    OutputFileSink sink(*out);
    NtfsFileData data;
    if (data.Read(*device, partitionOffset, m_pMftExtents, m_NtfsBoot, record) == NtfsDataFind::Ok)
        data.Copy(*device, partitionOffset, m_NtfsBoot, size, buffers.get(), buffers.get() + kIoBufferBytes,
                  kIoBufferBytes, sink);
    FillToSize(sink, size);
    out->Close();
    return 2;
}

int CRecoveryEngine::ExtractFatFileForPreview(std::string path, uint64_t firstCluster, uint64_t size) {
    // A volume opened by its drive letter is addressed from its own start.
    m_qwPartitionOffset = 0;
    return ExtractFatFileAt(std::move(path), firstCluster, size);
}

int CRecoveryEngine::ExtractFatFileAt(std::string path, uint64_t firstCluster, uint64_t size) {
    if (!g_pIoBuffer) FatalOutOfMemory();
    std::memset(g_pIoBuffer, 0, kIoBufferBytes);
    auto device = OpenSourceDevice(m_szDevicePath);
    if (!device) return 0;
    Fat32Geometry geometry;
    const bool usable = DescribeFatVolume(m_FatBoot, m_qwPartitionOffset, geometry);
    ClusterLink* chain = NewRecord<ClusterLink>();
    if (!chain) FatalOutOfMemory();
    std::vector<ByteExtent> extents;
    if (usable) {
        // A chain that begins at a free FAT entry is a deleted file's: its
        // data is taken on past the chain's end as the writer takes it.
        const bool freed = IsFatClusterFree(*device, geometry, firstCluster);
        if (size)
            CollectFatChain(*device, geometry, chain, firstCluster, g_pIoBuffer,
                            (size + geometry.clusterBytes - 1) / geometry.clusterBytes);
        extents = FatFileExtents(geometry, chain, size, freed);
    }
    FreeClusterLinks(chain);
    FreeRecord(chain);
    auto out = plm::OutputFile::CreateAlways(path);
    if (!out) return 2;
    OutputFileSink sink(*out);
    CopyExtents(*device, extents, size, ~uint64_t(0), usable ? geometry.readUnit : kSectorBytes, g_pIoBuffer,
                kIoBufferBytes, sink);
    out->Close();
    return 2;
}

int CRecoveryEngine::ExtractDeepFileForPreview(std::string path, uint64_t startOffset, uint64_t size) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kIoBufferBytes]);
    if (!buffer) return 0;
    std::memset(buffer.get(), 0, kIoBufferBytes);
    auto device = OpenSourceDevice(m_szDevicePath);
    if (!device) return 0;
    auto out = plm::OutputFile::CreateAlways(path);
    if (!out) return 2;
    OutputFileSink sink(*out);
    const std::vector<ByteExtent> extents{ByteExtent{startOffset, size, false}};
    CopyExtents(*device, extents, size, ~uint64_t(0), kSectorBytes, buffer.get(), kIoBufferBytes, sink);
    FillToSize(sink, size);
    out->Close();
    return 2;
}
