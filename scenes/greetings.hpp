// The greetings scene's pieces, open to its tests and benchmark.
// GreetingsScene itself is in scenes/scenes.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qelth::scenes {

// Entry 0 is the heading, 1 the sub-heading, 2..13 the greeted groups.
inline constexpr int GreetingCount = 14;
extern const std::array<std::string_view, GreetingCount> GreetingsTable;

inline constexpr int BlobCount = 20;
inline constexpr int BlobSize = 30;
inline constexpr int BlobPathSteps = 360;

// The blob shape and the 20 spring paths, built once when the scene starts.
struct BlobTables {
    // Intensity of one blob at column x = 1..30, row y = 0..29: 66 - 5 d for
    // d = Round(distance from (15, 15)) up to 13, else 0.
    std::array<std::uint8_t, BlobSize * BlobSize> shape{};
    // Per blob, the screen position of its shape's origin at steps 1..360.
    struct Path {
        std::array<std::uint16_t, BlobPathSteps> x{};
        std::array<std::uint16_t, BlobPathSteps> y{};
    };
    std::array<Path, BlobCount> paths{};

    std::uint8_t Shape(int x, int y) const { return shape[y * BlobSize + x - 1]; }
    std::uint16_t PathX(int blob, int step) const { return paths[blob - 1].x[step - 1]; }
    std::uint16_t PathY(int blob, int step) const { return paths[blob - 1].y[step - 1]; }
};

// Fills the shape and the paths: each blob starts on a circle of radius 40
// about (145, 85) and is pulled back towards it one unit per step on each
// axis, so it swings around the screen centre.
void BuildBlobTables(BlobTables& tables);

// Black through dark blue to light blue: k / 12, k / 8, k / 4.047619047,
// rounded, into PalR/PalG/PalB and the DAC.
void GreetingsPalette();

// The entry shown at position/row in a scene that started at song time
// `sceneStart`: two halves of its first pattern, then quarters. Never past
// the last entry.
std::uint16_t GreetIndex(std::uint16_t sceneStart, std::uint16_t position, std::uint16_t row);

// The path step of all blobs: one step every two retraces, 1..360.
inline std::uint16_t BlobStep(std::uint16_t frameCount) {
    return static_cast<std::uint16_t>((frameCount / 2) % BlobPathSteps + 1);
}

// Adds the 20 blobs at path step `step` into `frame`, blob 1 first: a pixel
// below 189 gains the shape's value, one at 189 or more becomes 255. The
// shape's rim value 1 is never drawn.
void AddBlobs(const BlobTables& tables, std::uint16_t step, std::uint8_t* frame);
// The same, blob by blob and pixel by pixel as written: the reference for
// AddBlobs, which adds a blob's rows sixteen pixels at a time with SSE2.
void AddBlobsPlain(const BlobTables& tables, std::uint16_t step, std::uint8_t* frame);

// One frame: the greeting in gradient letters, the blobs over it, the copy
// into VideoMemory, then WorkScreen cleared for the next frame.
void DrawGreetingsFrame(const BlobTables& tables, std::uint16_t greetIndex, std::uint16_t step);

}  // namespace qelth::scenes
