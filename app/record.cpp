/*
 * Turns the pictures and sound of an offline run into a video, a WAV file or a folder of PNGs.
 * Open prepares the outputs under hidden names, Begin fixes the zero point, OnRetrace and OnAudio
 * feed them, and Finish completes them and moves them to their real names. Video takes one of
 * three ways: one encoder here, copies of the program that encode chunks in parallel, or, in such
 * a copy, the chunks it was ordered to make. All three count with frames_, the number of the next
 * frame. The first failure is kept, stops the machine and is handed out by Finish.
 */
#include "app/record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "media/child_process.hpp"
#include "media/chunk_join.hpp"
#include "media/output_target.hpp"
#include "media/png_image.hpp"
#include "music/module_control.hpp"
#include "music/module_player.hpp"
#include "platform/frame_rgb.hpp"
#include "platform/retrace_clock.hpp"
#include "run/interrupts.hpp"

namespace qelth::app {

namespace {

namespace fs = std::filesystem;

// A steady clock, so setting the system time during an export does not upset the throttles or the
// time left.
double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Clock(double seconds) {
    // Adding 0.5 rounds to the nearest second: 59.6 becomes 60 and prints as 1:00. Negative times
    // print as 0:00.
    const auto whole = static_cast<long>(std::max(0.0, seconds) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string RateDecimal(const Rate& rate) {
    char text[32];
    // Three decimals, then trailing zeros go: 30000/1001 gives "29.970" and so "29.97". For 60 the
    // point stops the stripping, so "60.000" becomes "60" and not "6".
    std::snprintf(text, sizeof text, "%.3f",
                  static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator));
    std::string result = text;
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
    return result;
}

// Used both for the single encoder and for each chunk, so the chunks that are joined later share
// one size and rate.
media::VideoSettings RecordingVideoSettings(const Options& options) {
    media::VideoSettings settings;
    settings.width = options.videoSize.width;
    settings.height = options.videoSize.height;
    settings.rateNumerator = options.recordRate.numerator;
    settings.rateDenominator = options.recordRate.denominator;
    return settings;
}

}  // namespace

std::string FfmpegMissingMessage() {
    return "cannot record a video: ffmpeg is not installed (on Debian: sudo apt-get install "
           "ffmpeg)";
}

// An output under a hidden temporary name beside its target; removed when
// the object goes unless it was moved to its target (`keep`).
struct Exporter::Temporary {
    std::unique_ptr<media::TemporaryOutput> output;
    bool keep = false;

