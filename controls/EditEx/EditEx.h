// CEditEx: the framed edit of the main window's search box and of the search
// filter's extension list. For now a plain edit control bound to its template
// control; the hover and focus frame and the flat scroll bars come with the
// control's own work.
#pragma once
#include "platform/framework/Afx.h"

class CEditEx : public CEdit {
public:
    CEditEx();
    ~CEditEx() override;
};
