// The light-ray picture scene. Phase 1 (two order positions): the letter
// picture lies unseen in AuxScreen as a light map, and a light source on a
// looping path casts 128 rays over it, so the letters throw streaks; the
// violet palette fades in from white. Phase 2 (four order positions): a
// tumbling cloud of 20 points is marked in AuxScreen and the rays from the
// screen centre turn every mark into a streak, straight for two positions,
// then wobbling; the cyan palette fades in from grey and drops to dark blue
// whenever a new pattern begins.
#include "scenes/light_ray_picture.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/pictures.hpp"
#include "core/extended.hpp"
#include "core/frame_clock.hpp"
#include "core/keyboard.hpp"
#include "core/random.hpp"
#include "core/real48.hpp"
#include "core/round.hpp"
#include "core/shared_tables.hpp"
#include "gfx/filters.hpp"
#include "gfx/pcx.hpp"
#include "gfx/vga.hpp"
#include "music/play_info.hpp"
#include "scenes/scenes.hpp"

namespace qelth::scenes {
namespace {

const core::Extended RampDivisor = 4.047619047L;
constexpr std::uint16_t StartRow = 30;
constexpr int Phase1Positions = 2;
constexpr int Phase2Positions = 4;
constexpr int StraightPositions = 2;
constexpr std::int32_t Phase1FadeFrames = 63;
constexpr std::uint8_t White = 63;
constexpr std::uint8_t Grey = 40;
constexpr int WobbleAmplitude = 30;
constexpr std::uint8_t WobbleStep = 5;
constexpr int CentreX = 160;
constexpr int CentreY = 100;

// Real variables are stored in the 48-bit format.
double Real(core::Extended value) {
    return core::RoundToReal48(value);
}

std::uint8_t Byte(std::int32_t value) {
    return static_cast<std::uint8_t>(value);
}

std::uint16_t PositionsAfter(std::uint16_t start, int positions) {
    return static_cast<std::uint16_t>(start + positions);
}

std::uint8_t AngleFromFrameCount(unsigned divisor) {
    return static_cast<std::uint8_t>(core::FrameCount.load(std::memory_order_relaxed) / divisor);
}

bool EscDown() {
    return core::KeyDown[1].load(std::memory_order_relaxed) != 0;
}

void SetWholePalette(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    for (int i = 0; i < 256; ++i) {
        core::PalR[i] = red;
        core::PalG[i] = green;
        core::PalB[i] = blue;
        gfx::SetDacColor(Byte(i), red, green, blue);
    }
}

// Moves a component one unit towards its target.
inline void StepTowards(std::uint8_t& value, std::uint8_t target) {
    if (value > target) --value;
    if (value < target) ++value;
}

int Min63(int value) {
    return value < 63 ? value : 63;
}
int Above(int i, int from) {
    return i > from ? i - from : 0;
}

// The frame offsets of a ray's steps inside the window (x 1..319, y
// 1..198) into `at`, in step order, and how many there are. A ray ends at
// its first step off the window, except that a picture ray skips the steps
// before it first enters. (A picture ray moves monotonically in x and y, so
// once it has left the window it never comes back.) `at` has room for
// RaySteps entries.
int WindowSteps(const std::int16_t* rayX, const std::int16_t* rayY, const std::int16_t* dx,
                const std::int16_t* dy, int cx, int cy, bool picture, std::uint16_t* at) {
    auto point = [&](int s, int& offset) {
        const int x = cx + rayX[s] + dx[s];
        const int y = cy + rayY[s] + dy[s];
        offset = y * core::ScreenWidth + x;  // RowOfs[y] + x
        return x >= 1 && x <= 319 && y >= 1 && y <= 198;
    };
    int s = 0;
    int offset = 0;
    for (; s < RaySteps && !point(s, offset); ++s) {
        if (!picture) return 0;
    }
    int n = 0;
#if defined(__SSE2__)
    // Eight steps at a time: their offsets are stored, and counted up to the
    // first one off the window.
    const __m128i centreX = _mm_set1_epi16(static_cast<short>(cx));
    const __m128i centreY = _mm_set1_epi16(static_cast<short>(cy));
    const __m128i zero = _mm_setzero_si128();
    for (; s + 8 <= RaySteps; s += 8) {
        auto load = [s](const std::int16_t* values) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + s));
        };
        const __m128i x = _mm_add_epi16(centreX, _mm_add_epi16(load(rayX), load(dx)));
        const __m128i y = _mm_add_epi16(centreY, _mm_add_epi16(load(rayY), load(dy)));
        const __m128i inside = _mm_and_si128(
            _mm_and_si128(_mm_cmpgt_epi16(x, zero), _mm_cmplt_epi16(x, _mm_set1_epi16(320))),
            _mm_and_si128(_mm_cmpgt_epi16(y, zero), _mm_cmplt_epi16(y, _mm_set1_epi16(199))));
        const __m128i offsets =
            _mm_add_epi16(_mm_mullo_epi16(y, _mm_set1_epi16(core::ScreenWidth)), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + n), offsets);  // n <= s
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(inside));
        if (mask != 0xFFFF) return n + std::countr_zero(~mask) / 2;
        n += 8;
    }