    fs::path Path() const { return output->Path(); }
    const std::string& Name() const { return output->Target().name; }
};

// Puts the user's file names back into an ffmpeg message.
std::string Exporter::InUserTerms(std::string message) const {
    // ffmpeg names the files it was given: the hidden temporaries.
    for (const auto& file : temporaries_) {
        // The full path goes first. Replacing the bare file name first would break up the path and
        // leave its folder in front of the user's name.
        for (const std::string& hidden :
             {file->Path().string(), file->Path().filename().string()}) {
            for (std::size_t at = message.find(hidden); at != std::string::npos;
                 at = message.find(hidden, at)) {
                message.replace(at, hidden.size(), file->Name());
                // The search goes on behind the inserted name, so a name that itself contains the
                // hidden one cannot loop forever.
                at += file->Name().size();
            }
        }
    }
    return message;
}

std::string Exporter::StoppedTaking(media::VideoEncoder& encoder) {
    return encoder.StoppedTaking();
}

std::string Exporter::VideoFailure(const std::string& what) const {
    // A copy encoding chunks says what happened; the recording that started
    // it says it of the file the user named.
    if (options_.recordChunks) return what;
    const std::string detail = InUserTerms(what);
    std::string cause;
    // ffmpeg reports a full disk or an exceeded quota only as text, so the system's own wording is
    // looked for and, when found, put in front of the details.
    if (detail.find(std::strerror(ENOSPC)) != std::string::npos) {
        cause = media::DescribeError(ENOSPC) + " (" + detail + ")";
    } else if (detail.find(std::strerror(EDQUOT)) != std::string::npos) {
        cause = media::DescribeError(EDQUOT) + " (" + detail + ")";
    } else {
        cause = detail;
    }
    return "cannot write " + options_.record + ": " + cause;
}

Exporter::Exporter(const Options& options, platform::OfflineMachine& machine)
    : options_(options), machine_(machine) {}

// This body runs before the members are destroyed, so the encoder and the WAV writer let go of
// their files before the temporaries are removed.
Exporter::~Exporter() {
    if (encoder_) encoder_->Abort();
    wav_.reset();
}

// Anything that fails here returns null with `error` set, and the half-built exporter cleans up
// what it had created.
std::unique_ptr<Exporter> Exporter::Open(const Options& options, platform::OfflineMachine& machine,
                                         std::string& error, const std::string& chunkProgram) {
    std::unique_ptr<Exporter> exporter(new Exporter(options, machine));
    Exporter& e = *exporter;
    // The returned pointer stays good while temporaries_ grows, since the vector holds owning
    // pointers and not the objects themselves.
    auto temporary = [&](const std::string& target, media::OutputKind kind, std::string_view suffix,
                         bool keep, const std::string& shownName = {}) -> Temporary* {
        const std::optional<media::OutputTarget> resolved =
            media::ResolveOutput(target, kind, error, shownName);
        if (!resolved) return nullptr;
        auto file = std::make_unique<Temporary>();
        file->output = media::TemporaryOutput::Create(*resolved, suffix, error);
        if (!file->output) return nullptr;
        file->keep = keep;
        e.temporaries_.push_back(std::move(file));
        return e.temporaries_.back().get();
    };
    using media::OutputKind;

    const int jobs = options.recordJobs > 0
                         ? options.recordJobs
                         : DefaultChunkJobs(AvailableCores(), AvailableMemory(),
                                            options.videoSize.width, options.videoSize.height);
    // A shot ends the show where it was taken, which the copies would not do.
    const bool chunked = !options.record.empty() && !chunkProgram.empty() && options.seed &&
                         options.shots.empty() && jobs > 1;
    // ffmpeg is looked up before a temporary is created, so a missing program leaves nothing to
    // clean up.
    if (!options.record.empty() || options.recordChunks) {
        const std::optional<std::string> ffmpeg = media::FindInPath("ffmpeg");
        if (!ffmpeg) {
            error = FfmpegMissingMessage();
            return nullptr;
        }
        e.ffmpeg_ = *ffmpeg;
    }
    if (options.recordChunks) {
        if (access(options.recordChunks->folder.c_str(), W_OK) != 0) {
            error = media::WriteFailure(options.recordChunks->folder, errno);
            return nullptr;
        }
        // The chunk numbers this copy is to encode arrive on its standard input.
        e.orders_.emplace(STDIN_FILENO);
    }
    if (!options.record.empty()) {
        if (!(e.finalVideo_ = temporary(options.record, OutputKind::File, ".part.mp4", true)))
            return nullptr;
        // With one encoder the silent picture goes to its own file, which Finish joins with the
        // sound into the final video. A chunked recording has no such track.
        if (!chunked &&
            !(e.videoTrack_ = temporary(options.record, OutputKind::File, ".video.mp4", false)))
            return nullptr;
    }
    // One sound file serves both options: with --record and --record-wav together, the video takes
    // its sound from the WAV being kept. With --record alone it is a working file that is thrown
    // away.
    if (!options.recordWav.empty()) {
        if (!(e.sound_ = temporary(options.recordWav, OutputKind::File, ".part.wav", true)))
            return nullptr;
    } else if (!options.record.empty()) {
        if (!(e.sound_ = temporary(options.record, OutputKind::File, ".sound.wav", false)))
            return nullptr;
    }
    if (!options.framesDir.empty()) {
        // The frames go into a hidden folder beside DIR, which becomes DIR
        // when the export is complete.
        if (!(e.framesFolder_ = temporary(options.framesDir, OutputKind::Folder, ".part", true,
                                          "frames to " + options.framesDir)))
            return nullptr;
    }
    if (e.sound_ != nullptr) {
        e.wav_ = media::WavWriter::Create(e.sound_->Path().string(), platform::SampleRate, error,
                                          e.sound_->Name());
        if (!e.wav_) return nullptr;
    }
    if (e.videoTrack_ != nullptr) {
        const media::VideoSettings settings = RecordingVideoSettings(options);
        e.encoder_ =
            media::VideoEncoder::Start(e.ffmpeg_, e.videoTrack_->Path().string(), settings, error);
        if (!e.encoder_) {
            error = e.VideoFailure(error);
            return nullptr;
        }
    }
    // The copies start once the run has shown how long the recording is, or
    // that it is long enough for a full chunk for each.
    if (chunked) {
        // A chunkJobs_ above zero marks a chunked recording from here on, even before chunked_
        // exists.
        e.chunkProgram_ = chunkProgram;
        e.chunkJobs_ = jobs;
    }
    e.terminal_ = isatty(STDERR_FILENO) == 1;
    return exporter;
}

// Must be called before frames or sound count: until then OnRetrace and OnAudio drop what they
// get. Rates above the retrace rate put several frames on retrace 0; at 1000 a second these are
// frames 0 to 7.
void Exporter::Begin(platform::PlayPosition start) {
    begun_ = true;
    // Rows are counted through the whole song at 64 to an order position: position 3, row 10 is
    // row 202.
    startRow_ = start.position * 64L + start.row;
    baseRetrace_ = machine_.Retraces();
    baseSample_ = machine_.Now();
    started_ = WallSeconds();
    // Frame 0 (and any other before the next retrace): the picture now.
    while (RetraceOfFrame(frames_) == 0 && !stopped_)
        EmitFrame(machine_.VideoMemory(), machine_.Dac());
}

// Which retrace, counted from Begin, gives frame k its picture. At 60 a second frames 0, 1, 2 and
// 3 fall on retraces 0, 1, 2 and 4, so retrace 3 is left out.
std::int64_t Exporter::RetraceOfFrame(std::int64_t k) const {
    // Frame k is at k / rate seconds; retrace n at n * 1000 / 70086 seconds
    // (both counted from the start of the recording).
    // Nearest n = round(k * 70086 * den / (1000 * num)); ties go to the later.
    // Rates keep both terms below 10^6, so this stays far inside 64 bits.
    const Rate& rate = options_.recordRate;
    const std::int64_t top = k * platform::RetraceRateNumerator * rate.denominator;
    const std::int64_t bottom = platform::RetraceRateDenominator * rate.numerator;
    // Adding half the divisor before dividing rounds to nearest in whole numbers. For frame 3 at
    // 60/1 this is (420516 + 60000) / 120000, which is 4.
    return static_cast<std::int64_t>((2 * top + bottom) / (2 * bottom));
}

void Exporter::Fail(std::string message) {
    // Later failures tend to follow from the first, so the first message stands.
    if (failed_) return;
    failed_ = true;
    failure_ = std::move(message);
    stopped_ = true;
    // Nothing more can be written: the show ends here.
    machine_.RequestStop(platform::StopKind::EndShow);
}

// Ends a copy's run without marking it failed. The first problem text is kept, and stopped_ makes
// the loops that emit frames end.
void Exporter::EndChunks(platform::StopKind kind, std::string problem) {
    stopped_ = true;
    if (ordersProblem_.empty()) ordersProblem_ = std::move(problem);
    machine_.RequestStop(kind);
}

// Hands one picture to each picture output. frames_ moves on only when all have taken it, so it is
// also the number in the PNG's name. While copies encode the video there is no encoder here, and
// the frame is just counted.
void Exporter::EmitFrame(const std::uint8_t* video, const platform::DacTable& dac) {
    if (framesFolder_ != nullptr) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frames_));
        std::string error;
        if (!media::WritePng((framesFolder_->Path() / name).string(), platform::ScreenWidth,
                             platform::ScreenHeight, platform::FrameToRgb(video, dac), error,
                             framesFolder_->Name())) {
            Fail(error);
            return;
        }
    }
    // In a copy encoder_ belongs to EmitChunkFrame, which opens and closes it at chunk borders.
    if (encoder_ && !options_.recordChunks) {
        if (!encoder_->WriteFrame(video, dac)) {
            Fail(VideoFailure(StoppedTaking(*encoder_)));
            return;
        }
    }
    if (options_.recordChunks && !EmitChunkFrame(video, dac)) return;
    ++frames_;
}

