// The program as a user runs it, in a process of its own: it starts on a
// served disk, quick-scans the FAT32 volume, previews a deleted file, and is
// ended by the close button or by the Help menu's Exit. Both ways end the
// process with exit code 90 and leave no preview copy behind.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/HangLimit.h"
#include "tests/support/RealClick.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

constexpr uint64_t kFatStart = 2048, kFatSectors = 81920;

// Waits for `found` to give a window; null at the hang limit.
HWND WaitForWindow(const std::function<HWND()>& found) {
    HWND wnd = nullptr;
    tst::SleepUntil([&] { return (wnd = found()) != nullptr; });
    return wnd;
}

bool WaitFor(const std::function<bool()>& done) { return tst::SleepUntil(done); }

// A visible top-level window of process `pid` with the caption.
HWND ProcessWindow(DWORD pid, const std::string& caption) {
    struct Search {
        DWORD pid;
        std::string caption;
        HWND found = nullptr;
    } search{pid, caption};
    ::EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(wnd, &owner);
            if (owner == s->pid && ::IsWindowVisible(wnd) && WindowDriver::Text(wnd) == s->caption) {
                s->found = wnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The captions of the process's visible top-level windows, for a failure message.
std::string ProcessWindows(DWORD pid) {
    struct List {
        DWORD pid;
        std::string captions;
    } list{pid, {}};
    ::EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* l = reinterpret_cast<List*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(wnd, &owner);
            if (owner == l->pid && ::IsWindowVisible(wnd)) l->captions += "\"" + WindowDriver::Text(wnd) + "\" ";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&list));
    return list.captions;
}

