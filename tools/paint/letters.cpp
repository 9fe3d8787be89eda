// The letter picture: a large "V" and "D" of thick, grainy rope on black.
// Its indices are brightness values for the light-ray scene: 0 is the dark
// ground, and the rope uses a scale of 97 steps up to 169 for the brightest
// strands. The palette shows them as light brown.
#include <cmath>
#include <vector>

#include "noise.hpp"
#include "picture.hpp"
#include "shapes.hpp"

namespace qelth::paint {

namespace {

constexpr int Steps = 97;       // brightness steps above the ground
constexpr int Brightest = 169;  // index of the top step
constexpr double Rope = 15.0;   // half the rope's thickness, pixels
constexpr double Pi = 3.14159265358979323846;

// One piece of a letter's rope. The strokes of a letter follow one path, each
// drawn in the path's direction so that "across" is positive on the same
// side throughout; `start` is the path length at the stroke's first point,
// so the twist runs on without a jump from piece to piece. An end that joins
// the next piece is open: the piece stops there, but the rope has no edge.
struct RopePiece {
    Stroke stroke;
    double start;
    bool openStart = false;
    bool openEnd = false;
};

// The two letters in pixels, y growing upwards from the bottom row.
std::vector<RopePiece> RopeLetters() {
    std::vector<RopePiece> pieces;
    // V: down the left bar to the point, up the right bar; both are drawn
    // longer than needed and cut by the letter's box.
    const Box vBox{12, 11, 152, 189};
    const Vec point{82, 11 - 0.08 * 178};
    const Vec leftTop{12 + Rope - 0.25 * 54, 189 + 0.25 * 178};
    const Vec rightTop{152 - Rope + 0.25 * 54, 189 + 0.25 * 178};
    const double barLength = Length({point.x - leftTop.x, point.y - leftTop.y});
    pieces.push_back({Bar(leftTop, point, Rope, vBox), 0});
    pieces.push_back({Bar(point, rightTop, Rope, vBox), barLength});

    // D: the bottom bar, the bowl, the top bar back, and down the stem.
    const double top = 189 - Rope;
    const double bottom = 11 + Rope;
    const double centre = (top + bottom) / 2;
    const double radius = (top - bottom) / 2;
    const double bowlX = 308 - Rope - radius;
    const double stemX = 170 + Rope;
    double at = 0;
    pieces.push_back({Bar({170, bottom}, {bowlX, bottom}, Rope), at, false, true});
    at += bowlX - 170;
    pieces.push_back({Arc({bowlX, centre}, radius, Rope, {bowlX, -1e9, 1e9, 1e9}), at, true, true});
    at += Pi * radius;
    pieces.push_back({Bar({bowlX, top}, {170, top}, Rope), at, true, false});
    at += bowlX - stemX;
    pieces.push_back({Bar({stemX, 189}, {stemX, 11}, Rope), at - Rope});
    return pieces;
}

// Where a pixel lies on the nearest piece of rope, in path terms.
struct RopePoint {
    double distance = 1e9;
    double along = 0;
    double across = 0;
};

RopePoint Locate(const std::vector<RopePiece>& pieces, Vec p) {
    RopePoint best;
    for (const RopePiece& piece : pieces) {
        const Stroke& stroke = piece.stroke;
        const StrokeSample s = Sample(stroke, p);
        // Distance to the rope's sides, and to its ends where it has ends.
        double distance = std::fabs(s.across) - stroke.half;
        double along = s.along;
        double across = s.across;
        if (stroke.kind == Stroke::Kind::Arc) {
            // The bowl runs counter-clockwise from the bottom, so the inside
            // is on its left; it exists only within its box.
            if (stroke.keep.Distance(p) > 0) continue;
            along = s.along + Pi / 2 * stroke.b.x;
            across = -s.across;
        } else {
            const double length = Length({stroke.b.x - stroke.a.x, stroke.b.y - stroke.a.y});
            if ((piece.openStart && along < 0) || (piece.openEnd && along > length)) continue;
            if (!piece.openStart) distance = std::max(distance, -along);
            if (!piece.openEnd) distance = std::max(distance, along - length);
            distance = std::max(distance, stroke.keep.Distance(p));
        }
        if (distance >= best.distance) continue;
        best.distance = distance;
        best.along = piece.start + along;
        best.across = across;
    }
    return best;
}

}  // namespace

Picture PaintLetters() {
    const std::vector<RopePiece> pieces = RopeLetters();
    Picture picture;
    for (int i = 0; i < 256; ++i) {
        const double t = i > Brightest ? 1.0 : static_cast<double>(i) / Brightest;
        picture.palette[static_cast<std::size_t>(i)] =
            DacRgb(0.88 * t + 0.06 * t * t, 0.66 * t + 0.04 * t * t, 0.42 * t + 0.02 * t * t);
    }

    for (int sy = 0; sy < Height; ++sy) {
        for (int sx = 0; sx < Width; ++sx) {
            const RopePoint r = Locate(pieces, {sx + 0.5, 199.5 - sy});
            const double grain = Hash01(sx, sy, 21);
            // A ragged outline: loose fibres stand out of the rope.
            if (r.distance > (grain - 0.35) * 2.5) continue;

            // Three-ply twist: the strands cross the rope at a slant, each
            // a round bulge lit more on one flank.
            const double phase = (r.along + r.across * 1.15) / 7.5;
            const double u = phase - std::floor(phase);
            const double bulge = std::sqrt(Clamp01(1 - (2 * u - 1) * (2 * u - 1)));
            const double strand = bulge * (0.78 + 0.34 * (1 - u));
            const double side = Clamp01(std::fabs(r.across) / Rope);
            const double round = std::sqrt(Clamp01(1 - side * side));
            // Fibres run along the strands; light falls from the upper left.
            const double fibre =
                Fractal((1.15 * r.along - r.across) * 0.22, phase * 5.0, 3, 0.5, 22);
            const double lit = 0.85 + 0.3 * Clamp01(0.5 - r.across / Rope * 0.5);
            double b = round * (0.06 + 0.94 * strand) * (0.62 + 0.55 * fibre) *
                       (0.78 + 0.36 * grain) * lit;
            b = Clamp01(b * 1.05);
            const int step = static_cast<int>(std::floor(b * Steps + 0.5));
            picture.At(sx, sy) =
                static_cast<std::uint8_t>((step * Brightest * 2 + Steps) / (2 * Steps));
        }
    }
    return picture;
}

PcxHeaderStyle LettersHeaderStyle() {
    PcxHeaderStyle style;
    style.paletteType = 1;
    style.screenWidth = 320;
    style.screenHeight = 200;
    return style;
}

}  // namespace qelth::paint