// Encodes the frame if its chunk was ordered and passes over it otherwise. With chunks of 250
// frames and orders for 2 and 5, frames 500 to 749 and 1250 to 1499 are encoded. False means the
// run has been stopped.
bool Exporter::EmitChunkFrame(const std::uint8_t* video, const platform::DacTable& dac) {
    const RecordChunks& share = *options_.recordChunks;
    const std::int64_t chunk = frames_ / share.frames;
    if (encoder_ && chunk != encoderChunk_) {
        // The end of a chunk of this copy: ffmpeg finishes it while the show
        // runs on to the next one.
        const bool closed = encoder_->CloseInput();
        // Moved before the result is looked at: the failed encoder is still needed for its
        // message, and an empty encoder_ makes the next chunk open a new one.
        closing_.push_back(std::move(encoder_));
        if (!closed) {
            Fail(StoppedTaking(*closing_.back()));
            return false;
        }
    }
    // Which chunk is this copy's next: it waits for the recording to say
    // when it has none left to do.
    std::deque<std::int64_t>& next = orders_->Chunks();
    // The first pass takes the orders already there without blocking. Later passes wait, because
    // the show must not run past a chunk that may still be ordered.
    for (bool wait = false;; wait = true) {
        if (!orders_->Read(wait)) {
            EndChunks(platform::StopKind::Abandon, orders_->Problem());
            return false;
        }
        while (!next.empty() && next.front() < chunk) next.pop_front();
        if (!next.empty()) break;
        if (orders_->Ended()) {
            // All it was given is done: the show ends here.
            EndChunks(platform::StopKind::EndShow);
            return false;
        }
        // Repeats the state while waiting. A failed write notes an interrupt, which the next check
        // can act on.
        ReportChunkProgress(true);
        if (run::Interrupted()) {
            EndChunks(platform::StopKind::Abandon);
            return false;
        }
    }
    // The order at the front is for a later chunk. True lets frames_ advance, so the show runs on
    // towards it.
    if (next.front() != chunk) return true;
    if (!encoder_) {
        media::VideoSettings settings = RecordingVideoSettings(options_);
        // The copies run side by side, so each encoder's thread count depends on how many jobs
        // there are.
        settings.threads = ThreadsPerChunkJob(share.jobs);
        const std::string file = (fs::path(share.folder) / ChunkName(chunk)).string();
        std::string error;
        encoder_ = media::VideoEncoder::Start(ffmpeg_, file, settings, error);
        if (!encoder_) {
            Fail(error);
            return false;
        }
        encoderChunk_ = chunk;
        pushed_ = 0;
    }
    if (!encoder_->WriteFrame(video, dac)) {
        Fail(StoppedTaking(*encoder_));
        return false;
    }
    // Counts the frames given to the open chunk. It starts at 0 with each encoder, and reaching
    // share.frames forces a report.
    ++pushed_;
    // The recording hands out the next chunk when this one is all given.
    ReportChunkProgress(pushed_ == share.frames);
    return true;
}

