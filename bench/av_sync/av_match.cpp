// Matches what av_capture saw and heard against the offline show of the same
// seed, for bench/av_sync.sh.
//
//   av_match hash-frames < RGB24_FRAMES > HASHES
//       one line per 320x200 RGB frame read from stdin: its 64-bit FNV-1a
//       hash (as av_capture hashes a picture).
//   av_match CAPTURE_DIR REFERENCE.wav HASHES [ESC_TIMES]
//       the figures: lag of every new picture against its sound, gaps in
//       the sound, pictures matching no offline frame; with ESC_TIMES (one
//       monotonic second a line), the reaction of the sound to each key.
//
// The sound: the captured stream is walked against the offline WAV sample
// for sample. Zeros where the song has sound are a gap; after a gap the
// stream must go on where it stopped (or anywhere later, found by search).
// Each captured frame thus has its song sample. The capture's timestamps
// (frames read plus what the source still holds, against the monotonic
// clock) give, for any moment, the captured frame leaving the mixer then.
//
// The pictures: offline frame i is the picture at retrace i (sample
// RetraceSample(i)); a picture is due at the first retrace of a run of equal
// pictures. Each captured picture that differs from the one before it is
// matched to the due picture with its hash nearest to what was heard when it
// was seen (within a second, no earlier than the last match); its lag is the
// song sample leaving the mixer when it was seen minus its due sample, in ms
// (positive: the picture comes after its sound).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int Rate = 48000;
constexpr std::int64_t RetraceNumerator = 70086;
constexpr std::int64_t RetraceDenominator = 1000;

std::int64_t RetraceSample(std::int64_t n) {
    const std::int64_t scaled = n * Rate * RetraceDenominator;
    return (scaled + RetraceNumerator - 1) / RetraceNumerator;
}

std::uint64_t Fnv(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

int HashFrames() {
    std::vector<std::uint8_t> frame(320 * 200 * 3);
    while (std::fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
        std::printf("%016llx\n", static_cast<unsigned long long>(Fnv(frame.data(), frame.size())));
    }
    return 0;
}

// Stereo frames as one 32-bit word each.
std::vector<std::uint32_t> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> frames(bytes.size() / 4);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
    return frames;
}

std::vector<std::uint32_t> ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t length = std::min<std::size_t>(size, bytes.size() - at - 8);
            std::vector<std::uint32_t> frames(length / 4);
            std::memcpy(frames.data(), bytes.data() + at + 8, frames.size() * 4);
            return frames;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// A stretch of the capture that is the song: capture frame `capture` is
// song frame `song`, for `length` frames.
struct Segment {
    std::int64_t capture = 0;
    std::int64_t song = 0;
    std::int64_t length = 0;
};

struct Gap {
    std::int64_t capture = 0;  // first capture frame of the gap
    std::int64_t song = 0;     // the song frame it stopped at
    std::int64_t length = 0;   // capture frames until the song went on
};

constexpr std::int64_t Confirm = 480;  // frames that must agree for a match
// Sound that is not the song is looked past for this long (frames), the song
// looked for again every ResyncStep frames of it.
constexpr std::int64_t ResyncFrames = 48000 * 3;
constexpr std::int64_t ResyncStep = 240;
// A picture is matched to a due picture at most this far from what was
// heard when it was seen.
constexpr double MatchWindowSeconds = 1.0;

bool Agrees(const std::vector<std::uint32_t>& capture, std::int64_t c,
            const std::vector<std::uint32_t>& song, std::int64_t s, std::int64_t length) {
    if (c < 0 || s < 0) return false;
    const auto n = static_cast<std::int64_t>(std::min<std::size_t>(
        static_cast<std::size_t>(length), std::min(capture.size() - static_cast<std::size_t>(c),
                                                   song.size() - static_cast<std::size_t>(s))));
    if (n < std::min<std::int64_t>(length, 16)) return false;
    return std::equal(capture.begin() + c, capture.begin() + c + n, song.begin() + s);
}

// The song position where capture frame `c` (not silent) belongs: at or
// after `from` and before `to` in the song, the first that agrees.
std::optional<std::int64_t> FindInSong(const std::vector<std::uint32_t>& capture, std::int64_t c,
                                       const std::vector<std::uint32_t>& song, std::int64_t from,
                                       std::int64_t to) {
    const std::uint32_t first = capture[static_cast<std::size_t>(c)];
    const auto end = std::min(song.size(), static_cast<std::size_t>(std::max<std::int64_t>(to, 0)));
    for (auto s = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)); s < end; ++s) {
        if (song[s] == first && Agrees(capture, c, song, static_cast<std::int64_t>(s), Confirm)) {
            return static_cast<std::int64_t>(s);
        }
    }
    return std::nullopt;
}

