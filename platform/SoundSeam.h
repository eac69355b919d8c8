// The system's alert sounds. Engine code sounds them through here, so that a
// test can count them instead of ringing the display's bell.
#pragma once
#include <cstdint>
#include <functional>

namespace plm {

// Sounds the question alert `count` times (the sound is asynchronous, so a
// run of them costs little).
void QuestionBeeps(uint64_t count);

using QuestionBeepHandler = std::function<void(uint64_t count)>;
// Replaces the system's sound; an empty handler puts it back. Returns the
// handler it replaces.
QuestionBeepHandler SetQuestionBeepHandler(QuestionBeepHandler handler);

} // namespace plm
