// Makes the demo disk that the run command attaches: writes the image and
// its disk map into the folder named on the command line.
#include <cstdio>
#include <string>

#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkdemo FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    const std::string image = folder + "\\demo-disk.img";
    const uint64_t sectors = 2048 * 256;  // 256 MiB
    tb::SparseImage disk(image, sectors * 512);
    tb::MbrDisk mbr;
    mbr.Primary(0, 0x07, 2048, 131072, true).Primary(1, 0x0C, 133120, sectors - 133120);
    mbr.Write(disk);
    tb::DiskMapFile map;
    map.Disk(0, "demo-disk.img").Volume('D', 0, 2048).Volume('E', 0, 133120);
    map.Write(folder + "\\demo.map");
    std::printf("%s\\demo.map\n", folder.c_str());
    return 0;
}
