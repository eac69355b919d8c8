// CRuntimeClass: a class's name and base, for classes that declare
// DECLARE_DYNAMIC(Class) in their declaration and IMPLEMENT_DYNAMIC(Class, Base)
// in their source file. obj->IsKindOf(RUNTIME_CLASS(CListCtrl)) asks it.
#pragma once
#include "platform/framework/AfxWin32.h"

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    const CRuntimeClass* (*m_pfnGetBaseClass)();
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(theClass) (theClass::GetThisClass())

#define DECLARE_DYNAMIC(theClass)                                \
public:                                                          \
    static const CRuntimeClass* GetThisClass();                  \
    const CRuntimeClass* GetRuntimeClass() const override;       \
                                                                 \
private:

#define IMPLEMENT_DYNAMIC(theClass, baseClass)                                   \
    const CRuntimeClass* theClass::GetThisClass() {                              \
        static const CRuntimeClass rc = {#theClass, &baseClass::GetThisClass};   \
        return &rc;                                                              \
    }                                                                            \
    const CRuntimeClass* theClass::GetRuntimeClass() const { return GetThisClass(); }
