// Makes the demo disk that the run command attaches: an MBR disk with an NTFS
// and a FAT32 volume, each holding live and deleted files and folders, and
// its disk map (D: the NTFS volume, E: the FAT32 volume), written into the
// folder named on the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/builder/FatVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"

namespace {

constexpr uint64_t kNtfsStart = 2048;
constexpr uint64_t kNtfsSectors = 131072;  // 64 MiB
constexpr uint64_t kFatStart = kNtfsStart + kNtfsSectors;
constexpr uint64_t kDiskSectors = 2048 * 256;  // 256 MiB

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A 24-bit bottom-up .bmp of `width` x `height` with a colour gradient, so
// that previews have a picture to show.
std::vector<uint8_t> Picture(int width, int height, int hue) {
    const uint32_t stride = static_cast<uint32_t>((width * 3 + 3) & ~3);
    const uint32_t pixels = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> b;
    tb::PutText(b, 0, "BM");
    tb::PutU32(b, 2, 54 + pixels);
    tb::PutU32(b, 10, 54);
    tb::PutU32(b, 14, 40);
    tb::PutU32(b, 18, static_cast<uint32_t>(width));
    tb::PutU32(b, 22, static_cast<uint32_t>(height));
    tb::PutU16(b, 26, 1);
    tb::PutU16(b, 28, 24);
    tb::PutU32(b, 34, pixels);
    b.resize(54 + pixels, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = 54 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            b[at + 0] = static_cast<uint8_t>((x * 255 / width + hue) & 0xFF);
            b[at + 1] = static_cast<uint8_t>((y * 255 / height + hue * 2) & 0xFF);
            b[at + 2] = static_cast<uint8_t>((255 - x * 255 / width + hue * 3) & 0xFF);
        }
    return b;
}

std::vector<uint8_t> Filler(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return v;
}

void WriteNtfs(tb::SparseImage& disk) {
    tb::NtfsOptions options;
    options.totalSectors = kNtfsSectors;
    options.label = "DEMO";
    tb::NtfsVolume vol(options);
    tb::NtfsEntryOptions deleted;
    deleted.deleted = true;

    vol.AddFile(tb::NtfsVolume::kRoot, "readme.txt", Text("Palimor demo volume (NTFS).\r\n"));
    vol.AddFile(tb::NtfsVolume::kRoot, "old-draft.txt", Text("A draft that was deleted.\r\n"), deleted);
    // Names longer than the list's columns, as photos and downloads have them.
    vol.AddFile(tb::NtfsVolume::kRoot, "a very long file name of a holiday by the sea.bmp", Picture(80, 60, 30), deleted);
    vol.AddFile(tb::NtfsVolume::kRoot, "二零一九年夏天全家一起去海边度假拍的照片.jpg", Filler(12000, 21), deleted);

    const uint64_t documents = vol.AddFolder(tb::NtfsVolume::kRoot, "Documents");
    vol.AddFile(documents, "report.txt", Text("Quarterly report.\r\n"));
    vol.AddFile(documents, "notes.txt", Text("Meeting notes, deleted by mistake.\r\n"), deleted);
    vol.AddFile(documents, "项目计划.doc", Filler(20000, 3), deleted);

    const uint64_t photos = vol.AddFolder(tb::NtfsVolume::kRoot, "Photos", deleted);
    vol.AddFile(photos, "holiday.bmp", Picture(160, 120, 10), deleted);
    vol.AddFile(photos, "beach.bmp", Picture(120, 90, 80), deleted);

    const uint64_t music = vol.AddFolder(tb::NtfsVolume::kRoot, "Music");
    vol.AddFile(music, "song.mp3", Filler(50000, 9));

    // A deleted file whose folder record was freed and wiped: it lands among
    // the lost files. The folder's number must lie inside the MFT, or the
    // scan cannot file the orphan under it at all.
    const uint64_t goneFolder = vol.AddEmptyRecord(40);
    vol.AddFile(goneFolder, "orphan.txt", Text("Its folder is gone.\r\n"), deleted);

    vol.Write(disk, kNtfsStart);
}

void WriteFat32(tb::SparseImage& disk) {
    tb::FatFormat format;
    format.kind = tb::FatKind::Fat32;
    format.sectors = kDiskSectors - kFatStart;
    format.sectorsPerCluster = 1;
    format.label = "DEMOFAT";
    tb::FatVolume vol(disk, kFatStart, format);

    vol.AddFile("/readme.txt", Text("Palimor demo volume (FAT32).\r\n"));
    vol.AddFile("/todo.txt", Text("Things to do.\r\n"));
    vol.AddFolder("/DCIM");
    vol.AddFile("/DCIM/IMG_0001.BMP", Picture(160, 120, 40));
    vol.AddFile("/DCIM/IMG_0002.BMP", Picture(160, 120, 120));
    vol.AddFolder("/文档");
    vol.AddFile("/文档/说明.txt", Text("说明文件。\r\n"));
    vol.AddFile("/文档/report.doc", Filler(9000, 5));
    vol.AddFolder("/Backup");
    vol.AddFile("/Backup/old-photos.zip", Filler(30000, 17));

    vol.Delete("/todo.txt");
    vol.Delete("/DCIM/IMG_0002.BMP");
    vol.Delete("/文档/说明.txt");
    vol.Delete("/Backup");
    vol.Flush();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkdemo FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    const std::string image = folder + "\\demo-disk.img";
    {
        tb::SparseImage disk(image, kDiskSectors * 512);
        tb::MbrDisk mbr;
        mbr.Primary(0, 0x07, kNtfsStart, kNtfsSectors, true).Primary(1, 0x0C, kFatStart, kDiskSectors - kFatStart);
        mbr.Write(disk);
        WriteNtfs(disk);
        WriteFat32(disk);
    }
    tb::DiskMapFile map;
    map.Disk(0, "demo-disk.img").Volume('D', 0, kNtfsStart, "label=DEMO").Volume('E', 0, kFatStart);
    map.Write(folder + "\\demo.map");
    std::printf("%s\\demo.map\n", folder.c_str());
    return 0;
}