// Entries of `folder` whose names begin with "Palimor-" (the program's own
// folders for preview copies), with the files inside them.
std::vector<std::string> PreviewLeftovers(const std::string& folder) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((folder + "\\Palimor-*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        const std::string dir = folder + "\\" + found.cFileName;
        out.push_back(dir);
        WIN32_FIND_DATAA inner;
        HANDLE f = ::FindFirstFileA((dir + "\\*").c_str(), &inner);
        if (f == INVALID_HANDLE_VALUE) continue;
        do {
            if (!(inner.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(dir + "\\" + inner.cFileName);
        } while (::FindNextFileA(f, &inner));
        ::FindClose(f);
    } while (::FindNextFileA(h, &found));
    ::FindClose(h);
    return out;
}

// The text pane shows the deleted note's bytes (a preview keeps its copy in
// memory: no file is written for it).
std::string PreviewText(HWND main) {
    char text[64] = {};
    ::SendMessageTimeoutA(::GetDlgItem(main, IDC_TEXT_PREVIEW), WM_GETTEXT, sizeof text,
                          reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    return text;
}
bool ShowsNotePreview(HWND main) { return PreviewText(main).rfind("nnnnnnnn", 0) == 0; }

// The disk: one FAT32 volume with a deleted text file in its root.
std::string MakeDisk() {
    const std::string folder = tst::ScratchFolder("exit-process-disk");
    tb::SparseImage image(folder + "\\disk.img", (kFatStart + kFatSectors + 2048) * 512);
    tb::MbrDisk().Primary(0, 0x0C, kFatStart, kFatSectors, true).Write(image);
    tb::FatFormat format;
    format.kind = tb::FatKind::Fat32;
    format.sectors = kFatSectors;
    format.sectorsPerCluster = 1;
    format.label = "EXITTEST";
    tb::FatVolume fat(image, kFatStart, format);
    fat.AddFile("/keep.txt", std::vector<uint8_t>(100, 'k'));
    fat.AddFile("/note.txt", std::vector<uint8_t>(300, 'n'));
    fat.Delete("/note.txt");
    const std::string map = folder + "\\disks.map";
    tb::DiskMapFile().Disk(0, "disk.img", true).Volume('Y', 0, kFatStart).Write(map);
    return map;
}

// The program needs its runtime libraries in "lib\" beside it.
void ProvideRuntimeFilesBeside(const std::string& exe) {
    const std::string lib = exe.substr(0, exe.find_last_of('\\') + 1) + "lib";
    ::CreateDirectoryA(lib.c_str(), nullptr);
    for (const char* name : {"GdiPlus.dll", "msvcp80.dll", "msvcr80.dll"}) {
        HANDLE h = ::CreateFileA((lib + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
}

class Program {
public:
    ~Program() {
        if (m_info.hProcess) {
            if (::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(m_info.hProcess, 1);
            ::CloseHandle(m_info.hProcess);
            ::CloseHandle(m_info.hThread);
        }
    }
    // Starts `exe` with the disk map and its own temporary folder.
    bool Start(const std::string& exe, const std::string& map, const std::string& temp) {
        ::SetEnvironmentVariableA("PALIMOR_DISKS", map.c_str());
        ::SetEnvironmentVariableA("TMP", temp.c_str());
        ::SetEnvironmentVariableA("TEMP", temp.c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string command = "\"" + exe + "\"";
        const BOOL started = ::CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                              nullptr, &startup, &m_info);
        ::SetEnvironmentVariableA("PALIMOR_DISKS", nullptr);
        return started != FALSE;
    }
    DWORD Pid() const { return m_info.dwProcessId; }
    // True once the program waits for input with nothing left to do.
    bool WaitForIdle() { return ::WaitForInputIdle(m_info.hProcess, tst::kHangLimitMs) == 0; }
    // The exit code, or STILL_ACTIVE when the process did not end (a hang).
    DWORD WaitForEnd() {
        if (::WaitForSingleObject(m_info.hProcess, tst::kHangLimitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(m_info.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION m_info{};
};

TEST(ProgramExit, BothWaysOutEndWithCode90AndLeaveNoPreview) {
    const std::string map = MakeDisk();
    const std::string exe = tst::SystemPath(tst::BinaryDir() + "/palimor.exe");
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(exe.c_str())) << exe;
    ProvideRuntimeFilesBeside(exe);
    char savedTemp[MAX_PATH] = {};
    ::GetEnvironmentVariableA("TMP", savedTemp, sizeof savedTemp);

    for (bool closeButton : {true, false}) {
        SCOPED_TRACE(closeButton ? "close button" : "Exit command");
        const std::string temp = tst::ScratchFolder(closeButton ? "exit-process-close" : "exit-process-menu");
        Program program;
        ASSERT_TRUE(program.Start(exe, map, temp));
        ::SetEnvironmentVariableA("TMP", savedTemp);
        ::SetEnvironmentVariableA("TEMP", savedTemp);
        const DWORD pid = program.Pid();

        // The splash bears the same caption: the main window is the one with the scan buttons.
        HWND main = WaitForWindow([pid] {
            HWND wnd = ProcessWindow(pid, "Palimor");
            return wnd && ::GetDlgItem(wnd, IDC_QUICK_SCAN) ? wnd : nullptr;
        });
        ASSERT_NE(nullptr, main) << "the main window did not show";
        ::SetForegroundWindow(main);
        // The window shows while its initialisation still runs; commands go to it once it waits for input.
        ASSERT_TRUE(program.WaitForIdle()) << ProcessWindows(pid);

        // Quick scan of Y: (chosen in the picker by its letter). One press:
        // it waits in the queue until the window's loop takes it.
        ::PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDC_QUICK_SCAN, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(main, IDC_QUICK_SCAN)));
        HWND picker = WaitForWindow([pid] { return ProcessWindow(pid, "Devices"); });
        ASSERT_NE(nullptr, picker) << "no volume picker; the program shows " << ProcessWindows(pid);
        HWND volumes = ::GetDlgItem(picker, IDC_VOLUME_LIST);
        ASSERT_TRUE(WaitFor([&] { return ::SendMessageA(volumes, LVM_GETITEMCOUNT, 0, 0) > 0; }));
        ::PostMessageA(volumes, WM_CHAR, 'Y', 1);  // a repeat count of 1, as the keyboard sends it
        ASSERT_TRUE(WaitFor([&] { return ::SendMessageA(volumes, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }));
        ::PostMessageA(::GetDlgItem(picker, IDOK), BM_CLICK, 0, 0);

        // The volume's folder in the tree, its deleted file in the list, and
        // the file's preview. A real click goes to whatever window is under
        // its point then: each is made once the scan has ended (the picker
        // gone, the found files in the tree, recovery offered) or the list
        // is filled, and waited for by what it leads to.
        HWND tree = ::GetDlgItem(main, IDC_FOLDER_TREE);
        HWND recover = ::GetDlgItem(main, IDOK);
        ASSERT_TRUE(WaitFor([&] {
            return !ProcessWindow(pid, "Devices") && ::SendMessageA(tree, TVM_GETCOUNT, 0, 0) > 0 &&
                   ::IsWindowVisible(tree) && ::IsWindowEnabled(recover) && ::IsWindowEnabled(main);
        })) << "the scan did not end with a found volume; the program shows "
            << ProcessWindows(pid);
        const int itemHeight = static_cast<int>(::SendMessageA(tree, TVM_GETITEMHEIGHT, 0, 0));
        HWND list = ::GetDlgItem(main, IDC_FILE_LIST);
        ASSERT_TRUE(tst::RealClick(tree, POINT{100, itemHeight / 2})) << "something lies over the tree";
        ASSERT_TRUE(WaitFor([&] { return ::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0; }))
            << "the list shows no file";
        HWND header = ::FindWindowExA(list, nullptr, "SysHeader32", nullptr);
        RECT headerRect{};
        if (header) ::GetClientRect(header, &headerRect);
        ASSERT_TRUE(tst::RealClick(list, POINT{80, headerRect.bottom + 6})) << "something lies over the list";
        ASSERT_TRUE(WaitFor([&] { return ShowsNotePreview(main); }))
            << "the note was not previewed: " << PreviewText(main);
        EXPECT_EQ(std::vector<std::string>{}, PreviewLeftovers(temp)) << "a preview wrote a file";

        if (closeButton) {
            ::PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDC_CAPTION_CLOSE, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(main, IDC_CAPTION_CLOSE)));
        } else {
            ::PostMessageA(main, WM_COMMAND, MAKEWPARAM(ID_MENU_EXIT, 0), 0);
        }
        EXPECT_EQ(90u, program.WaitForEnd());
        EXPECT_EQ(std::vector<std::string>{}, PreviewLeftovers(temp));
    }
}

// The text of a message box (its static text control).
std::string BoxText(HWND box) {
    std::string text;
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char cls[32] = {};
        ::GetClassNameA(child, cls, sizeof cls);
        if (std::string(cls) == "Static") text += WindowDriver::Text(child);
    }
    return text;
}

// A map naming an image file that is not there, or one shorter than a
// sector (empty, or cut short): the program says so at start, with the map,
// the line, the file and the reason, and ends on OK instead of showing the
// volume as one of no file system and no size, or a disk of 0 bytes.
TEST(ProgramExit, AMapNamingAMissingOrTooShortImageIsSaidAtStart) {
    const std::string folder = tst::ScratchFolder("exit-process-images");
    auto write = [](const std::string& path, const std::string& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write(folder + "\\empty.img", "");
    write(folder + "\\short.img", std::string(100, 'x'));
    const struct {
        const char* map;
        std::string said;
    } cases[] = {
        {"# a disk image moved away\ndisk 0 file=gone.img\nvolume D disk=0 start=2048\n",
         "line 2: cannot open " + folder + "\\gone.img (error 2: no such file)"},
        {"disk 0 file=empty.img\nvolume D disk=0 start=2048\n",
         "line 1: " + folder + "\\empty.img is 0 bytes long, shorter than one sector (512 bytes)"},
        {"# a stick\n\nvolume E file=short.img label=STICK\n",
         "line 3: " + folder + "\\short.img is 100 bytes long, shorter than one sector (512 bytes)"},
    };
    const std::string exe = tst::SystemPath(tst::BinaryDir() + "/palimor.exe");
    ProvideRuntimeFilesBeside(exe);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        const std::string map = folder + "\\images.map";
        write(map, c.map);
        Program program;
        ASSERT_TRUE(program.Start(exe, map, folder));
        const DWORD pid = program.Pid();
        HWND box = WaitForWindow([pid] { return ProcessWindow(pid, "异常!"); });
        ASSERT_NE(nullptr, box) << "no error box; the program shows " << ProcessWindows(pid);
        const std::string text = BoxText(box);
        EXPECT_NE(std::string::npos, text.find("磁盘映射文件有错误")) << text;
        EXPECT_NE(std::string::npos, text.find(map + ", " + c.said)) << text;
        EXPECT_EQ(nullptr, ProcessWindow(pid, "Palimor")) << "the program went on past the map";
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(99u, program.WaitForEnd());
    }
}

} // namespace
