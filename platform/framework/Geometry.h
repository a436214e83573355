// Points, sizes and rectangles in the framework's integer coordinates. A rectangle holds its
// left, top, right and bottom edges; right and bottom are outside it.
#pragma once

#include <algorithm>

#include "platform/kernel/Types.h"

class CSize {
 public:
  constexpr CSize() = default;
  constexpr CSize(LONG x, LONG y) : cx(x), cy(y) {}
  constexpr bool operator==(const CSize&) const = default;
  LONG cx = 0;
  LONG cy = 0;
};

class CPoint {
 public:
  constexpr CPoint() = default;
  constexpr CPoint(LONG px, LONG py) : x(px), y(py) {}
  constexpr bool operator==(const CPoint&) const = default;
  constexpr CPoint operator+(CSize s) const { return CPoint(x + s.cx, y + s.cy); }
  constexpr CPoint operator-(CSize s) const { return CPoint(x - s.cx, y - s.cy); }
  constexpr CPoint operator-() const { return CPoint(-x, -y); }
  LONG x = 0;
  LONG y = 0;
};

class CRect {
 public:
  constexpr CRect() = default;
  constexpr CRect(LONG l, LONG t, LONG r, LONG b) : left(l), top(t), right(r), bottom(b) {}
  constexpr CRect(CPoint topLeft, CSize size)
      : left(topLeft.x), top(topLeft.y), right(topLeft.x + size.cx), bottom(topLeft.y + size.cy) {}
  constexpr bool operator==(const CRect&) const = default;

  constexpr LONG Width() const { return right - left; }
  constexpr LONG Height() const { return bottom - top; }
  constexpr CSize Size() const { return CSize(Width(), Height()); }
  constexpr CPoint TopLeft() const { return CPoint(left, top); }
  constexpr CPoint BottomRight() const { return CPoint(right, bottom); }
  constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
  constexpr bool PtInRect(CPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  constexpr void OffsetRect(LONG dx, LONG dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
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
    if (IsRectEmpty()) {
      *this = CRect();
      return false;
    }
    return true;
  }

  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
