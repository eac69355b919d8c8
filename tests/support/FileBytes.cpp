/*
 * Reads a file whole: opened at its end, the stream position gives the size, and the vector is
 * then cut to what the read actually delivered.
 */
#include "tests/support/FileBytes.h"

#include <fstream>

namespace tst {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    std::vector<uint8_t> bytes(size > 0 ? size_t(size) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

} // namespace tst