void Exporter::ReportChunkProgress(bool force) {
    if (encoderChunk_ < 0) return;
    const double now = WallSeconds();
    // At most one report in 0.05 seconds unless forced; a negative lastReported_ means none has
    // been sent.
    if (!force && lastReported_ >= 0.0 && now - lastReported_ < 0.05) return;
    lastReported_ = now;
    // One line holds the chunk number and the frames given to it so far: "3 125" is chunk 3 with
    // 125 frames.
    const std::string line = std::to_string(encoderChunk_) + " " + std::to_string(pushed_) + "\n";
    // The recording that started this copy reads it; when it has gone, so
    // does this copy.
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        run::NoteInterrupt();
}

// Closes the last chunk's input, then waits for each encoder, since those of earlier chunks may
// still be working.
bool Exporter::FinishChunks(std::string& error) {
    if (encoder_) {
        encoder_->CloseInput();
        closing_.push_back(std::move(encoder_));
    }
    for (auto& encoder : closing_) {
        if (!encoder->Finish(error)) return false;  // the recording words it
        if (run::Interrupted()) throw ExportInterrupted{};
    }
    closing_.clear();
    ReportChunkProgress(true);
    return true;
}

// Emits the frames that fall on this retrace: none, one or several, depending on the rate.
void Exporter::OnRetrace(const platform::OfflineMachine::Retrace& retrace) {
    if (stopped_ || !begun_) return;
    const std::int64_t index = retrace.index - baseRetrace_;
    while (RetraceOfFrame(frames_) <= index && !stopped_) EmitFrame(retrace.video, retrace.dac);
    if (options_.recordChunks) {
        ReportChunkProgress(false);
        return;
    }
    // Without a known length, the copies start once the run has passed one full chunk for each
    // job. A recording that ends sooner starts them in FinishChunked.
    if (chunkJobs_ > 0 && !chunked_ && frames_ >= chunkJobs_ * ChunkFrames &&
        !StartChunks(std::nullopt)) {
        return;
    }
    ShowProgress(retrace, false);
}

