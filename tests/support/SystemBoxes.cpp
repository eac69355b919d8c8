/*
 * An object installs an empty message-box handler for its life, and its destructor restores the
 * refusing one, which adds a non-fatal failure and answers Cancel.
 */
#include "tests/support/SystemBoxes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/MessageBoxSeam.h"

namespace tst {

SystemBoxes::SystemBoxes() { plm::SetMessageBoxHandler({}); }

SystemBoxes::~SystemBoxes() { RefuseUnexpected(); }

void SystemBoxes::RefuseUnexpected() {
    plm::SetMessageBoxHandler([](void*, const std::string& text, const std::string& caption, unsigned) {
        ADD_FAILURE() << "unexpected message box: [" << caption << "] " << text;
        return 2;  // IDCANCEL
    });
}

} // namespace tst
