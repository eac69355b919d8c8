// Message boxes shown on the interface thread, whichever thread asks for
// them. The interface thread installs its box window once; a worker then
// posts a box (it goes on at once; the box comes up when the interface thread
// next reads its messages) or sends one and waits for the answer. Boxes come
// up one at a time, in the order they were asked for. Without an installed
// window, or on the interface thread itself, a box is shown at once where it
// is asked for. Every box still goes through ShowMessageBox (tests answer it).
#pragma once
#include <string>

namespace plm {

// On the interface thread, before the first worker starts: makes the hidden
// window that shows the workers' boxes. False when it cannot be made (boxes
// are then shown on the thread that asks).
bool InstallInterfaceBoxes();
// Takes the window away again (tests; the program keeps it to its end).
void RemoveInterfaceBoxes();
// True on the thread that installed the window, and on any thread when none is installed.
bool OnInterfaceThread();

// Shows the box from a worker without waiting for it; on the interface thread
// it is shown now. Returns the answer when the box was shown now, else 0.
int PostMessageBox(const std::string& text, const std::string& caption, unsigned type);
// Shows the box on the interface thread and returns the answer; a worker waits for it.
int SendMessageBox(const std::string& text, const std::string& caption, unsigned type);

// Shows every box the workers asked for so far; the interface thread calls
// it while it waits for a worker (WorkerThread::Wait does), so that a worker
// waiting for an answer never waits on a thread that waits on it. False when
// it could not (another thread's call, or a box of the queue is already up).
bool ShowPendingBoxes();
// Signalled while boxes are pending: what a waiting interface thread waits on
// besides its worker; null on other threads.
void* PendingBoxesEvent();

} // namespace plm
