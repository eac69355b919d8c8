// Writes the attribute-list volume of the builder (tests/builder/
// NtfsAttributeListVolume.h) into the folder named on the command line, with
// what an independent reader must find on it: attrlist.img, expected.txt
// (one line a file: record, size, path; record 0 is the $MFT) and
// expect-<record>.bin with each file's bytes.
#include <cstdio>
#include <string>

#include "tests/builder/NtfsAttributeListVolume.h"
#include "tests/builder/SparseImage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkattrlist FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    tb::NtfsVolume volume(tb::FragmentedMftOptions());
    tb::AddAttributeListFiles(volume);
    tb::SparseImage image(dir + "\\attrlist.img", volume.Options().totalSectors * 512);
    volume.Write(image);
    FILE* list = std::fopen((dir + "\\expected.txt").c_str(), "wb");
    if (!list) return 1;
    std::fprintf(list, "0 %llu $MFT\n", static_cast<unsigned long long>(volume.MftRecordCount() * 1024));
    for (const tb::NtfsManifestEntry& e : volume.Manifest()) {
        if (e.folder) continue;
        std::fprintf(list, "%llu %llu %s\n", static_cast<unsigned long long>(e.record),
                     static_cast<unsigned long long>(e.size), e.path.c_str());
        FILE* f = std::fopen((dir + "\\expect-" + std::to_string(e.record) + ".bin").c_str(), "wb");
        if (!f || std::fwrite(e.data.data(), 1, e.data.size(), f) != e.data.size()) return 1;
        std::fclose(f);
    }
    std::fclose(list);
    return 0;
}