// `total` is the length in frames, or nothing while the run is still going. The seed can be read
// unchecked because Open sets chunkJobs_ only when there is one.
bool Exporter::StartChunks(std::optional<std::int64_t> total) {
    std::string error;
    chunked_ =
        ChunkedVideo::Start(chunkProgram_, options_, *options_.seed,
                            LayoutChunks(chunkJobs_, total), finalVideo_->output->Target(), error);
    if (!chunked_) {
        Fail(error);
        return false;
    }
    // The copies get their first chunks at once.
    if (!chunked_->Service(frames_, passEnded_)) Fail(VideoFailure(chunked_->Failure()));
    return true;
}

void Exporter::SceneStarting(std::string_view name) {
    scene_ = name;
    // frames_ never goes down, so the list is in frame order, which the label search in
    // ShowChunkedProgress relies on.
    sceneStarts_.emplace_back(frames_, scene_);
}

void Exporter::OnAudio(std::span<const std::int16_t> interleaved) {
    if (stopped_ || !begun_ || !wav_) return;
    if (!wav_->Append(interleaved)) Fail(wav_->Failure());
}

void Exporter::OnConsoleLine(std::string_view /*text*/) {
    // Clear the progress line so the console line starts on a clean one.
    if (terminal_ && lastShown_ >= 0.0) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        // A negative value means no progress line is on screen, so the next one is drawn without
        // delay.
        lastShown_ = -1.0;
    }
}

double Exporter::Fraction(const platform::OfflineMachine::Retrace& retrace) {
    double fraction = 0.0;
    const long row = retrace.position.position * 64L + retrace.position.row;
    // An --until given in seconds has no row to aim at, so progress is measured in samples. The
    // floor of 1.0 avoids a division by zero.
    if (options_.until && !options_.until->at) {
        fraction = static_cast<double>(retrace.sample - baseSample_) /
                   std::max(1.0, static_cast<double>(options_.until->sample - baseSample_));
    } else {
        long end = 0;
        if (options_.until) {
            end = options_.until->at->position * 64L + options_.until->at->row;
        } else if (music::SongModule != nullptr) {
            // Without --until the end is the last order's: from row 0, row 640 of a 40-order song
            // is 640 / 2560, or 0.25.
            end = music::SongModule->Orders() * 64L;
        }
        if (end > startRow_)
            fraction = static_cast<double>(row - startRow_) / static_cast<double>(end - startRow_);
    }
    // The song goes back to order 0 at its end: never let the bar run back.
    bestFraction_ = std::clamp(std::max(bestFraction_, fraction), 0.0, 0.999);
    return bestFraction_;
}

