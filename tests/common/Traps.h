// Test helpers for the program's fatal paths and message boxes: ExitTrap
// turns ExitProgram into an exception, BoxRecorder answers and records every
// message box shown while it lives.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ProgramExit.h"
#include "platform/MessageBoxSeam.h"

// The system's thread id, without the system header's macros in every test.
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();

namespace tst {

struct ProgramExited {
    int code;
};

class ExitTrap {
public:
    ExitTrap() : m_previous(SetExitHook([](int code) { throw ProgramExited{code}; })) {}
    ~ExitTrap() { SetExitHook(std::move(m_previous)); }
    ExitTrap(const ExitTrap&) = delete;
    ExitTrap& operator=(const ExitTrap&) = delete;

private:
    ExitHook m_previous;
};

// For a whole test program: an exit that no test expected fails the test
// that caused it instead of ending the program (with a code that could
// pass for success). Call once from a static initialiser of the program.
inline bool InstallExitGuard() {
    SetExitHook([](int code) {
        ADD_FAILURE() << "the program would have ended here with exit code " << code;
        throw ProgramExited{code};
    });
    return true;
}

// Runs `f` and returns the exit code it ended the program with, or -1 when
// it returned normally.
inline int ExitCodeOf(const std::function<void()>& f) {
    ExitTrap trap;
    try {
        f();
    } catch (const ProgramExited& e) {
        return e.code;
    }
    return -1;
}

struct ShownBox {
    std::string text, caption;
    unsigned type;
    bool ownerless;
    unsigned long thread;  // the system's id of the thread the box came up on
};

class BoxRecorder {
public:
    explicit BoxRecorder(int answer = 1) {
        plm::SetMessageBoxHandler([this, answer](void* owner, const std::string& text, const std::string& caption,
                                                 unsigned type) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_boxes.push_back({text, caption, type, owner == nullptr, GetCurrentThreadId()});
            return answer;
        });
    }
    // Afterwards a box is unexpected again, as the test program's main has it.
    ~BoxRecorder() {
        plm::SetMessageBoxHandler([](void*, const std::string& text, const std::string& caption, unsigned) {
            ADD_FAILURE() << "unexpected message box: [" << caption << "] " << text;
            return 2;
        });
    }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<ShownBox> Boxes() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_boxes;
    }

private:
    mutable std::mutex m_lock;
    std::vector<ShownBox> m_boxes;
};

} // namespace tst
