// Deterministic noise for the painters: integer hashing, value noise, fractal
// sums and cellular distances, built from + - * / floor and sqrt only, so the
// pictures come out the same on every IEEE machine.
#pragma once

#include <cstdint>

namespace qelth::paint {

// A well-mixed 32-bit hash of a lattice point and a seed.
std::uint32_t Hash(int x, int y, std::uint32_t seed);
// The hash as a number in [0, 1).
double Hash01(int x, int y, std::uint32_t seed);

// Smoothly interpolated lattice noise in [0, 1].
double ValueNoise(double x, double y, std::uint32_t seed);
// `octaves` layers of value noise, each twice the frequency and `gain` times
// the weight of the one before, normalised to [0, 1].
double Fractal(double x, double y, int octaves, double gain, std::uint32_t seed);

// Distances to the nearest and second-nearest of one jittered point per
// lattice cell: their difference is small along the borders between cells.
struct CellDistances {
    double nearest;
    double second;
};
CellDistances Cells(double x, double y, std::uint32_t seed);

double Clamp01(double v);
double SmoothStep(double edge0, double edge1, double v);
double Mix(double a, double b, double t);

}  // namespace qelth::paint
