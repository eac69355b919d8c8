/*
 * Lays a disk map over the active one for an object's lifetime. The constructor copies the active
 * map's entries, parses `text` on top of them and installs the result only if parsing succeeds.
 * The destructor puts the earlier map back, or uninstalls when there was none.
 */
#include "bench/MapOverlay.h"

#include <cstdio>

#include "platform/DiskMap.h"

namespace bench {

MapOverlay::MapOverlay(const std::string& text) : m_previous(plm::DiskMap::Active()) {
    auto map = std::make_shared<plm::DiskMap>();
    if (m_previous) *map = *m_previous;
    std::string error;
    m_ok = map->Parse(text, "", &error);
    if (!m_ok) std::printf("bench: %s\n", error.c_str());
    else plm::DiskMap::Install(map);
}

MapOverlay::~MapOverlay() {
    // This runs even when the parse failed.
    if (m_previous) plm::DiskMap::Install(m_previous);
    else plm::DiskMap::Uninstall();
}

std::string ImageVolume(const std::string& path, uint64_t sectors, int disk, char volume) {
    const std::string n = std::to_string(disk);
    // For example, path "a.img" with 100 sectors gives "disk 9 file="a.img" ro" and then "volume W
    // disk=9 start=0 sectors=100 ro".
    return "disk " + n + " file=\"" + path + "\" ro\nvolume " + std::string(1, volume) + " disk=" + n +
           " start=0 sectors=" + std::to_string(sectors) + " ro\n";
}

} // namespace bench