#endif
    for (; s < RaySteps && point(s, offset); ++s) at[n++] = static_cast<std::uint16_t>(offset);
    return n;
}

}  // namespace

void FadeTowards(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) {
    for (int i = 0; i < 256; ++i) {
        StepTowards(core::PalR[i], red[i]);
        StepTowards(core::PalG[i], green[i]);
        StepTowards(core::PalB[i], blue[i]);
        gfx::SetDacColor(Byte(i), core::PalR[i], core::PalG[i], core::PalB[i]);
    }
}

LightSource PlaceLight(std::uint8_t angle) {
    // Two inner indices, each 0..255, pick the point on the loop.
    const int k1 = std::abs(core::Round(core::Extended(255) * core::SinTab[angle]));
    const int k2 = std::abs(core::Round(core::Extended(255) * core::CosTab[angle]));
    return {CentreX + core::Round(core::Extended(75) * core::CosTab[k1]),
            CentreY + core::Round(core::Extended(55) * core::SinTab[k2])};
}

void ComputeLightRayFadeTargets() {
    for (int i = 0; i < 256; ++i) {
        const core::Extended v = i;
        core::FadeR[i] = Byte(Min63(Above(i, 101)));
        core::FadeG[i] = Byte(core::Round(v / 16.0L) + Above(i, 236));
        core::FadeB[i] = Byte(core::Round(v / RampDivisor));
        core::Fade2R[i] = Byte(Min63(core::Round(v / 15.0L) + Above(i, 201)));
        core::Fade2G[i] = Byte(core::Round(v / RampDivisor));
        core::Fade2B[i] = Byte(Min63(core::Round(v / 7.0L) + Above(i, 101)));
    }
}

void LightRayPass(const RayTables& rays, RayVariant variant, int cx, int cy,
                  std::uint8_t lightAngle) {
    const std::uint8_t* light = core::AuxScreen;
    std::uint8_t* out = core::WorkScreen;

    // The wobble depends only on the step, so every ray bends the same way.
    std::array<std::int16_t, RaySteps> dx{};
    std::array<std::int16_t, RaySteps> dy{};
    if (variant == RayVariant::Wobbling) {
        const core::Extended sinLight = core::SinTab[lightAngle];
        const core::Extended cosLight = core::CosTab[lightAngle];
        for (int s = 0; s < RaySteps; ++s) {
            dx[s] = static_cast<std::int16_t>(core::Round(
                WobbleAmplitude * sinLight * static_cast<core::Extended>(core::CosTab[s])));
            dy[s] = static_cast<std::int16_t>(core::Round(
                WobbleAmplitude * cosLight * static_cast<core::Extended>(core::SinTab[s])));
        }
    }
    const bool picture = variant == RayVariant::LightPicture;
    const bool wobbling = variant == RayVariant::Wobbling;
    const int start = picture ? light[core::RowOfs[cy] + cx] : 0;
    const int decay = picture ? 1 : 2;

#if defined(__SSE2__)
    // Where a ray's steps fall does not depend on its brightness, so the
    // frame offsets of eight rays are found first and their brightness then
    // followed side by side, one 16-bit lane a ray. The rays read only
    // AuxScreen, never the frame they write, and their values are written in
    // ray order, so later rays still overwrite earlier ones.
    constexpr int Group = 8;
    static_assert(RayCount % Group == 0);
    std::uint16_t at[Group][RaySteps];
    alignas(16) std::int16_t value[RaySteps][Group];
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(255);
    const __m128i loss = _mm_set1_epi16(static_cast<short>(decay));
    for (int first = 1; first <= RayCount; first += Group) {
        int count[Group];
        int most = 0;
        for (int g = 0; g < Group; ++g) {
            count[g] = WindowSteps(rays.RayX(first + g).data(), rays.RayY(first + g).data(),
                                   dx.data(), dy.data(), cx, cy, picture, at[g]);
            most = std::max(most, count[g]);
        }
        // Past a ray's end its lane reads the first light byte; the lane's
        // values there are never written.
        for (int g = 0; g < Group; ++g) std::fill(at[g] + count[g], at[g] + most, std::uint16_t{0});
        // One step of every lane: the light where it is as bright as the
        // ray or brighter, else the ray less the decay; kept in 0..255.
        __m128i b = _mm_set1_epi16(static_cast<short>(start));
        unsigned live = (1u << Group) - 1;  // wobbling rays not yet spent
        for (int k = 0; k < most; ++k) {
            __m128i p = _mm_cvtsi32_si128(light[at[0][k]]);
            p = _mm_insert_epi16(p, light[at[1][k]], 1);
            p = _mm_insert_epi16(p, light[at[2][k]], 2);
            p = _mm_insert_epi16(p, light[at[3][k]], 3);
            p = _mm_insert_epi16(p, light[at[4][k]], 4);
            p = _mm_insert_epi16(p, light[at[5][k]], 5);
            p = _mm_insert_epi16(p, light[at[6][k]], 6);
            p = _mm_insert_epi16(p, light[at[7][k]], 7);
            const __m128i brighter = _mm_cmpgt_epi16(p, _mm_sub_epi16(b, _mm_set1_epi16(1)));
            const __m128i next = _mm_or_si128(_mm_and_si128(brighter, p),
                                              _mm_andnot_si128(brighter, _mm_sub_epi16(b, loss)));
            b = _mm_min_epi16(_mm_max_epi16(next, zero), top);
            _mm_store_si128(reinterpret_cast<__m128i*>(value[k]), b);
            if (wobbling) {
                // A wobbling ray whose brightness runs out ends there, after
                // writing 0.
                const __m128i ranOut = _mm_cmplt_epi16(next, zero);
                const unsigned spent =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ranOut, ranOut))) &
                    live;
                if (spent != 0) {
                    for (int g = 0; g < Group; ++g) {
                        if ((spent >> g & 1) != 0 && k < count[g]) count[g] = k + 1;
                    }
                    live &= ~spent;
                    if (live == 0) break;  // every ray of the group has ended
                }
            }
        }
        for (int g = 0; g < Group; ++g) {
            for (int k = 0; k < count[g]; ++k) out[at[g][k]] = Byte(value[k][g]);
        }
    }