void Exporter::ShowProgress(const platform::OfflineMachine::Retrace& retrace, bool force) {
    const double fraction = Fraction(retrace);
    if (chunkJobs_ > 0) {
        // Kept even before the copies start, because the estimate of the whole length is made from
        // it.
        passFraction_ = fraction;
        if (!chunked_) return;
        ShowChunkedProgress(force);
        return;
    }
    DrawProgress(fraction, scene_, frames_, force);
}

// Does more than draw: this call also services the copies, so it must run even when standard error
// is no terminal.
void Exporter::ShowChunkedProgress(bool force) {
    const double now = WallSeconds();
    if (!force && lastServiced_ >= 0.0 && now - lastServiced_ < 0.1) return;
    lastServiced_ = now;
    if (!chunked_->Service(frames_, passEnded_)) Fail(VideoFailure(chunked_->Failure()));
    // The frames of the whole recording: known once the run itself has
    // ended, estimated from how far it is until then.
    const double total = passEnded_ ? static_cast<double>(frames_)
                                    : static_cast<double>(frames_) / std::max(passFraction_, 0.01);
    const std::int64_t encoded = chunked_->Encoded();
    const double fraction = static_cast<double>(encoded) / std::max(1.0, total);
    bestEncoded_ = std::clamp(std::max(bestEncoded_, fraction), 0.0, 0.999);
    // The scene of the first frame still to encode.
    const std::int64_t pending = chunked_->FirstPending(passEnded_ ? frames_ : INT64_MAX);
    std::string label = scene_;
    // The last scene that starts at or before the pending frame wins.
    for (const auto& [first, name] : sceneStarts_) {
        if (first <= pending) label = name;
    }
    DrawProgress(bestEncoded_, label, encoded, true);
}

void Exporter::DrawProgress(double fraction, const std::string& label, std::int64_t done,
                            bool force) {
    if (!terminal_) return;
    const double now = WallSeconds();
    if (!force && lastShown_ >= 0.0 && now - lastShown_ < 0.1) return;
    lastShown_ = now;
    const double elapsed = std::max(1e-3, now - started_);
    // Since callers cap the fraction at 0.999, at most 29 of the 30 places are filled.
    const int filled = static_cast<int>(fraction * 30);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(30, '.');
    // Assumes the speed so far holds: 30 seconds for a quarter leaves 30 / 0.25 * 0.75 = 90
    // seconds. Up to 0.5% the guess is too rough and "-:--" is shown.
    const double left = fraction > 0.005 ? elapsed / fraction * (1.0 - fraction) : 0.0;
    std::fprintf(stderr, "\r%-10s [%s] %3d%%  %5.0f fps  %s left \x1b[K", label.c_str(),
                 bar.c_str(), static_cast<int>(fraction * 100), static_cast<double>(done) / elapsed,
                 fraction > 0.005 ? Clock(left).c_str() : "-:--");
    std::fflush(stderr);
}

bool Exporter::FinishChunked(std::string& error) {
    // Set first, because from here frames_ is the true total and both the service calls and the
    // progress use it as such.
    passEnded_ = true;
    if (!chunked_ && !StartChunks(frames_)) {
        error = failure_;
        return false;
    }
    const bool encoded = chunked_->Wait(
        frames_,
        [this] {
            if (run::Interrupted()) return false;
            ShowChunkedProgress(false);
            return true;
        },
        error);
    // Looked at before the result, so an interrupted wait ends as an interruption and not as a
    // failed recording.
    if (run::Interrupted()) throw ExportInterrupted{};
    if (!encoded) {
        error = VideoFailure(error);
        return false;
    }
    if (terminal_) std::fputs("\r\x1b[Kqelth: joining the video and adding the sound...\r", stderr);
    const bool joined =
        media::JoinChunksWithAudio(ffmpeg_, chunked_->Folder(), chunked_->Chunks(frames_),
                                   options_.recordRate.numerator, options_.recordRate.denominator,
                                   sound_->Path().string(), finalVideo_->Path().string(), error);
    if (terminal_) std::fputs("\x1b[K", stderr);
    if (run::Interrupted()) throw ExportInterrupted{};
    // Released only now, because the join reads the chunks from its folder.
    chunked_.reset();
    if (!joined) error = VideoFailure(error);
    return joined;
}

