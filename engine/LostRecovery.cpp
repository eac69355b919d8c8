// Recovery and preview of the full partition scans (a partition on
// "\\.\PHYSICALDRIVEn" at a byte offset) and of the quick FAT16 scan. They
// are the quick scans' writers and previews: the blocks carry the
// partition's offset, and the FAT writers and previews read FAT12, FAT16 and
// FAT32 volumes alike (DescribeFatVolume).
#include "engine/LostRecovery.h"

#include <utility>

#include "engine/PreviewCopy.h"
#include "engine/RecoveryEngine.h"
#include "engine/RecoveryWriters.h"

// The quick scans' writers run unchanged under these entry names; a lost scan's writer differs
// only in the block it gets, which its starter below has given the partition offset.
unsigned LostNtfsRecoverThread(void* param) { return NtfsRecoveryThread(param); }
unsigned LostFat32RecoverThread(void* param) { return FatRecoveryThread(param); }
unsigned LostFat16RecoverThread(void* param) { return FatRecoveryThread(param); }
unsigned Fat16RecoverThread(void* param) { return FatRecoveryThread(param); }

bool CRecoveryEngine::StartLostNtfsRecover(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                                           std::atomic<bool>* running, std::atomic<uint64_t>* failed) {
    // The offset is written into the block before StartWriterThread, so the thread reads at the
    // partition's byte offset on the physical drive from its first read.
    NtfsRecoverParams& p = PrepareNtfsRecoverParams(outputRoot, status, progress, running, failed);
    p.qwPartitionOffset = m_qwPartitionOffset;
    return StartWriterThread(*this, LostNtfsRecoverThread, &p, running);
}

bool CRecoveryEngine::StartLostFat32Recover(const char* outputRoot, SharedText* status,
                                            std::atomic<uint64_t>* progress, std::atomic<bool>* running,
                                            std::atomic<uint64_t>* failed) {
    FatRecoverParams& p = PrepareFatRecoverParams(outputRoot, status, progress, running, failed);
    // Same order as the NTFS starter: the block gets the offset before the thread that reads it is
    // started.
    p.qwPartitionOffset = m_qwPartitionOffset;
    return StartWriterThread(*this, LostFat32RecoverThread, &p, running);
}

bool CRecoveryEngine::StartLostFat16Recover(const char* outputRoot, SharedText* status,
                                            std::atomic<uint64_t>* progress, std::atomic<bool>* running,
                                            std::atomic<uint64_t>* failed) {
    FatRecoverParams& p = PrepareFatRecoverParams(outputRoot, status, progress, running, failed);
    p.qwPartitionOffset = m_qwPartitionOffset;
    return StartWriterThread(*this, LostFat16RecoverThread, &p, running);
}

bool CRecoveryEngine::StartFat16Recover(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                                        std::atomic<bool>* running, std::atomic<uint64_t>* failed) {
    FatRecoverParams& p = PrepareFatRecoverParams(outputRoot, status, progress, running, failed);
    return StartWriterThread(*this, Fat16RecoverThread, &p, running);
}

int CRecoveryEngine::ExtractLostNtfsFile(std::string path, uint64_t record, uint64_t size) {
    // Only the NTFS extractors hand m_qwPartitionOffset on; the FAT ones pass no offset to
    // ExtractFatFileAt.
    return ExtractNtfsFileAt(std::move(path), m_qwPartitionOffset, record, size);
}

int CRecoveryEngine::ExtractLostFat32File(std::string path, uint64_t firstCluster, uint64_t size) {
    return ExtractFatFileAt(std::move(path), firstCluster, size);
}

int CRecoveryEngine::ExtractLostFat16File(std::string path, uint64_t firstCluster, uint64_t size) {
    return ExtractFatFileAt(std::move(path), firstCluster, size);
}

int CRecoveryEngine::ExtractFat16File(std::string path, uint64_t firstCluster, uint64_t size) {
    // The quick FAT16 scan goes through ExtractFatFileForPreview, where the lost FAT scans use
    // ExtractFatFileAt.
    return ExtractFatFileForPreview(std::move(path), firstCluster, size);
}

// These overloads fill a PreviewCopy and mirror the path-taking ones above argument for argument,
// down to the NTFS one alone passing the offset.
int CRecoveryEngine::ExtractLostNtfsFile(PreviewCopy& copy, uint64_t record, uint64_t size) {
    return ExtractNtfsFileAt(copy, m_qwPartitionOffset, record, size);
}

int CRecoveryEngine::ExtractLostFat32File(PreviewCopy& copy, uint64_t firstCluster, uint64_t size) {
    return ExtractFatFileAt(copy, firstCluster, size);
}

int CRecoveryEngine::ExtractLostFat16File(PreviewCopy& copy, uint64_t firstCluster, uint64_t size) {
    return ExtractFatFileAt(copy, firstCluster, size);
}

int CRecoveryEngine::ExtractFat16File(PreviewCopy& copy, uint64_t firstCluster, uint64_t size) {
    return ExtractFatFileForPreview(copy, firstCluster, size);
}