#else
    // Where a ray's steps fall does not depend on its brightness, so the
    // frame offsets of four rays are found first and their brightness then
    // followed side by side, four independent chains. The rays read only
    // AuxScreen, never the frame they write, and their values are written in
    // ray order, so later rays still overwrite earlier ones.
    constexpr int Group = 4;
    static_assert(RayCount % Group == 0);
    std::uint16_t at[Group][RaySteps];
    std::uint8_t value[Group][RaySteps];
    for (int first = 1; first <= RayCount; first += Group) {
        int count[Group];
        for (int g = 0; g < Group; ++g) {
            count[g] = WindowSteps(rays.RayX(first + g).data(), rays.RayY(first + g).data(),
                                   dx.data(), dy.data(), cx, cy, picture, at[g]);
        }
        int brightness[Group];
        bool spent[Group];
        int common = RaySteps;
        for (int g = 0; g < Group; ++g) {
            brightness[g] = start;
            spent[g] = false;
            common = std::min(common, count[g]);
        }
        // One step of ray g; a wobbling ray whose brightness runs out ends
        // there, after writing 0.
        auto step = [&](int g, int k) {
            const int p = light[at[g][k]];
            int b = brightness[g];
            if (p >= b) {
                b = p;
            } else {
                b -= decay;
            }
            if (b > 255) b = 255;
            if (b < 0) {
                b = 0;
                if (wobbling) {
                    spent[g] = true;
                    count[g] = k + 1;
                }
            }
            brightness[g] = b;
            value[g][k] = Byte(b);
        };
        for (int k = 0; k < common; ++k) {
            for (int g = 0; g < Group; ++g) {
                if (!spent[g]) step(g, k);
            }
        }
        for (int g = 0; g < Group; ++g) {
            for (int k = common; k < count[g] && !spent[g]; ++k) step(g, k);
            for (int k = 0; k < count[g]; ++k) out[at[g][k]] = value[g][k];
        }
    }
#endif
}

Cloud MakeCloud() {
    Cloud cloud{};
    for (CloudPoint& point : cloud) {
        do {
            point.x = static_cast<std::int16_t>(core::Random(6) - 3);
            point.y = static_cast<std::int16_t>(core::Random(6) - 3);
            point.z = static_cast<std::int16_t>(core::Random(6) - 3);
        } while (point.x == 0 && point.y == 0 && point.z == 0);
    }
    return cloud;
}

