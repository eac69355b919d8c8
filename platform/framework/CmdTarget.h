// CCmdTarget: anything with a message map (windows and the application).
#pragma once
#include "platform/framework/MessageMap.h"
#include "platform/framework/RuntimeClass.h"

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Looks for a WM_COMMAND or WM_NOTIFY entry (also the reflected forms):
    // nMessage is WM_COMMAND, WM_NOTIFY, or WM_REFLECT_BASE plus one of them.
    // TRUE when a handler took it.
    virtual BOOL OnCmdMsg(UINT nMessage, UINT nCode, UINT nID, AFX_MSGCALL& call);

    static const CRuntimeClass* GetThisClass();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* rc) const { return GetRuntimeClass()->IsDerivedFrom(rc); }

    // Finds the first entry of the map chain that matches.
    static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode, UINT nID);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
