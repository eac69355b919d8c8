// What the folder loads of one quick-scan FAT tree share (FatFolderLoad.cpp):
// the tree's record (FatTreeRecord.h), and the volume and the builder they
// read through, opened by the first load and kept for the next ones. The
// user opens folder after folder of one tree; each then costs its own
// directory reads, not an open of the volume, fresh buffers and a fresh read
// of the FAT. The engine drops the loader with its tree, which closes the
// volume.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/FatTreeBuilder.h"
#include "engine/FatTreeRecord.h"
#include "fat/format/FatBootSector.h"
#include "fat/format/FatStructures.h"

namespace plm {
class Device;
}

class FatFolderLoader {
public:
    FatFolderLoader();
    ~FatFolderLoader();
    FatFolderLoader(const FatFolderLoader&) = delete;
    FatFolderLoader& operator=(const FatFolderLoader&) = delete;

    // What a load found: a builder ready to parse folders, a volume that
    // cannot be described or opened (read like an unusable directory), or
    // no memory for the builder's buffers.
    enum class Outcome { Ready, NoVolume, NoBuffers };
    // The builder over the volume at `devicePath` described by `boot` (a
    // FAT12/16 one when `fat16`), sharing the tree's record. The volume is
    // opened again, and the builder made anew, when any of them differs
    // from the last load's.
    Outcome Prepare(const char* devicePath, bool fat16, const FatBootSector& boot);
    FatTreeBuilder& Builder() { return *m_builder; }

private:
    bool Matches(const std::string& path, const Fat32Geometry& g, uint64_t rootCluster) const;

    FatTreeRecord m_record;
    std::string m_path;
    Fat32Geometry m_geometry;
    uint64_t m_rootCluster = 0;
    std::unique_ptr<plm::Device> m_device;
    std::unique_ptr<FatTreeBuilder> m_builder;
};