struct SoundMap {
    std::vector<Segment> segments;
    std::vector<Gap> gaps;
    std::int64_t unmatchedFrames = 0;  // sound that is not the song at all
};

SoundMap MapSound(const std::vector<std::uint32_t>& capture,
                  const std::vector<std::uint32_t>& song) {
    SoundMap map;
    const auto size = static_cast<std::int64_t>(capture.size());
    std::int64_t c = 0;
    // Silence before the show.
    while (c < size && capture[static_cast<std::size_t>(c)] == 0) ++c;
    if (c == size) return map;
    std::optional<std::int64_t> start =
        FindInSong(capture, c, song, 0, static_cast<std::int64_t>(song.size()));
    if (!start) return map;
    // The song may start with silence: back up over zeros the song has too.
    std::int64_t s = *start;
    while (c > 0 && s > 0 && song[static_cast<std::size_t>(s - 1)] == 0) {
        --c;
        --s;
    }
    const auto songSize = static_cast<std::int64_t>(song.size());
    while (c < size) {
        Segment segment{c, s, 0};
        while (c < size && s < songSize &&
               capture[static_cast<std::size_t>(c)] == song[static_cast<std::size_t>(s)]) {
            ++c;
            ++s;
        }
        segment.length = c - segment.capture;
        if (segment.length > 0) map.segments.push_back(segment);
        if (c >= size || s >= songSize) break;
        // Not the song here: zeros (a gap) or other sound.
        const std::int64_t gapStart = c;
        std::int64_t zeros = c;
        while (zeros < size && capture[static_cast<std::size_t>(zeros)] == 0) ++zeros;
        if (zeros == size) break;  // the sound ended (the show is over)
        // The song goes on where it stopped, or later. Sound that is neither
        // (a fade in after a dropout) is looked past for a few seconds: the
        // song is looked for again every few milliseconds of it, where it
        // stopped, as far on as the capture went, or a little later.
        std::optional<std::int64_t> resume;
        std::int64_t at = zeros;
        for (bool first = true; at < size && at - zeros <= ResyncFrames;
             at += ResyncStep, first = false) {
            if (capture[static_cast<std::size_t>(at)] == 0) continue;
            const std::int64_t along = s + (at - zeros);
            if (Agrees(capture, at, song, s, Confirm)) {
                resume = s;
            } else if (!first && Agrees(capture, at, song, along, Confirm)) {
                resume = along;
            } else {
                resume = FindInSong(capture, at, song, s, first ? songSize : s + ResyncFrames * 4);
            }
            if (resume) break;
        }
        if (!resume) {
            map.unmatchedFrames += size - gapStart;
            break;
        }
        if (at > zeros) {
            // Not the song for a while: a gap as long as it did not sound right.
            map.gaps.push_back({gapStart, s, at - gapStart});
        } else if (zeros > gapStart) {
            map.gaps.push_back({gapStart, s, zeros - gapStart});
        } else {
            map.unmatchedFrames += 1;
        }
        c = at;
        s = *resume;
    }
    return map;
}

// Capture frame leaving the mixer at a moment: a line through the capture's
// timestamps (frames read plus frames the source still held).
struct CaptureClock {
    double t0 = 0.0;
    double offset = 0.0;  // frames at t0
    double rate = Rate;
    double residualP5 = 0.0;
    double residualP95 = 0.0;

    double FrameAt(double t) const { return offset + rate * (t - t0); }
};

