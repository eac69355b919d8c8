// The program's menu-item painter for the XP-look menu kit (CMenuXP): pop-up
// items get a gradient image band at their left edge and, under the mouse, a
// light gradient box with a soft frame; menu-bar items are drawn flat in
// system colours with a shadow beside an open title. Texts start at x = 30,
// shortcuts end 12 pixels before the right edge, images sit in the band.
//
// Install it with CMenuXP::SetItemPainter(DrawXPMenuItem). It keeps nothing
// between calls.
#pragma once
#include "platform/kits/MenuXP.h"

// Paints `item` on `dc` inside `rect`. TRUE only when it painted an open
// menu-bar title (the kit then keeps that title's rectangle).
BOOL DrawXPMenuItem(CDC* dc, const CRect& rect, const CMenuXP::Item& item, BOOL selected, BOOL menuBar,
                    BOOL hotLight, BOOL inactive, BOOL noAccel);
