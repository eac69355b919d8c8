// A static control that paints nothing over its area. Nothing in the program
// creates one.
#pragma once
#include "platform/framework/Afx.h"

class CStaticTitle : public CStatic {
protected:
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
