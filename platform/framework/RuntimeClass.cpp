/*
 * Answers whether a runtime class equals, or derives from, another by walking the base-class
 * chain.
 */
#include "platform/framework/RuntimeClass.h"

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* rc = this; rc; rc = rc->m_pfnGetBaseClass ? rc->m_pfnGetBaseClass() : nullptr) {
        if (rc == base) return TRUE;
    }
    return FALSE;
}