// The order matters: the sound file is closed before ffmpeg reads it, the video is completed next,
// and the finished files get their names last. A copy encoding chunks leaves early and does none
// of this.
bool Exporter::Finish(std::string& error) {
    if (failed_) {
        if (terminal_ && lastShown_ >= 0.0) std::fputs("\r\x1b[K", stderr);
        error = failure_;
        return false;
    }
    if (options_.recordChunks) return FinishChunks(error);
    const Rate& rate = options_.recordRate;
    // The sound runs exactly as long as the frames.
    const std::int64_t top = frames_ * rate.denominator * platform::SampleRate;
    // Rounded to the nearest sound frame: 600 frames at 60 a second need exactly 10 * SampleRate.
    const auto soundFrames =
        static_cast<std::int64_t>((2 * top + rate.numerator) / (2 * rate.numerator));
    if (wav_) {
        const bool closed = wav_->Close(soundFrames, error);
        wav_.reset();
        if (!closed) return false;
    }
    if (chunkJobs_ > 0) {
        if (!FinishChunked(error)) return false;
    } else if (terminal_ && lastShown_ >= 0.0) {
        std::fputs("\r\x1b[K", stderr);
    }
    if (encoder_) {
        const bool encoded = encoder_->Finish(error);
        encoder_.reset();
        if (!encoded) {
            error = VideoFailure(error);
            return false;
        }
        if (run::Interrupted()) throw ExportInterrupted{};
        if (terminal_) std::fputs("qelth: adding the sound to the video...\r", stderr);
        const bool muxed =
            media::MuxVideoAndAudio(ffmpeg_, videoTrack_->Path().string(), sound_->Path().string(),
                                    finalVideo_->Path().string(), error);
        if (terminal_) std::fputs("\x1b[K", stderr);
        if (run::Interrupted()) throw ExportInterrupted{};
        if (!muxed) {
            error = VideoFailure(error);
            return false;
        }
    }
    // The last point at which an interrupt leaves the user's files as they were; the loop below
    // starts replacing them.
    if (run::Interrupted()) throw ExportInterrupted{};
    for (const auto& file : temporaries_) {
        // Working files such as the silent track are passed over and vanish with the exporter.
        if (file->keep && !file->output->Commit(error)) return false;
    }
    const double seconds = static_cast<double>(frames_) * static_cast<double>(rate.denominator) /
                           static_cast<double>(rate.numerator);
    const std::string took = Clock(WallSeconds() - started_);
    if (!options_.record.empty()) {
        std::fprintf(stderr, "qelth: recorded %s: %lld frames at %s fps, %dx%d, %s long, in %s\n",
                     options_.record.c_str(), static_cast<long long>(frames_),
                     RateDecimal(rate).c_str(), options_.videoSize.width, options_.videoSize.height,
                     Clock(seconds).c_str(), took.c_str());
    }
    if (!options_.recordWav.empty()) {
        std::fprintf(stderr, "qelth: wrote %s: %s of sound\n", options_.recordWav.c_str(),
                     Clock(seconds).c_str());
    }
    if (!options_.framesDir.empty()) {
        std::fprintf(stderr, "qelth: wrote %lld frames to %s\n", static_cast<long long>(frames_),
                     options_.framesDir.c_str());
    }
    return true;
}

}  // namespace qelth::app
