#include "controls/EditEx/EditEx.h"

CEditEx::CEditEx() = default;

CEditEx::~CEditEx() = default;
