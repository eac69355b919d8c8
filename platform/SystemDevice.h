// A device reached through the system itself (real Windows, or the emulator
// when no disk map is in force).
#pragma once
#include "platform/Device.h"

namespace plm {

class SystemDevice : public Device {
public:
    static std::unique_ptr<Device> Open(const char* path, DeviceAccess access, uint32_t* error);
    ~SystemDevice() override;

    bool Seek(uint64_t offset) override;
    bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t length, uint32_t* done) override;
    bool IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                   uint32_t* returned) override;

private:
    explicit SystemDevice(void* handle) : m_handle(handle) {}
    void* m_handle;
};

} // namespace plm
