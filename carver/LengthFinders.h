// The length finders of the carved formats, one per type (or family),
// defined in the format's own file beside its identification test.
// carver/DeepFileType.cpp hooks each into the type table.
//
// Every finder stores the file's length in bytes into *length (0: no file)
// and returns 2. Lengths are worked out in 64 bits and clamped, never
// wrapped; device finders never answer past the device's end where they
// have met it, and never read outside their buffers.
#pragma once
#include <cstdint>

#include "carver/LengthFinder.h"

// ---- From the sector in memory ----------------------------------------------
int GetAniLength(plm::ByteView sector, uint32_t* length);   // Riff.cpp
int GetCdrLength(plm::ByteView sector, uint32_t* length);   // Riff.cpp
int GetWavLength(plm::ByteView sector, uint32_t* length);   // Riff.cpp
int GetAviLength(plm::ByteView sector, uint32_t* length);   // Riff.cpp
int GetCabLength(plm::ByteView sector, uint32_t* length);   // Cab.cpp
int Get3dsLength(plm::ByteView sector, uint32_t* length);   // Mesh3ds.cpp
int GetWmfLength(plm::ByteView sector, uint32_t* length);   // Metafile.cpp
int GetEmfLength(plm::ByteView sector, uint32_t* length);   // Metafile.cpp
int GetBmpLength(plm::ByteView sector, uint32_t* length);   // Bmp.cpp
int GetPstLength(plm::ByteView sector, uint32_t* length);   // Pst.cpp
int GetHlpLength(plm::ByteView sector, uint32_t* length);   // HelpFile.cpp
int GetChmLength(plm::ByteView sector, uint32_t* length);   // HelpFile.cpp
int GetSwfLength(plm::ByteView sector, uint32_t* length);   // Swf.cpp
int GetMayaLength(plm::ByteView sector, uint32_t* length);  // Maya.cpp

// ---- By reading the device from the file's first sector on -------------------
int GetOleLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // CompoundFile.cpp
int GetZipLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Zip.cpp
int GetRarLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Rar.cpp
int GetJpgLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Jpeg.cpp
int GetGifLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Gif.cpp
int GetPngLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Png.cpp
int GetIcoLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // IconFile.cpp
int GetCurLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // IconFile.cpp
int GetTifLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Tiff.cpp
int GetMp3Length(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Mp3.cpp
int GetMidiLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);  // Midi.cpp
int GetWmaLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Asf.cpp
int GetWmvLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Asf.cpp
int GetFlvLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // Flv.cpp
int GetMovLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // QuickTime.cpp
int GetMp4Length(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // QuickTime.cpp
int Get3gpLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length);   // QuickTime.cpp

// ---- Helpers the finders share -----------------------------------------------
// Lengths computed in 64 bits end up as the finders' 32-bit answer.
inline uint32_t ClampLength(uint64_t length) {
    return length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}
// A walk's next position: a 64-bit size from the disk that would wrap the
// sum leads past every cap instead of back to a record already passed.
inline uint64_t AddSaturated(uint64_t pos, uint64_t size) {
    return size > ~uint64_t(0) - pos ? ~uint64_t(0) : pos + size;
}

// The number of used entries at the start of the compound-file FAT sector at
// `byteOffset` (0 to 128): the index of the first free entry. 0 when the
// sector cannot be read.
uint32_t CountUsedOleFatEntries(plm::Device& device, uint64_t byteOffset);
