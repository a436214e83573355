// Points, sizes and rectangles in the framework's integer coordinates, usable wherever the
// gdi calls take POINT, SIZE or RECT. A rectangle's right and bottom edges are outside it.
#pragma once

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Text.h"
#include "platform/gdi/WindowDC.h"

class CSize : public SIZE {
 public:
  constexpr CSize() : SIZE{0, 0} {}
  constexpr CSize(LONG x, LONG y) : SIZE{x, y} {}
  constexpr bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

class CPoint : public POINT {
 public:
  constexpr CPoint() : POINT{0, 0} {}
  constexpr CPoint(LONG px, LONG py) : POINT{px, py} {}
  constexpr bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
  // The size is added to the point, so (3,4) + (10,20) gives (13,24).
  constexpr CPoint operator+(CSize s) const { return CPoint(x + s.cx, y + s.cy); }
  constexpr CPoint operator-(CSize s) const { return CPoint(x - s.cx, y - s.cy); }
  constexpr CPoint operator-() const { return CPoint(-x, -y); }
};

class CRect : public RECT {
 public:
  constexpr CRect() : RECT{0, 0, 0, 0} {}
  constexpr CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  constexpr CRect(const RECT& r) : RECT{r.left, r.top, r.right, r.bottom} {}
  // A rectangle at (5,5) of size (10,20) gets right 15 and bottom 25; Width() gives back 10,
  // because the right edge is outside.
  constexpr CRect(CPoint topLeft, CSize size)
      : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  constexpr bool operator==(const CRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }

  constexpr LONG Width() const { return right - left; }
  constexpr LONG Height() const { return bottom - top; }
  constexpr CSize Size() const { return CSize(Width(), Height()); }
  constexpr CPoint TopLeft() const { return CPoint(left, top); }
  constexpr CPoint BottomRight() const { return CPoint(right, bottom); }
  // A rectangle counts as empty when its width or height is zero or negative, so (5,5,5,9) is
  // empty, and so is any inverted rectangle.
  constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
  constexpr bool PtInRect(CPoint p) const {
    // The check is half-open: (0,0,10,10) contains (9,9) but not (10,0).
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  constexpr void OffsetRect(LONG dx, LONG dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // Each side moves out by dx or dy, so the width grows by 2*dx; negative values shrink the
  // rectangle.
  constexpr void InflateRect(LONG dx, LONG dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  // The overlap of a and b; empty (all zero) when they do not overlap.
  constexpr bool IntersectRect(const CRect& a, const CRect& b) {
    *this = CRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
    // For (0,0,10,10) and (5,5,20,20) the result is (5,5,10,10). Rectangles that only touch, like
    // (0,0,5,5) and (5,0,9,5), give zero width and count as not overlapping.
    if (IsRectEmpty()) {
      *this = CRect();
      return false;
    }
    return true;
  }
};
