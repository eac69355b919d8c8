/*
 * Sounds the question alert a given number of times, or hands the count to a handler a test has
 * installed; the handler is copied under the lock and called outside it.
 */
#include "platform/SoundSeam.h"

#include <windows.h>

#include <mutex>
#include <utility>

namespace plm {

namespace {
std::mutex g_beepLock;
QuestionBeepHandler g_beepHandler;
} // namespace

void QuestionBeeps(uint64_t count) {
    // A zero count sounds nothing and never reaches a handler.
    if (count == 0) return;
    QuestionBeepHandler h;
    {
        std::lock_guard<std::mutex> lock(g_beepLock);
        h = g_beepHandler;
    }
    if (h) {
        h(count);
        return;
    }
    for (uint64_t i = 0; i < count; ++i) MessageBeep(MB_ICONQUESTION);
}

QuestionBeepHandler SetQuestionBeepHandler(QuestionBeepHandler handler) {
    std::lock_guard<std::mutex> lock(g_beepLock);
    return std::exchange(g_beepHandler, std::move(handler));
}

} // namespace plm
