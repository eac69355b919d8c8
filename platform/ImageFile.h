// A disk or volume image file (or a Linux block device) opened through the
// system's file calls, read and written at byte offsets.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plm {

class ImageFile {
public:
    ~ImageFile();
    static std::shared_ptr<ImageFile> Open(const std::string& systemPath, bool write, uint32_t* error);

    uint64_t Size() const { return m_size; }
    // Reads up to `length` bytes; fewer only at the end of the file.
    bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done, uint32_t* error);
    bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done, uint32_t* error);

private:
    ImageFile() = default;
    void* m_handle = nullptr;
    uint64_t m_size = 0;
};

} // namespace plm
