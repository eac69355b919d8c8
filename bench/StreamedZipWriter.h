// ZIP archives written as the common writers write them to a pipe, where
// they cannot go back to fill in a local header: the flags, the sizes they
// leave in the local header, the extra fields and the data descriptor after
// each entry's data are each writer's own, byte for byte. CRC-32 and sizes
// are computed here, so that the descriptors and the central directory are
// right: a length finder may check them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder/CarvedFiles.h"

namespace bench {

enum class ZipWriterKind {
    Python,       // zipfile on a stream: sizes 0 in the local header, also for stored entries
    InfoZip,      // zip -r - DIR: the uncompressed size in the local header, UT and ux extra fields
    InfoZipStored,  // zip -0 -r - DIR: both sizes in the local header and a descriptor after the data
    InfoZipStdin,   // ... | zip - -: one entry "-", ZIP64 sizes, a descriptor of 64-bit sizes
    InfoZipCrypt,   // zip -P word -r - DIR: flag 1, a 12-byte encryption header before each entry's data
    InfoZipFz,      // zip -fz - FILES: ZIP64 sizes in every local header, 64-bit descriptors, the plain size in
                    // the directory's ZIP64 fields, the end record's directory offset 0xFFFFFFFF, no ZIP64 end record
    Jar,          // jar c to stdout: flags 0x0808, "META-INF/" first with the 0xCAFE extra field
};

class StreamedZipWriter {
public:
    // `at`: where the archive starts on the volume, so that an entry's data
    // can be placed against the volume's sectors.
    StreamedZipWriter(ZipWriterKind kind, uint64_t at);

    ZipWriterKind Kind() const { return m_kind; }
    // Where the data of an entry named `name` starts on the volume when it is
    // the next one added (after an encryption header, where there is one).
    uint64_t NextDataAt(const std::string& name) const;
    // A file entry: method 0 stored, 8 deflated by zlib at `level` (0-9).
    // Returns the entry's data as written (compressed, and encrypted).
    const tb::Bytes& AddFile(const std::string& name, const tb::Bytes& content, uint16_t method, int level = 6);
    // A folder entry, as the writer writes one (no data).
    void AddFolder(const std::string& name);
    // The central directory and the end record; the archive is then whole.
    const tb::Bytes& Finish();
    const tb::Bytes& Bytes() const { return m_out; }
    uint64_t Entries() const { return m_central.size(); }

private:
    struct Central {
        std::string name;
        uint16_t version, flags, method;
        uint32_t crc;
        uint64_t compressed, plain, localAt;
        bool folder;
        bool text = false;  // the internal attribute zip -fz sets from the bytes it compressed
    };
    // The writer's extra field of a local header (or of a central one), for
    // an entry of `plain` bytes.
    void PutExtra(tb::Bytes& b, bool inCentral, uint64_t plain = 0) const;
    // A local header with these fields, its name and its extra field; where it starts.
    uint64_t PutLocalHeader(const std::string& name, uint16_t version, uint16_t flags, uint16_t method, uint32_t crc,
                            uint32_t compressed, uint32_t plain, uint64_t plainSize = 0);

    ZipWriterKind m_kind;
    uint64_t m_at;
    tb::Bytes m_out;
    tb::Bytes m_data;
    std::vector<Central> m_central;
    uint64_t m_crypt = 0x5DEECE66Dull;  // the encryption header's random bytes
    bool m_finished = false;
};

} // namespace bench
