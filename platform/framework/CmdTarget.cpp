/*
 * Gives the root of the run-time class and message map chains, and finds handlers by walking a
 * class's map and then each base map in turn. An entry matches on message and notification code,
 * and on an id range.
 */
#include "platform/framework/CmdTarget.h"

const CRuntimeClass* CCmdTarget::GetThisClass() {
    static const CRuntimeClass rc = {"CCmdTarget", nullptr};
    return &rc;
}

const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return GetThisClass(); }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // This map holds only the terminating entry with a null handler and has no base, so every walk
    // ends here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode, UINT nID) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        // Each table ends at the first entry with a null handler.
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            // A single id has nID equal to nLastID. A range matches any id between them, both ends
            // included.
            if (e->nMessage == nMessage && e->nCode == nCode && nID >= e->nID && nID <= e->nLastID) return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nMessage, UINT nCode, UINT nID, AFX_MSGCALL& call) {
    // Walk all matches: an _EX handler that declines passes on to the next one.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage == nMessage && e->nCode == nCode && nID >= e->nID && nID <= e->nLastID) {
                call.nID = nID;
                // The id is stored before each call. A handler that returns FALSE lets the search
                // go on to later entries and base maps.
                if (e->pfn(this, call)) return TRUE;
            }
        }
    }
    return FALSE;
}