CaptureClock FitCaptureClock(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::pair<double, double>> points;
    double t = 0.0;
    long long frames = 0;
    unsigned long long latency = 0;
    while (in >> t >> frames >> latency) {
        // The monitor's own latency figure is noise at the stream's start
        // and 0 after it: the frames come as the sink renders them, so a
        // read's moment is when they left the mixer.
        (void)latency;
        points.emplace_back(t, static_cast<double>(frames));
    }
    CaptureClock clock;
    if (points.size() < 10) return clock;
    // Skip the first second (the stream settles), fit a line by least
    // squares, drop points more than 3 ms off it, fit again.
    clock.t0 = points.front().first;
    std::vector<std::pair<double, double>> used;
    for (const auto& p : points) {
        if (p.first - clock.t0 >= 1.0) used.push_back(p);
    }
    if (used.size() < 10) used = points;
    for (int pass = 0; pass < 2; ++pass) {
        double st = 0;
        double sf = 0;
        for (const auto& p : used) {
            st += p.first - clock.t0;
            sf += p.second;
        }
        const double n = static_cast<double>(used.size());
        const double mt = st / n;
        const double mf = sf / n;
        double cov = 0;
        double var = 0;
        for (const auto& p : used) {
            cov += (p.first - clock.t0 - mt) * (p.second - mf);
            var += (p.first - clock.t0 - mt) * (p.first - clock.t0 - mt);
        }
        clock.rate = var > 0 ? cov / var : Rate;
        clock.offset = mf - clock.rate * mt;
        std::vector<std::pair<double, double>> kept;
        for (const auto& p : used) {
            if (std::abs(p.second - clock.FrameAt(p.first)) <= 0.003 * Rate) kept.push_back(p);
        }
        if (kept.size() >= 10) used = kept;
    }
    std::vector<double> residuals;
    for (const auto& p : points)
        residuals.push_back((p.second - clock.FrameAt(p.first)) * 1000.0 / Rate);
    std::sort(residuals.begin(), residuals.end());
    clock.residualP5 = residuals[residuals.size() / 20];
    clock.residualP95 = residuals[residuals.size() * 19 / 20];
    return clock;
}

