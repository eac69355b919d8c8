// CPictureEx: the picture control of the splash window. The splash shows its
// picture from the dialog template; this object is only constructed and
// destroyed with the window and never bound, loaded or drawn.
#pragma once
#include "platform/framework/Static.h"

class CPictureEx : public CStatic {
public:
    CPictureEx();
    ~CPictureEx() override;
};
