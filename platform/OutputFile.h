// Folders and files the program writes (recovered files, previews), made
// with the file-system calls only: no command interpreter is ever involved.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plm {

class OutputFile {
public:
    ~OutputFile();
    // Creates a new file; fails (kErrFileExists, 80) when the name is taken.
    static std::unique_ptr<OutputFile> CreateNew(const std::string& path, uint32_t* error = nullptr);
    // Creates or replaces a file.
    static std::unique_ptr<OutputFile> CreateAlways(const std::string& path, uint32_t* error = nullptr);

    // True only when every byte was written.
    bool Write(const void* data, uint32_t length);
    // Lengthens the file by `length` zero bytes from the current position
    // without writing them (where the file system can, they take no space).
    bool Extend(uint64_t length);
    uint32_t LastError() const { return m_error; }
    bool Close();

    // One folder level; an existing folder counts as success.
    static bool CreateFolder(const std::string& path, uint32_t* error = nullptr);
    // Every missing level of a path, from the top down.
    static bool CreateFolderPath(const std::string& path, uint32_t* error = nullptr);
    static bool Exists(const std::string& path);
    static bool Remove(const std::string& path);

private:
    OutputFile() = default;
    void* m_handle = nullptr;
    uint32_t m_error = 0;
};

} // namespace plm