CloudMark ProjectCloudPoint(const CloudPoint& point, const CloudAngles& angles) {
    const core::Extended sa = core::SinTab[angles.alpha], ca = core::CosTab[angles.alpha];
    const core::Extended sb = core::SinTab[angles.beta], cb = core::CosTab[angles.beta];
    const core::Extended sg = core::SinTab[angles.gamma], cg = core::CosTab[angles.gamma];
    const core::Extended X = point.x, Y = point.y, Z = point.z;
    const core::Extended U = Real(X * sa + Y * ca);
    const core::Extended V = Real(X * ca - Y * sa);
    const core::Extended XT = Real(U * sb + Z * cb);
    const core::Extended W = Real(U * cb - Z * sb);
    const core::Extended YT = Real(V * sg + W * cg);
    const core::Extended ZT = Real(V * cg + sb - V - (W * sg - sb * ca));
    const core::Extended depth = 5.0L * ZT + 200.0L;
    return {static_cast<std::int16_t>(core::Round(2000.0L * XT / depth) + CentreX),
            static_cast<std::int16_t>(core::Round(2000.0L * YT / depth) + CentreY)};
}

void MarkCloud(const Cloud& cloud, const CloudAngles& angles, CloudMarks& marks) {
    for (int k = 0; k < CloudPoints; ++k) {
        CloudMark& mark = marks.at[k];
        if (marks.placed) core::AuxScreen[core::RowOfs[mark.y] + mark.x] = 0;
        mark = ProjectCloudPoint(cloud[k], angles);
        core::AuxScreen[core::RowOfs[mark.y] + mark.x] = 255;
    }
    marks.placed = true;
}

void LightRayPictureScene() {
    using music::PlayInfo;
    using music::SceneStart;

    core::ClearScreen(core::WorkScreen);
    gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
    const RayTables rays;
    SetWholePalette(White, White, White);
    ComputeLightRayFadeTargets();
    gfx::DecodePcx(0, 0, assets::LetterPicture, core::AuxScreen, 0);
    std::int32_t fadeFrames = 0;
    std::uint8_t lightAngle = 0;

    music::UpdatePlayInfo();
    while (PlayInfo.Row > StartRow) music::UpdatePlayInfo();
    SceneStart = PlayInfo.Position;
    core::FrameCount.store(0, std::memory_order_relaxed);
    SetWholePalette(White, White, White);

    // Phase 1: the letters throw streaks away from the moving light.
    while (PlayInfo.Position < PositionsAfter(SceneStart, Phase1Positions) && !EscDown()) {
        music::UpdatePlayInfo();
        const LightSource light = PlaceLight(lightAngle);
        LightRayPass(rays, RayVariant::LightPicture, light.x, light.y, lightAngle);
        lightAngle = AngleFromFrameCount(4);
        gfx::BlurFade(core::WorkScreen);
        gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        ++fadeFrames;
        if (fadeFrames < Phase1FadeFrames) FadeTowards(core::FadeR, core::FadeG, core::FadeB);
    }

    // The change to the cloud runs even after ESC.
    fadeFrames = 0;
    SetWholePalette(Grey, Grey, Grey);
    core::ClearScreen(core::AuxScreen);
    core::ClearScreen(core::WorkScreen);
    core::Randomize();
    const Cloud cloud = MakeCloud();
    CloudMarks marks;
    music::UpdatePlayInfo();
    SceneStart = PlayInfo.Position;
    core::FrameCount.store(0, std::memory_order_relaxed);

    // Phase 2: the cloud's marks throw streaks away from the centre.
    while (PlayInfo.Position < PositionsAfter(SceneStart, Phase2Positions) && !EscDown()) {
        const std::uint16_t previousRow = PlayInfo.Row;
        music::UpdatePlayInfo();
        if (PlayInfo.Row < previousRow) {
            for (int i = 0; i < 256; ++i) {
                core::PalR[i] = 15;
                core::PalG[i] = 15;
                core::PalB[i] = 30;
            }
        }
        CloudAngles angles;
        angles.alpha = AngleFromFrameCount(4);
        angles.beta = AngleFromFrameCount(8);
        angles.gamma = AngleFromFrameCount(4);
        MarkCloud(cloud, angles, marks);
        if (PlayInfo.Position < PositionsAfter(SceneStart, StraightPositions)) {
            LightRayPass(rays, RayVariant::Straight, CentreX, CentreY, lightAngle);
        } else {
            LightRayPass(rays, RayVariant::Wobbling, CentreX, CentreY, lightAngle);
            lightAngle = static_cast<std::uint8_t>(lightAngle + WobbleStep);
        }
        gfx::BlurFade(core::WorkScreen);
        gfx::CopyScreen(core::WorkScreen, 0, gfx::WholeFrame);
        ++fadeFrames;
        FadeTowards(core::Fade2R, core::Fade2G, core::Fade2B);
    }

    core::ClearScreen(core::WorkScreen);
}

}  // namespace qelth::scenes
