// The check every test that lets the engine write ends with: the volume is
// mounted afresh and its cluster bitmap compared with one rebuilt from the
// runlists of every in-use record (base and extension records alike, each
// covering its own VCNs), so that no cluster is lost, owned twice, or owned
// while marked free.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/volume/NtfsVolume.h"

namespace ntfsmt {

struct ClusterOwnership {
    int32_t mountError = 0;          // not 0: the volume did not mount
    int32_t walkError = 0;           // a record or runlist the engine could not read
    std::vector<int64_t> twice;      // owned by two runs
    std::vector<int64_t> ownedFree;  // owned, yet free in $Bitmap
    std::vector<int64_t> lost;       // in use in $Bitmap, owned by nobody
    int64_t owned = 0;

    bool Sound() const { return !mountError && !walkError && twice.empty() && ownedFree.empty() && lost.empty(); }
    std::string Describe() const {
        std::ostringstream s;
        s << "mount error " << mountError << ", walk error " << walkError << ", " << owned << " clusters owned";
        const auto list = [&s](const char* what, const std::vector<int64_t>& v) {
            if (v.empty()) return;
            s << "; " << v.size() << " " << what << ":";
            for (size_t i = 0; i < v.size() && i < 8; ++i) s << " " << v[i];
        };
        list("owned twice", twice);
        list("owned but free", ownedFree);
        list("lost", lost);
        return s.str();
    }
};

// Mounts the volume on `dev`, compares, and unmounts it again.
inline ClusterOwnership CheckClusterOwnership(NtfsDevice* dev, uint64_t offset) {
    ClusterOwnership r;
    ntfs_volume* vol = ntfs_mount(dev, offset);
    if (!vol) {
        r.mountError = g_ntfs_errno ? g_ntfs_errno : -1;
        return r;
    }
    const int64_t clusters = vol->clusterCount;
    std::vector<uint8_t> owners(static_cast<size_t>(clusters), 0);
    const int64_t records = vol->mftData->initializedSize / vol->mftRecordSize;
    std::vector<uint8_t> record(vol->mftRecordSize);
    for (int64_t n = 0; n < records && !r.walkError; ++n) {
        if (ntfs_mft_record_read(vol, static_cast<uint64_t>(n), record.data(), offset)) {
            r.walkError = g_ntfs_errno;
            break;
        }
        if (std::string(record.begin(), record.begin() + 4) != "FILE" || !(record[0x16] & 1)) continue;
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(nullptr, record.data());
        while (!ntfs_attr_find(0, nullptr, 0, false, nullptr, 0, ctx)) {
            const uint8_t* a = ctx->attribute;
            if (!a[8]) continue;
            runlist_element* rl = ntfs_decompress_mapping_pairs(vol, a, nullptr);
            if (!rl) {
                r.walkError = g_ntfs_errno ? g_ntfs_errno : -1;
                break;
            }
            for (const runlist_element* e = rl; e->length; ++e) {
                if (e->lcn < 0) continue;
                for (int64_t c = e->lcn; c < e->lcn + e->length; ++c) {
                    if (c >= clusters) {
                        r.walkError = -24;
                        break;
                    }
                    if (owners[static_cast<size_t>(c)]++) r.twice.push_back(c);
                    ++r.owned;
                }
            }
            std::free(rl);
        }
        ntfs_attr_put_search_ctx(ctx);
    }
    std::vector<uint8_t> bitmap(static_cast<size_t>((clusters + 7) / 8));
    if (ntfs_attr_pread(vol->bitmapData, 0, static_cast<int64_t>(bitmap.size()), bitmap.data(), offset) !=
        static_cast<int64_t>(bitmap.size()))
        r.walkError = g_ntfs_errno ? g_ntfs_errno : -1;
    for (int64_t c = 0; c < clusters; ++c) {
        const bool used = bitmap[static_cast<size_t>(c / 8)] >> (c % 8) & 1;
        const bool own = owners[static_cast<size_t>(c)] != 0;
        if (own && !used) r.ownedFree.push_back(c);
        if (used && !own) r.lost.push_back(c);
    }
    ntfs_umount(vol, offset);
    return r;
}

} // namespace ntfsmt
