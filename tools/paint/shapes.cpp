/*
 * Evaluates strokes as signed distances and finds the closest stroke of a laid-out text. Bar, Arc
 * and Ring pack their parameters into one Stroke layout, which Sample reads according to the kind
 * before clipping to the keep box. Text::Nearest moves the point into each glyph's own coordinates
 * and keeps the smallest result. Append grows glyphs and origins together, because Nearest indexes
 * both with the same number.
 */
#include "shapes.hpp"

#include <algorithm>
#include <cmath>

namespace qelth::paint {

namespace {
constexpr double Pi = 3.14159265358979323846;
}

double Length(Vec v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

double Atan2(double y, double x) {
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    if (ax == 0 && ay == 0) return 0;
    // Dividing the smaller by the larger keeps the polynomial's argument in 0..1. The reflections
    // below then restore the octant, in this order: for y = 2, x = -1, a is 0.5 and r about 0.464,
    // which becomes 1.107 and then 2.034.
    const double a = std::min(ax, ay) / std::max(ax, ay);
    const double s = a * a;
    double r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
    if (ay > ax) r = Pi / 2 - r;
    if (x < 0) r = Pi - r;
    if (y < 0) r = -r;
    return r;
}

double Box::Distance(Vec p) const {
    // The largest of four one-sided distances. Off a corner this is less than the true distance: 3
    // to the right and 4 above gives 4, not 5.
    return std::max(std::max(left - p.x, p.x - right), std::max(bottom - p.y, p.y - top));
}

Stroke Bar(Vec from, Vec to, double half, Box keep) {
    return {Stroke::Kind::Bar, from, to, 0, half, keep};
}

Stroke Arc(Vec centre, double radius, double half, Box keep) {
    return {Stroke::Kind::Arc, centre, {radius, 0}, 0, half, keep};
}

Stroke Ring(Vec centre, Vec halfSize, double corner, double half, Box keep) {
    return {Stroke::Kind::Ring, centre, halfSize, corner, half, keep};
}

StrokeSample Sample(const Stroke& stroke, Vec p) {
    StrokeSample s;
    s.half = stroke.half;
    switch (stroke.kind) {
        case Stroke::Kind::Bar: {
            const Vec d{stroke.b.x - stroke.a.x, stroke.b.y - stroke.a.y};
            const double length = Length(d);
            // The two ends of a bar must differ, because its length is the divisor.
            const Vec u{d.x / length, d.y / length};
            const Vec rel{p.x - stroke.a.x, p.y - stroke.a.y};
            s.along = rel.x * u.x + rel.y * u.y;
            // Positive to the left when looking from a to b.
            s.across = rel.x * -u.y + rel.y * u.x;
            // A rectangle around the centre line with square ends.
            const double ex = std::fabs(s.along - length / 2) - length / 2;
            const double ey = std::fabs(s.across) - stroke.half;
            const double outside = Length({std::max(ex, 0.0), std::max(ey, 0.0)});
            // The first term is zero inside the rectangle and the second is zero outside it, so
            // one of them supplies the result.
            s.distance = outside + std::min(std::max(ex, ey), 0.0);
            break;
        }
        case Stroke::Kind::Arc: {
            const Vec rel{p.x - stroke.a.x, p.y - stroke.a.y};
            const double r = Length(rel);
            s.across = r - stroke.b.x;
            // Angle times radius gives arc length. It jumps from +Pi to -Pi radii across the
            // negative x axis.
            s.along = Atan2(rel.y, rel.x) * stroke.b.x;
            s.distance = std::fabs(s.across) - stroke.half;
            break;
        }
        case Stroke::Kind::Ring: {
            // Folding by fabs reduces the four corners to one, measured from the centre of its
            // rounding circle. A ring leaves along at 0.
            const Vec q{std::fabs(p.x - stroke.a.x) - (stroke.b.x - stroke.corner),
                        std::fabs(p.y - stroke.a.y) - (stroke.b.y - stroke.corner)};
            const double box = Length({std::max(q.x, 0.0), std::max(q.y, 0.0)}) +
                               std::min(std::max(q.x, q.y), 0.0) - stroke.corner;
            s.across = box;
            s.distance = std::fabs(box) - stroke.half;
            break;
        }
    }
    // The larger of two distances is the intersection of both shapes.
    s.distance = std::max(s.distance, stroke.keep.Distance(p));
    return s;
}

StrokeSample Text::Nearest(Vec p) const {
    StrokeSample best;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& glyph = glyphs[i];
        const Vec local{p.x - origins[i].x, p.y - origins[i].y};
        // Far from this glyph's cell: it cannot be the nearest inside shape.
        if (local.x < -0.5 || local.x > glyph.width + 0.5 || local.y < -0.5 || local.y > 1.5) {
            continue;
        }
        for (const Stroke& stroke : glyph.strokes) {
            StrokeSample s = Sample(stroke, local);
            // Every glyph stands between its baseline and cap line.
            s.distance = std::max(s.distance, std::max(-local.y, local.y - 1));
            // A tie keeps the earlier stroke. If no glyph is close enough, the default sample with
            // distance 1e9 is returned.
            if (s.distance < best.distance) best = s;
        }
    }
    return best;
}

void Append(Text& text, const Glyph& glyph, Vec origin) {
    text.glyphs.push_back(glyph);
    text.origins.push_back(origin);
}

}  // namespace qelth::paint
