#include "tests/support/BoxWatch.h"

#include "tests/support/WindowDriver.h"

namespace tst {

namespace {
// Key input is handled before a scheduled step runs (those ride on a timer),
// so a box that Enter answers is gone at the first turn; the rest is margin.
constexpr int kTurnsForEnter = 50;
}

BoxWatch::BoxWatch(const std::string& caption) : m_state(std::make_shared<State>()) {
    m_state->caption = caption;
    Watch(m_state);
}

BoxWatch::~BoxWatch() { m_state->stopped = true; }

void BoxWatch::Watch(const std::shared_ptr<State>& state) {
    WindowDriver::Schedule([state] {
        if (state->stopped) return;
        HWND box = WindowDriver::FindThreadWindow(state->caption);
        if (!box) {
            Watch(state);
            return;
        }
        state->box = box;
        state->owner = GetWindow(box, GW_OWNER);
        state->ownerCaption = state->owner ? WindowDriver::Text(state->owner) : std::string();
        state->ownerVisible = state->owner && IsWindowVisible(state->owner);
        state->active = GetActiveWindow();
        state->foreground = GetForegroundWindow();
        WindowDriver::SendKey(VK_RETURN);
        WaitForClose(state, kTurnsForEnter);
    });
}

void BoxWatch::WaitForClose(const std::shared_ptr<State>& state, int turns) {
    WindowDriver::Schedule([state, turns] {
        if (state->stopped || !IsWindow(state->box)) return;
        if (turns > 0) {
            WaitForClose(state, turns - 1);
            return;
        }
        state->enterLeftItOpen = true;
        PostMessageA(state->box, WM_COMMAND, IDOK, 0);
    });
}

} // namespace tst
