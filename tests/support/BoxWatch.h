// A box of this thread as a user meets it. From its making, the watch waits
// for a visible top-level window with the caption; when one shows it notes
// what the system made of it (its owner, the active and the foreground
// window) and presses Enter as the keyboard gives it. A box that Enter
// leaves open is closed through its OK button after a few turns (and that is
// noted), so that a failing test does not hang. Once the watch is gone, its
// steps still scheduled do nothing.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

namespace tst {

class BoxWatch {
public:
    explicit BoxWatch(const std::string& caption);
    ~BoxWatch();
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    // What was seen when the box showed; all null when none did.
    HWND Box() const { return m_state->box; }
    HWND Owner() const { return m_state->owner; }
    std::string OwnerCaption() const { return m_state->ownerCaption; }
    bool OwnerVisible() const { return m_state->ownerVisible; }
    HWND Active() const { return m_state->active; }
    HWND Foreground() const { return m_state->foreground; }
    // Whether Enter left the box open (the watch then closed it).
    bool EnterLeftItOpen() const { return m_state->enterLeftItOpen; }

private:
    struct State {
        std::string caption;
        bool stopped = false;
        HWND box = nullptr, owner = nullptr, active = nullptr, foreground = nullptr;
        std::string ownerCaption;
        bool ownerVisible = false;
        bool enterLeftItOpen = false;
    };
    static void Watch(const std::shared_ptr<State>& state);
    static void WaitForClose(const std::shared_ptr<State>& state, int turns);

    std::shared_ptr<State> m_state;
};

} // namespace tst
