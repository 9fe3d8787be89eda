/*
 * Turns a playback state into pixels of a transparent overlay. DrawDisplay clears the buffer, then
 * draws either the key list or the show's place, both through a small clipping canvas that
 * overwrites pixels instead of blending them. The strings come from TextOf and KeyListLines, which
 * touch no pixels, and BarColumn maps music time to bar columns for both the progress edge and the
 * scene marks. No state is kept between calls, so each drawing depends only on its arguments and
 * the constant tables.
 */
#include "live/show_display.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "assets/font.hpp"
#include "live/window_keys.hpp"

namespace qelth::live {
namespace {

constexpr int GlyphWidth = 8;
constexpr int GlyphHeight = 16;
constexpr int Margin = 8;  // between the overlay's edge and a box, and inside a box

constexpr std::uint32_t Backing = 0xB0000000u;  // behind text: the picture shows through
constexpr std::uint32_t TextColour = 0xFFFFFFFFu;
constexpr std::uint32_t BarDone = 0xFFE0E0E0u;
constexpr std::uint32_t BarToCome = 0xFF505050u;
constexpr std::uint32_t SceneMark = 0xFFFFB030u;

// The top band holds a line of text; the bottom one a line and the bar.
constexpr int TopText = Margin + 4;
constexpr int BottomText = DisplayHeight - 52;
constexpr int MarkTop = DisplayHeight - 28;
constexpr int MarkBottom = DisplayHeight - 12;
constexpr int BarTop = DisplayHeight - 24;
constexpr int BarBottom = DisplayHeight - 16;
// Each band spans the backing boxes drawn in it: text boxes reach 4 pixels past the glyphs, so the
// top band is rows 8 to 32. At the bottom, the text's box ends at DisplayHeight - 32, just where
// the bar's box begins, so neither paints over the other. Moving a row constant must keep that.
constexpr std::array<Band, 2> Bands = {
    {{Margin, TopText + GlyphHeight + 4}, {BottomText - 4, MarkBottom + 4}}};

// The key list: the names in a column of their own, the help wrapped beside.
constexpr std::size_t ListColumns = DisplayWidth / GlyphWidth - 4;

// Holds only a view of the pixels, so the buffer must outlive it and have DisplayWidth *
// DisplayHeight elements; coordinates are clipped to those dimensions, not to the span's size.
class Canvas {
  public:
    explicit Canvas(std::span<std::uint32_t> argb) : argb_(argb) {}

    // Right and bottom are exclusive, and a rectangle that is empty after clipping draws nothing.
    void Fill(int left, int top, int right, int bottom, std::uint32_t colour) {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, DisplayWidth);
        bottom = std::min(bottom, DisplayHeight);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x)
                argb_[static_cast<std::size_t>(y * DisplayWidth + x)] = colour;
        }
    }

    // `text` with its left edge at `left`, on a backing box of its own
    // unless `backed` (lines of one box would cover each other's descenders).
    void Text(int left, int top, const std::string& text, bool backed = false) {
        if (text.empty()) return;
        const int width = static_cast<int>(text.size()) * GlyphWidth;
        if (!backed) Fill(left - 4, top - 4, left + width + 4, top + GlyphHeight + 4, Backing);
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Unsigned, so bytes above 127 select glyphs 128 to 255 instead of giving a negative
            // index.
            const auto code = static_cast<unsigned char>(text[i]);
            for (int row = 0; row < GlyphHeight; ++row) {
                // A glyph is 16 bytes, one per row, with the leftmost pixel in the top bit: 'A'
                // (65) starts at byte 1040.
                const std::uint8_t bits = assets::Font8x16[code * GlyphHeight + row];
                for (int column = 0; column < GlyphWidth; ++column) {
                    if ((bits & (0x80 >> column)) == 0) continue;
                    const int x = left + static_cast<int>(i) * GlyphWidth + column;
                    const int y = top + row;
                    if (x >= 0 && x < DisplayWidth && y >= 0 && y < DisplayHeight)
                        argb_[static_cast<std::size_t>(y * DisplayWidth + x)] = TextColour;
                }
            }
        }
    }

    // `text` with its right edge at `right`.
    void TextRight(int right, int top, const std::string& text) {
        Text(right - static_cast<int>(text.size()) * GlyphWidth, top, text);
    }

  private:
    std::span<std::uint32_t> argb_;
};

// `text` in lines of at most `width` characters, broken at spaces.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
    // Starting with one empty line means empty text still yields a line. With width 10, "show the
    // key list" gives "show the" and "key list", since adding "key" would need 8 + 1 + 3 = 12. A
    // word longer than the width is left whole on its own line.
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
            lines.emplace_back();
        if (!lines.back().empty()) lines.back() += ' ';
        lines.back() += word;
    }
    return lines;
}

}  // namespace

