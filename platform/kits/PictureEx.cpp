/*
 * Construction and destruction are defaulted; the control adds nothing to CStatic.
 */
#include "platform/kits/PictureEx.h"

CPictureEx::CPictureEx() = default;

CPictureEx::~CPictureEx() = default;
