#include "common/ErrorBox.h"

#include "platform/MessageBoxSeam.h"

int ShowErrorBox(const std::string& text, unsigned type, int) {
    return plm::ShowMessageBox(nullptr, text.c_str(), "异常!", type);
}
