/*
 * Constructor and destructor only; every field starts from its in-class initialiser.
 */
#include "controls/SkinHorizontalScrollbar.h"

CSkinHorizontalScrollbar::CSkinHorizontalScrollbar() = default;
CSkinHorizontalScrollbar::~CSkinHorizontalScrollbar() = default;
