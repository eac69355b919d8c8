// A disk map laid over the one in force, for a case that serves its own
// generated image (with faults) beside what --image or --map gave.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plm {
class DiskMap;
}

namespace bench {

// Installs the map `text` (entries added to those of the map in force) for
// the life of the object; the map that was in force comes back after.
class MapOverlay {
public:
    explicit MapOverlay(const std::string& text);
    ~MapOverlay();
    MapOverlay(const MapOverlay&) = delete;
    MapOverlay& operator=(const MapOverlay&) = delete;
    bool ok() const { return m_ok; }

private:
    std::shared_ptr<const plm::DiskMap> m_previous;
    bool m_ok = false;
};

// The map entries that serve the image file at `path` read-only as disk
// `disk` and, from its first sector on, `sectors` long, as volume `volume`.
std::string ImageVolume(const std::string& path, uint64_t sectors, int disk = 9, char volume = 'W');

} // namespace bench