std::string MinutesAndSeconds(std::int64_t samples) {
    // Negative times count as zero; 83 seconds' worth of samples gives "01:23", and minutes beyond
    // 99 simply take more digits.
    const std::int64_t seconds = std::max<std::int64_t>(samples, 0) / platform::SampleRate;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

DisplayText TextOf(const DisplayState& state) {
    DisplayText text;
    text.scene = state.scene;
    text.position =
        std::to_string(state.position.position) + ":" + std::to_string(state.position.row);
    text.times = MinutesAndSeconds(state.sample) + " / " +
                 (state.showEnd > 0 ? MinutesAndSeconds(state.showEnd) : std::string("--:--"));
    if (state.paused) text.flags = "PAUSED";
    if (state.muted) text.flags += text.flags.empty() ? "MUTED" : "  MUTED";
    return text;
}

std::vector<std::string> KeyListLines() {
    std::size_t nameWidth = 0;
    for (const WindowKey& key : WindowKeys()) nameWidth = std::max(nameWidth, KeyNames(key).size());
    // The subtraction is unsigned, so the longest name must stay within ListColumns - 2 or the
    // width wraps round to a huge value.
    const std::size_t helpWidth = ListColumns - nameWidth - 2;
    std::vector<std::string> lines;
    for (const WindowKey& key : WindowKeys()) {
        const std::vector<std::string> help = Wrapped(std::string(key.help), helpWidth);
        for (std::size_t i = 0; i < help.size(); ++i) {
            std::string line = i == 0 ? KeyNames(key) : std::string();
            // Pads the names to one column plus a two-space gap; continuation lines start from an
            // empty name and so line up under the help.
            line.resize(nameWidth + 2, ' ');
            lines.push_back(line + help[i]);
        }
    }
    return lines;
}

std::span<const Band> DisplayBands() {
    return Bands;
}

int BarColumn(std::int64_t sample, std::int64_t showEnd) {
    if (showEnd <= 0) return BarLeft;
    // Clamping keeps the result between BarLeft and BarRight; multiplying before dividing keeps
    // the fraction, so a quarter of the show lands a quarter of the way along.
    const std::int64_t clamped = std::clamp<std::int64_t>(sample, 0, showEnd);
    return BarLeft + static_cast<int>(clamped * (BarRight - BarLeft) / showEnd);
}

void DrawDisplay(const DisplayState& state, std::span<std::uint32_t> argb) {
    std::fill(argb.begin(), argb.end(), 0u);
    Canvas canvas(argb);
    if (state.keyList) {
        const std::vector<std::string> lines = KeyListLines();
        const int height = static_cast<int>(lines.size()) * GlyphHeight;
        // Centred, but a list too tall starts at row 12 and loses its last lines to the canvas's
        // clipping.
        const int top = std::max((DisplayHeight - height) / 2, Margin + 4);
        canvas.Fill(Margin, top - Margin, DisplayWidth - Margin, top + height + Margin, Backing);
        for (std::size_t i = 0; i < lines.size(); ++i)
            canvas.Text(2 * Margin, top + static_cast<int>(i) * GlyphHeight, lines[i], true);
        return;
    }
    const DisplayText text = TextOf(state);
    canvas.Text(2 * Margin, TopText, text.scene);
    canvas.TextRight(DisplayWidth - 2 * Margin, TopText, text.position);
    canvas.Text(2 * Margin, BottomText, text.times);
    // With no flags the text is empty and Text returns before painting its backing, so no stray
    // box appears.
    canvas.TextRight(DisplayWidth - 2 * Margin, BottomText, text.flags);
    // The bar: the show so far, the rest, and a mark at each scene start.
    canvas.Fill(BarLeft - 4, MarkTop - 4, BarRight + 4, MarkBottom + 4, Backing);
    // While the length is unknown this is BarLeft, so the whole bar is drawn as still to come.
    const int done = BarColumn(state.sample, state.showEnd);
    canvas.Fill(BarLeft, BarTop, done, BarBottom, BarDone);
    canvas.Fill(done, BarTop, BarRight, BarBottom, BarToCome);
    // Without a length, BarColumn would put every mark at the left edge.
    if (state.showEnd > 0) {
        for (const std::int64_t start : state.sceneStarts) {
            // A start at or past the end is marked at BarRight, its two columns falling in the
            // backing's 4-pixel border.
            const int x = BarColumn(start, state.showEnd);
            canvas.Fill(x, MarkTop, x + 2, MarkBottom, SceneMark);
        }
    }
}

}  // namespace qelth::live
