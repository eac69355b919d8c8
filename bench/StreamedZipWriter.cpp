#include "bench/StreamedZipWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace bench {

namespace {

constexpr uint16_t kZipTime = 0x847D, kZipDate = 0x5D8F;
constexpr uint32_t kUnixFile = 0x81A40000;    // -rw-r--r--
constexpr uint32_t kUnixFolder = 0x41ED0010;  // drwxr-xr-x, and the DOS folder bit
constexpr uint32_t kUnixPipe = 0x11800000;    // what zip gives standard input

void Le(tb::Bytes& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The traditional PKWARE stream cipher, keyed by the password.
class ZipCrypto {
public:
    explicit ZipCrypto(const char* password) {
        for (const char* c = password; *c; ++c) Update(static_cast<uint8_t>(*c));
    }
    uint8_t Encrypt(uint8_t plain) {
        const uint32_t t = (m_k2 | 2) & 0xFFFF;
        const uint8_t out = plain ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
        Update(plain);
        return out;
    }

private:
    static uint32_t Crc(uint32_t crc, uint8_t b) { return get_crc_table()[(crc ^ b) & 0xFF] ^ (crc >> 8); }
    void Update(uint8_t b) {
        m_k0 = Crc(m_k0, b);
        m_k1 = (m_k1 + (m_k0 & 0xFF)) * 134775813u + 1;
        m_k2 = Crc(m_k2, static_cast<uint8_t>(m_k1 >> 24));
    }
    uint32_t m_k0 = 0x12345678, m_k1 = 0x23456789, m_k2 = 0x34567890;
};

// Text, as zip tells it from the bytes it compresses: none of the control
// bytes that text does not hold (tabs, line and page ends and escape
// apart), and some byte of text.
bool LooksLikeText(const tb::Bytes& content) {
    bool some = false;
    for (uint8_t c : content) {
        if (c <= 6 || (c >= 14 && c <= 25) || (c >= 28 && c <= 31)) return false;
        some = some || c == 9 || c == 10 || c == 13 || c >= 32;
    }
    return some;
}

} // namespace

StreamedZipWriter::StreamedZipWriter(ZipWriterKind kind, uint64_t at) : m_kind(kind), m_at(at) {}

void StreamedZipWriter::PutExtra(tb::Bytes& b, bool inCentral, uint64_t plain) const {
    switch (m_kind) {
    case ZipWriterKind::InfoZip:
    case ZipWriterKind::InfoZipStored:
    case ZipWriterKind::InfoZipCrypt:
    case ZipWriterKind::InfoZipFz:
        // "UT": modification time (and access time in the local header),
        // "ux": owner and group.
        b.insert(b.end(), {'U', 'T'});
        Le(b, inCentral ? 5 : 9, 2);
        b.push_back(3);
        Le(b, 0x6B216BAD, 4);
        if (!inCentral) Le(b, 0x6B216BAD, 4);
        b.insert(b.end(), {'u', 'x', 11, 0, 1, 4});
        Le(b, 1000, 4);
        b.push_back(4);
        Le(b, 1000, 4);
        if (m_kind != ZipWriterKind::InfoZipFz) break;
        // ZIP64 last: in the local header the plain size, which zip knows
        // from the file, and the compressed one as 0, not known yet; in the
        // directory the plain size alone, the only field it gives 0xFFFFFFFF.
        b.insert(b.end(), {1, 0, static_cast<uint8_t>(inCentral ? 8 : 16), 0});
        Le(b, plain, 8);
        if (!inCentral) Le(b, 0, 8);
        break;
    case ZipWriterKind::InfoZipStdin:
        // ZIP64: both sizes, unknown yet, as zeros.
        if (!inCentral) {
            b.insert(b.end(), {1, 0, 16, 0});
            b.insert(b.end(), 16, 0);
        }
        break;
    case ZipWriterKind::Jar:
        if (m_central.empty()) b.insert(b.end(), {0xFE, 0xCA, 0, 0});
        break;
    case ZipWriterKind::Python:
        break;
    }
}

uint64_t StreamedZipWriter::NextDataAt(const std::string& name) const {
    tb::Bytes extra;
    PutExtra(extra, false);
    return m_at + m_out.size() + 30 + name.size() + extra.size() + (m_kind == ZipWriterKind::InfoZipCrypt ? 12 : 0);
}

const tb::Bytes& StreamedZipWriter::AddFile(const std::string& name, const tb::Bytes& content, uint16_t method,
                                            int level) {
    const bool crypt = m_kind == ZipWriterKind::InfoZipCrypt;
    const bool wideDescriptor = m_kind == ZipWriterKind::InfoZipStdin || m_kind == ZipWriterKind::InfoZipFz;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
    m_data = method == 8 ? tb::Deflated(content, level) : content;
    if (crypt) {
        ZipCrypto cipher("palimor");
        tb::Bytes sealed;
        sealed.reserve(m_data.size() + 12);
        // Eleven random bytes, then the check byte: with the sizes after the
        // data, the high byte of the entry's time.
        for (int i = 0; i < 11; ++i) {
            m_crypt = m_crypt * 6364136223846793005ull + 1442695040888963407ull;
            sealed.push_back(cipher.Encrypt(static_cast<uint8_t>(m_crypt >> 56)));
        }
        sealed.push_back(cipher.Encrypt(static_cast<uint8_t>(kZipTime >> 8)));
        for (uint8_t b : m_data) sealed.push_back(cipher.Encrypt(b));
        m_data.swap(sealed);
    }
    uint16_t version = 20, flags = 0x0008;
    uint32_t headerCrc = 0, headerCompressed = 0, headerPlain = 0;
    switch (m_kind) {
    case ZipWriterKind::Python:
        break;
    case ZipWriterKind::InfoZip:
        headerPlain = static_cast<uint32_t>(content.size());
        break;
    case ZipWriterKind::InfoZipStored:
        version = 10;
        headerCompressed = headerPlain = static_cast<uint32_t>(content.size());
        break;
    case ZipWriterKind::InfoZipStdin:
    case ZipWriterKind::InfoZipFz:
        version = 45;
        headerCompressed = headerPlain = 0xFFFFFFFF;
        break;
    case ZipWriterKind::InfoZipCrypt:
        flags = 0x0009;
        headerCrc = uint32_t(kZipTime) << 16;
        headerPlain = static_cast<uint32_t>(content.size());
        break;
    case ZipWriterKind::Jar:
        flags = 0x0808;
        break;
    }
    const uint64_t localAt =
        PutLocalHeader(name, version, flags, method, headerCrc, headerCompressed, headerPlain, content.size());
    m_central.push_back({name, version, flags, method, crc, m_data.size(), content.size(), localAt, false,
                         m_kind == ZipWriterKind::InfoZipFz && LooksLikeText(content)});
    m_out.insert(m_out.end(), m_data.begin(), m_data.end());
    Le(m_out, 0x08074B50, 4);
    Le(m_out, crc, 4);
    Le(m_out, m_data.size(), wideDescriptor ? 8 : 4);
    Le(m_out, content.size(), wideDescriptor ? 8 : 4);
    return m_data;
}

uint64_t StreamedZipWriter::PutLocalHeader(const std::string& name, uint16_t version, uint16_t flags, uint16_t method,
                                           uint32_t crc, uint32_t compressed, uint32_t plain, uint64_t plainSize) {
    tb::Bytes extra;
    PutExtra(extra, false, plainSize);
    const uint64_t at = m_out.size();
    Le(m_out, 0x04034B50, 4);
    Le(m_out, version, 2);
    Le(m_out, flags, 2);
    Le(m_out, method, 2);
    Le(m_out, kZipTime, 2);
    Le(m_out, kZipDate, 2);
    Le(m_out, crc, 4);
    Le(m_out, compressed, 4);
    Le(m_out, plain, 4);
    Le(m_out, name.size(), 2);
    Le(m_out, extra.size(), 2);
    m_out.insert(m_out.end(), name.begin(), name.end());
    m_out.insert(m_out.end(), extra.begin(), extra.end());
    return at;
}

void StreamedZipWriter::AddFolder(const std::string& name) {
    const bool jarHead = m_kind == ZipWriterKind::Jar && m_central.empty();
    // A jar's first folder is written as a deflated entry of no bytes; its
    // other folders, and zip's, as stored entries without a descriptor.
    const uint16_t version = jarHead ? 20 : 10;
    const uint16_t flags = jarHead ? 0x0808 : m_kind == ZipWriterKind::Jar ? 0x0800 : 0;
    const uint16_t method = jarHead ? 8 : 0;
    // zip -fz gives a folder's local header ZIP64 sizes too, and its central
    // header the version a stored entry needs.
    const bool fz = m_kind == ZipWriterKind::InfoZipFz;
    const uint32_t sizes = fz ? 0xFFFFFFFF : 0;
    const uint64_t localAt = PutLocalHeader(name, fz ? 45 : version, flags, method, 0, sizes, sizes);
    uint64_t compressed = 0;
    if (jarHead) {
        m_out.insert(m_out.end(), {0x03, 0x00});  // an empty final block
        Le(m_out, 0x08074B50, 4);
        Le(m_out, 0, 4);
        Le(m_out, 2, 4);
        Le(m_out, 0, 4);
        compressed = 2;
    }
    m_central.push_back({name, version, flags, method, 0, compressed, 0, localAt, true});
}

const tb::Bytes& StreamedZipWriter::Finish() {
    if (m_finished) return m_out;
    m_finished = true;
    const uint64_t centralAt = m_out.size();
    for (size_t i = 0; i < m_central.size(); ++i) {
        const Central& c = m_central[i];
        uint16_t madeBy = 0x031E;  // Unix, 3.0
        uint32_t attributes = c.folder ? kUnixFolder : kUnixFile;
        const bool fz = m_kind == ZipWriterKind::InfoZipFz;
        if (m_kind == ZipWriterKind::Python) madeBy = 0x0314;
        if (m_kind == ZipWriterKind::InfoZipStdin) attributes = kUnixPipe;
        if (m_kind == ZipWriterKind::Jar) {
            madeBy = c.version;
            attributes = 0;
        }
        // The extra field of the central header: as the local one's, but a
        // jar's only on its first entry and zip's without the access time.
        tb::Bytes extra;
        if (m_kind == ZipWriterKind::Jar) {
            if (i == 0) extra = {0xFE, 0xCA, 0, 0};
        } else {
            PutExtra(extra, true, c.plain);
        }
        Le(m_out, 0x02014B50, 4);
        Le(m_out, madeBy, 2);
        Le(m_out, c.version, 2);
        Le(m_out, c.flags, 2);
        Le(m_out, c.method, 2);
        Le(m_out, kZipTime, 2);
        Le(m_out, kZipDate, 2);
        Le(m_out, c.crc, 4);
        Le(m_out, c.compressed, 4);
        Le(m_out, fz ? 0xFFFFFFFF : c.plain, 4);
        Le(m_out, c.name.size(), 2);
        Le(m_out, extra.size(), 2);
        Le(m_out, 0, 2);  // comment
        Le(m_out, 0, 2);  // disk
        Le(m_out, c.text ? 1 : 0, 2);  // internal attributes
        Le(m_out, attributes, 4);
        Le(m_out, c.localAt, 4);
        m_out.insert(m_out.end(), c.name.begin(), c.name.end());
        m_out.insert(m_out.end(), extra.begin(), extra.end());
    }
    const uint64_t centralBytes = m_out.size() - centralAt;
    Le(m_out, 0x06054B50, 4);
    Le(m_out, 0, 4);
    Le(m_out, m_central.size(), 2);
    Le(m_out, m_central.size(), 2);
    Le(m_out, centralBytes, 4);
    // zip -fz to a pipe marks the directory's offset as in a ZIP64 end
    // record, and then writes none.
    Le(m_out, m_kind == ZipWriterKind::InfoZipFz ? 0xFFFFFFFF : centralAt, 4);
    Le(m_out, 0, 2);
    return m_out;
}

} // namespace bench
