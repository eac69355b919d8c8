// CPoint: a POINT with the usual arithmetic.
#pragma once
#include "platform/framework/AfxWin32.h"

class CSize;

// Derives from tagPOINT, so a CPoint can be passed wherever a POINT or a POINT pointer is
// expected, with no conversion.
class CPoint : public tagPOINT {
public:
    // A default point is (0, 0).
    CPoint() { x = 0; y = 0; }
    CPoint(int initX, int initY) { x = initX; y = initY; }
    CPoint(POINT pt) { x = pt.x; y = pt.y; }
    // Takes cx as x and cy as y, so a size can serve as an offset point.
    CPoint(SIZE size) { x = size.cx; y = size.cy; }
    // From a mouse message's lParam: signed 16-bit coordinates (multi-monitor
    // positions left of or above the primary screen are negative).
    explicit CPoint(DWORD packed) {
        // The cast to short sign-extends: a low word of 0xFFF6 gives x = -10 rather than 65526.
        x = static_cast<short>(LOWORD(packed));
        y = static_cast<short>(HIWORD(packed));
    }

    void Offset(int dx, int dy) { x += dx; y += dy; }
    void Offset(POINT pt) { x += pt.x; y += pt.y; }
    void Offset(SIZE size) { x += size.cx; y += size.cy; }
    void SetPoint(int X, int Y) { x = X; y = Y; }

    // Comparison takes a plain POINT, so another CPoint compares through its base.
    bool operator==(POINT pt) const { return x == pt.x && y == pt.y; }
    bool operator!=(POINT pt) const { return !(*this == pt); }
    void operator+=(SIZE size) { x += size.cx; y += size.cy; }
    void operator-=(SIZE size) { x -= size.cx; y -= size.cy; }
    void operator+=(POINT pt) { x += pt.x; y += pt.y; }
    void operator-=(POINT pt) { x -= pt.x; y -= pt.y; }
    // The binary operators return a new point and leave this one unchanged; the compound forms
    // change it in place.
    CPoint operator+(SIZE size) const { return CPoint(x + size.cx, y + size.cy); }
    CPoint operator-(SIZE size) const { return CPoint(x - size.cx, y - size.cy); }
    CPoint operator+(POINT pt) const { return CPoint(x + pt.x, y + pt.y); }
    CPoint operator-() const { return CPoint(-x, -y); }
};
