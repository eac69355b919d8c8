// MD5 of byte strings and files, for comparing recovered files with the
// digests that test images publish.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tst {

class Md5 {
public:
    Md5();
    void Update(const void* data, size_t length);
    // The digest as 32 lower-case hexadecimal digits; the object is spent afterwards.
    std::string HexDigest();

    static std::string Of(const void* data, size_t length);
    static std::string Of(const std::vector<uint8_t>& data) { return Of(data.data(), data.size()); }
    // The digest of a file (a system path); empty when it cannot be read.
    static std::string OfFile(const std::string& path);

private:
    void Block(const uint8_t* p);
    uint32_t m_state[4];
    uint64_t m_length = 0;
    uint8_t m_buffer[64];
    size_t m_used = 0;
};

} // namespace tst
