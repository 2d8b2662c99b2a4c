// Points and rectangles of the text screen, in cells. A rectangle runs from
// its top-left corner `a` up to, but not including, its bottom-right corner
// `b`, so Rect(10, 4, 70, 20) is 60 columns by 16 rows. This is the form in
// which the shell passes every bound of its windows, dialogs and controls.
#pragma once

#include <algorithm>

namespace ui {

struct Point {
    int x = 0;
    int y = 0;

    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Rect {
    Point a;
    Point b;

    Rect() = default;
    Rect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
    Rect(Point pa, Point pb) : a(pa), b(pb) {}

    int width() const { return b.x - a.x; }
    int height() const { return b.y - a.y; }
    bool empty() const { return a.x >= b.x || a.y >= b.y; }
    bool contains(Point p) const { return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y; }

    Rect& move(int dx, int dy) {
        a.x += dx, a.y += dy, b.x += dx, b.y += dy;
        return *this;
    }
    // Grows (or shrinks, with negative amounts) by dx columns on each side and
    // dy rows at the top and at the bottom.
    Rect& grow(int dx, int dy) {
        a.x -= dx, a.y -= dy, b.x += dx, b.y += dy;
        return *this;
    }
    Rect& intersect(const Rect& r) {
        a.x = std::max(a.x, r.a.x), a.y = std::max(a.y, r.a.y);
        b.x = std::min(b.x, r.b.x), b.y = std::min(b.y, r.b.y);
        return *this;
    }
    Rect& unite(const Rect& r) {
        a.x = std::min(a.x, r.a.x), a.y = std::min(a.y, r.a.y);
        b.x = std::max(b.x, r.b.x), b.y = std::max(b.y, r.b.y);
        return *this;
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace ui
