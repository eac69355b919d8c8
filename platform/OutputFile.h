// Folders and files the program writes (recovered files), made with the
// file-system calls only: no command interpreter is ever involved. Paths are
// in the system's 8-bit code page and go to the wide-character calls, long
// ones (beyond the system's 260 characters) in the "\\?\" long-path form.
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
    // Marks the file sparse: the ranges Extend adds from then on are holes
    // that take no space. False when the file system refuses.
    bool MakeSparse();
    bool IsSparse() const { return m_sparse; }
    uint32_t LastError() const { return m_error; }
    bool Close();

    // One folder level; an existing folder counts as success.
    static bool CreateFolder(const std::string& path, uint32_t* error = nullptr);
    // Every missing level of a path, from the top down.
    static bool CreateFolderPath(const std::string& path, uint32_t* error = nullptr);
    static bool Exists(const std::string& path);
    // The file system that holds `path` stores sparse files.
    static bool SupportsSparseFiles(const std::string& path);
    // Tests: 1 or 0 answers SupportsSparseFiles for every path (the emulator's
    // file systems never say they store sparse files); -1 asks the system again.
    static void SetSparseSupportForTests(int answer);
    static bool Remove(const std::string& path);
    // A folder, only when it is empty.
    static bool RemoveEmptyFolder(const std::string& path);

private:
    OutputFile() = default;
    void* m_handle = nullptr;
    uint32_t m_error = 0;
    bool m_sparse = false;
};

} // namespace plm
