// The drive and volume questions the program asks of the system. Letters
// that the disk map serves are answered from their images; all others reach
// the system (the folder a user recovers into is a real one).
#pragma once
#include <cstdint>
#include <string>

namespace plm {

class Device;

// Like GetLogicalDriveStringsA: "C:\\\0D:\\\0\0"; returns the length needed
// (without the last terminator) and fills the buffer only when it fits.
uint32_t LogicalDriveStrings(uint32_t bufferLength, char* buffer);
// The system's DRIVE_* value for a root path such as "D:\\".
unsigned DriveType(const char* root);
// Like GetVolumeInformationA; any output may be null.
bool VolumeInformation(const char* root, char* label, uint32_t labelSize, uint32_t* serial,
                       uint32_t* maxComponentLength, uint32_t* flags, char* fileSystem, uint32_t fileSystemSize);
// Like GetDiskFreeSpaceExA.
bool DiskFreeSpace(const char* root, uint64_t* availableToCaller, uint64_t* totalBytes, uint64_t* freeBytes);

// The disk number and partition number of an open volume, from the storage
// device-number request; false when the device does not answer it.
bool StorageDeviceNumber(Device& volume, uint32_t* disk, uint32_t* partition);

} // namespace plm
