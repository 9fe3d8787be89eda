// Letter shapes as signed distance fields: strokes (straight bars, circular
// arcs, rounded-box rings) clipped to boxes, combined into glyphs and texts.
// Negative distances are inside. Units are letter heights: a glyph stands on
// y = 0 and reaches y = 1, y grows upwards.
#pragma once

#include <vector>

namespace qelth::paint {

struct Vec {
    double x = 0;
    double y = 0;
};

struct Box {
    double left = -1e9;
    double bottom = -1e9;
    double right = 1e9;
    double top = 1e9;
    // Signed distance to the box's edges (negative inside, box-like).
    double Distance(Vec p) const;
};

struct Stroke {
    enum class Kind { Bar, Arc, Ring };
    Kind kind = Kind::Bar;
    Vec a;              // Bar: start of the centre line; Arc, Ring: centre
    Vec b;              // Bar: end of the centre line; Arc: (radius, 0); Ring: half size
    double corner = 0;  // Ring: corner radius of the centre line
    double half = 0;    // half the stroke width
    Box keep;           // the stroke exists only inside this box
};

Stroke Bar(Vec from, Vec to, double half, Box keep = {});
Stroke Arc(Vec centre, double radius, double half, Box keep = {});
Stroke Ring(Vec centre, Vec halfSize, double corner, double half, Box keep = {});

// Where a point lies relative to one stroke: signed distance to its outline,
// position along the centre line and offset across it (for textures that
// follow the stroke).
struct StrokeSample {
    double distance = 1e9;
    double along = 0;
    double across = 0;
    double half = 0;
};
StrokeSample Sample(const Stroke& stroke, Vec p);

struct Glyph {
    double width = 0;
    std::vector<Stroke> strokes;
};

// A text laid out on one baseline; glyph i's origin at origins[i].
struct Text {
    std::vector<Glyph> glyphs;
    std::vector<Vec> origins;
    // The nearest stroke's sample (smallest distance) over all glyphs.
    StrokeSample Nearest(Vec p) const;
    double Distance(Vec p) const { return Nearest(p).distance; }
};

// Adds a glyph with its origin (left end of its baseline) at `origin`.
void Append(Text& text, const Glyph& glyph, Vec origin);

double Length(Vec v);
double Atan2(double y, double x);  // polynomial, accurate to about 1e-5

}  // namespace qelth::paint