// The song frame leaving the mixer with capture frame `c`; nothing before
// the song started.
std::optional<double> SongFrameOf(const SoundMap& map, double c) {
    if (map.segments.empty() || c < static_cast<double>(map.segments.front().capture))
        return std::nullopt;
    auto after = std::upper_bound(
        map.segments.begin(), map.segments.end(), c,
        [](double value, const Segment& s) { return value < static_cast<double>(s.capture); });
    const Segment& segment = *(after - 1);
    const double into = c - static_cast<double>(segment.capture);
    // In a gap the song stands where it stopped.
    return static_cast<double>(segment.song) + std::min(into, static_cast<double>(segment.length));
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double at = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

int Match(const std::string& folder, const std::string& wavPath, const std::string& hashPath,
          const std::string& escPath) {
    const std::vector<std::uint32_t> song = ReadWav(wavPath);
    const std::vector<std::uint32_t> capture = ReadRaw(folder + "/sound.raw");
    if (song.empty() || capture.empty()) {
        std::fprintf(stderr, "av_match: no sound to match (%zu song, %zu captured frames)\n",
                     song.size(), capture.size());
        return 1;
    }
    const SoundMap map = MapSound(capture, song);
    const CaptureClock clock = FitCaptureClock(folder + "/sound_times.txt");
    if (map.segments.empty()) {
        std::fprintf(stderr, "av_match: the captured sound is not the song\n");
        return 1;
    }

    // Due pictures: the first retrace of each run of equal pictures.
    struct Due {
        std::uint64_t hash;
        std::int64_t sample;
    };
    std::vector<Due> due;
    {
        std::ifstream in(hashPath);
        std::string line;
        std::int64_t i = 0;
        std::uint64_t last = 0;
        while (std::getline(in, line)) {
            const std::uint64_t hash = std::stoull(line, nullptr, 16);
            if (i == 0 || hash != last) due.push_back({hash, RetraceSample(i)});
            last = hash;
            ++i;
        }
    }

    // Where each look is due, in order.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> dueOf;
    for (std::size_t k = 0; k < due.size(); ++k) dueOf[due[k].hash].push_back(k);

    std::vector<double> lags;
    std::int64_t pictures = 0;
    std::int64_t unmatched = 0;
    std::int64_t beforeSound = 0;
    std::size_t cursor = 0;
    std::vector<double> lagAt;  // song seconds of each lag's picture
    {
        std::ifstream in(folder + "/pictures.txt");
        double t = 0.0;
        std::string hex;
        std::uint64_t previous = 0;
        bool any = false;
        while (in >> t >> hex) {
            const std::uint64_t hash = std::stoull(hex, nullptr, 16);
            if (any && hash == previous) continue;
            any = true;
            previous = hash;
            const std::optional<double> heard = SongFrameOf(map, clock.FrameAt(t));
            std::optional<std::size_t> found;
            if (const auto same = dueOf.find(hash); same != dueOf.end()) {
                if (heard) {
                    // The due picture of this look nearest to what was heard
                    // then, and no earlier than the last one matched: a look
                    // that recurs in the show is not taken for a recurrence
                    // far away.
                    const auto from =
                        std::lower_bound(same->second.begin(), same->second.end(), cursor);
                    double nearest = MatchWindowSeconds * Rate;
                    for (auto k = from; k != same->second.end(); ++k) {
                        const double off = static_cast<double>(due[*k].sample) - *heard;
                        if (off > MatchWindowSeconds * Rate) break;
                        if (std::abs(off) <= nearest) {
                            nearest = std::abs(off);
                            found = *k;
                        }
                    }
                } else {
                    const auto next =
                        std::lower_bound(same->second.begin(), same->second.end(), cursor);
                    if (next != same->second.end()) found = *next;
                }
            }
            if (!found) {
                // Before the sound starts the window shows its own black.
                if (heard) ++unmatched;
                continue;
            }
            cursor = *found;
            if (!heard) {
                ++beforeSound;
                continue;
            }
            ++pictures;
            const double lag = (*heard - static_cast<double>(due[*found].sample)) * 1000.0 / Rate;
            lags.push_back(lag);
            lagAt.push_back(static_cast<double>(due[*found].sample) / Rate);
        }
    }

    std::int64_t gapFrames = 0;
    for (const Gap& gap : map.gaps) gapFrames += gap.length;
    const auto beyond =
        std::count_if(lags.begin(), lags.end(), [](double lag) { return std::abs(lag) > 8.3; });
    double mean = 0.0;
    for (double lag : lags) mean += lag;
    if (!lags.empty()) mean /= static_cast<double>(lags.size());
    std::printf("pictures matched: %lld (unmatched: %lld, before the sound: %lld)\n",
                static_cast<long long>(pictures), static_cast<long long>(unmatched),
                static_cast<long long>(beforeSound));
    std::printf("lag ms: mean %+.1f p5 %+.1f p95 %+.1f min %+.1f max %+.1f beyond8.3 %.1f%%\n",
                mean, Percentile(lags, 0.05), Percentile(lags, 0.95),
                lags.empty() ? 0.0 : *std::min_element(lags.begin(), lags.end()),
                lags.empty() ? 0.0 : *std::max_element(lags.begin(), lags.end()),
                lags.empty()
                    ? 0.0
                    : 100.0 * static_cast<double>(beyond) / static_cast<double>(lags.size()));
    // Where the extremes are: the three latest and earliest pictures.
    std::vector<std::size_t> order(lags.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return lags[a] < lags[b]; });
    std::printf("latest pictures:");
    for (std::size_t k = 0; k < 3 && k < order.size(); ++k) {
        const std::size_t i = order[order.size() - 1 - k];
        std::printf(" %+.1f ms at %.2f s", lags[i], lagAt[i]);
    }
    std::printf("\nearliest pictures:");
    for (std::size_t k = 0; k < 3 && k < order.size(); ++k) {
        std::printf(" %+.1f ms at %.2f s", lags[order[k]], lagAt[order[k]]);
    }
    std::printf("\n");
    std::printf("sound: %.1f s matched, gaps %zu (%lld frames), not the song %lld frames\n",
                static_cast<double>(map.segments.back().capture + map.segments.back().length -
                                    map.segments.front().capture) /
                    Rate,
                map.gaps.size(), static_cast<long long>(gapFrames),
                static_cast<long long>(map.unmatchedFrames));
    for (const Gap& gap : map.gaps) {
        std::printf("  gap at song %.3f s: %lld frames\n", static_cast<double>(gap.song) / Rate,
                    static_cast<long long>(gap.length));
    }
    std::printf("capture clock: rate %.1f/s, residual p5 %+.2f p95 %+.2f ms\n", clock.rate,
                clock.residualP5, clock.residualP95);

    if (!escPath.empty()) {
        // The sound's reaction to a key: from the key to the first captured
        // frame after it that is not the offline continuation.
        std::ifstream in(escPath);
        double key = 0.0;
        while (in >> key) {
            const double keyFrame = clock.FrameAt(key);
            std::optional<double> departs;
            for (const Segment& segment : map.segments) {
                const double end = static_cast<double>(segment.capture + segment.length);
                if (end > keyFrame) {
                    departs = end;
                    break;
                }
            }
            if (departs) {
                std::printf("key at %.3f: the sound departs after %.1f ms\n", key,
                            (*departs - keyFrame) * 1000.0 / clock.rate);
            } else {
                std::printf("key at %.3f: the sound never departs\n", key);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "hash-frames") return HashFrames();
    if (argc == 4 || argc == 5) return Match(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : "");
    std::fprintf(stderr,
                 "usage: av_match hash-frames < FRAMES.rgb > HASHES\n"
                 "       av_match CAPTURE_DIR REFERENCE.wav HASHES [ESC_TIMES]\n");
    return 2;
}
