// Crashes on purpose: the test prefix must end a crashing program at once
// (a failing test), not hold it in the emulator's debugger until a timeout.
int main() {
    volatile int* nowhere = nullptr;
    return *nowhere;
}
