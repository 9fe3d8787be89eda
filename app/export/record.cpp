/*
 * Turns one run of the show into a video, a sound file, numbered PNG pictures or a mix of these.
 * Open creates the hidden outputs and either starts one encoder or prepares the coordinator; Begin
 * fixes the retrace, sample and row that later callbacks count from. During the run OnRetrace
 * emits frames and OnAudio appends sound, while frames_ sets the picture's timing and the sound's
 * final length. Fail keeps a failure and stops the run; Finish reports it, or completes the video
 * and moves the kept outputs into place.
 */
#include "app/export/record.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/export/frame_times.hpp"
#include "app/export/record_chunks.hpp"
#include "media/child_process.hpp"
#include "media/chunk_join.hpp"
#include "media/output_target.hpp"
#include "media/png_image.hpp"
#include "music/module_control.hpp"
#include "music/module_player.hpp"
#include "platform/frame_rgb.hpp"
#include "run/interrupts.hpp"

namespace qelth::app {
namespace {

namespace fs = std::filesystem;

// Three decimals with the trailing zeros cut: 30000/1001 gives "29.970" and then "29.97". The
// point stops the loop, so 30/1 goes from "30.000" to "30." to "30" and keeps the zero of its
// whole part.
std::string RateDecimal(const Rate& rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f",
                  static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator));
    std::string result = text;
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
    return result;
}

}  // namespace

// Shared with the chunk copies, so that their chunks have the size and rate of a video encoded in
// one piece. The thread count is left to the caller, since it depends on how many encoders run
// side by side.
media::VideoSettings RecordingVideoSettings(const Options& options) {
    media::VideoSettings settings;
    settings.width = options.videoSize.width;
    settings.height = options.videoSize.height;
    settings.rateNumerator = options.recordRate.numerator;
    settings.rateDenominator = options.recordRate.denominator;
    return settings;
}

std::string FfmpegMissingMessage() {
    return "cannot record a video: ffmpeg is not installed (on Debian: sudo apt-get install "
           "ffmpeg)";
}

// An output under a hidden temporary name beside its target; removed when
// the object goes unless it was moved to its target (`keep`).
struct Recording::Temporary {
    std::unique_ptr<media::TemporaryOutput> output;
    // Finish commits the files that have this set. The silent video track, and the sound when no
    // WAV was asked for, leave it false and go with the object.
    bool keep = false;

    fs::path Path() const { return output->Path(); }
    const std::string& Name() const { return output->Target().name; }
};

std::string Recording::InUserTerms(std::string message) const {
    // ffmpeg names the files it was given: the hidden temporaries.
    for (const auto& file : temporaries_) {
        // The full path comes before the bare file name: the other way round, the name inside the
        // path would be replaced first and the hidden file's folder would stay in the message.
        for (const std::string& hidden :
             {file->Path().string(), file->Path().filename().string()}) {
            for (std::size_t at = message.find(hidden); at != std::string::npos;
                 at = message.find(hidden, at)) {
                message.replace(at, hidden.size(), file->Name());
                // The search goes on behind the inserted name, so the loop ends even when that
                // name itself contains the hidden one.
                at += file->Name().size();
            }
        }
    }
    return message;
}

std::string Recording::VideoFailure(const std::string& what) const {
    // Said of the file the user named.
    const std::string detail = InUserTerms(what);
    std::string cause;
    // The failure arrives as text, not as an errno, so a full disk or an exhausted quota is
    // recognised by the system's wording in it. The plain cause then goes first, with the detail
    // in brackets.
    if (detail.find(std::strerror(ENOSPC)) != std::string::npos) {
        cause = media::DescribeError(ENOSPC) + " (" + detail + ")";
    } else if (detail.find(std::strerror(EDQUOT)) != std::string::npos) {
        cause = media::DescribeError(EDQUOT) + " (" + detail + ")";
    } else {
        cause = detail;
    }
    return "cannot write " + options_.record + ": " + cause;
}

Recording::Recording(const Options& options, platform::OfflineMachine& machine)
    : options_(options), machine_(machine) {}

// An encoder is still here when Finish did not get as far as releasing it, so it is aborted. This
// body runs before the members are destroyed, which means that the encoder and the WAV writer are
// done with their files before the temporaries remove them.
Recording::~Recording() {
    if (encoder_) encoder_->Abort();
    wav_.reset();
}

// Returns nullptr with `error` set when a step fails; the half-built recording then goes out of
// scope and takes the temporaries made so far with it.
std::unique_ptr<Recording> Recording::Open(const Options& options,
                                           platform::OfflineMachine& machine, std::string& error,
                                           const std::string& chunkProgram) {
    std::unique_ptr<Recording> recording(new Recording(options, machine));
    Recording& e = *recording;
    auto temporary = [&](const std::string& target, media::OutputKind kind, std::string_view suffix,
                         bool keep, const std::string& shownName = {}) -> Temporary* {
        const std::optional<media::OutputTarget> resolved =
            media::ResolveOutput(target, kind, error, shownName);
        if (!resolved) return nullptr;
        auto file = std::make_unique<Temporary>();
        file->output = media::TemporaryOutput::Create(*resolved, suffix, error);
        if (!file->output) return nullptr;
        file->keep = keep;
        // The vector holds pointers, so the Temporary addresses kept in finalVideo_, videoTrack_,
        // sound_ and framesFolder_ stay valid when it grows.
        e.temporaries_.push_back(std::move(file));
        return e.temporaries_.back().get();
    };
    using media::OutputKind;

    // A job count from the options wins; at 0 it is worked out from the cores, the memory and the
    // picture size. One job means a single encoder in this process. The seed is required for
    // chunks because StartCopies dereferences it.
    const int jobs = options.recordJobs > 0
                         ? options.recordJobs
                         : DefaultChunkJobs(AvailableCores(), AvailableMemory(),
                                            options.videoSize.width, options.videoSize.height);
    // A shot ends the show where it was taken, which the copies would not do.
    const bool chunked = !options.record.empty() && !chunkProgram.empty() && options.seed &&
                         options.shots.empty() && jobs > 1;
    if (!options.record.empty()) {
        const std::optional<std::string> ffmpeg = media::FindInPath("ffmpeg");
        if (!ffmpeg) {
            error = FfmpegMissingMessage();
            return nullptr;
        }
        e.ffmpeg_ = *ffmpeg;
    }
    if (!options.record.empty()) {
        if (!(e.finalVideo_ = temporary(options.record, OutputKind::File, ".part.mp4", true)))
            return nullptr;
        // In one piece the picture is first encoded without sound into this track, and Finish
        // joins the two into finalVideo_. With chunks the coordinator joins straight into
        // finalVideo_, so no track is made.
        if (!chunked &&
            !(e.videoTrack_ = temporary(options.record, OutputKind::File, ".video.mp4", false)))
            return nullptr;
    }
    // One sound file serves both purposes: when a WAV is asked for, it is kept and the video takes
    // its sound from it too. Without one, a video still needs the sound on disk for the join, as a
    // file that is dropped afterwards.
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
    // With picture files as the sole output there is no sound_, wav_ stays empty and OnAudio
    // ignores what it gets.
    if (e.sound_ != nullptr) {
        e.wav_ = media::WavWriter::Create(e.sound_->Path().string(), platform::SampleRate, error,
                                          e.sound_->Name());
        if (!e.wav_) return nullptr;
    }
    if (e.videoTrack_ != nullptr) {
        media::VideoSettings settings = RecordingVideoSettings(options);
        // In one piece, no more of x264's threads than the memory holds.
        settings.threads =
            OnePieceThreads(AvailableCores(), AvailableMemory(), settings.width, settings.height);
        e.encoder_ =
            media::VideoEncoder::Start(e.ffmpeg_, e.videoTrack_->Path().string(), settings, error);
        if (!e.encoder_) {
            error = e.VideoFailure(error);
            return nullptr;
        }
    }
    // The copies start when the recording does (Begin) and go through the
    // show up to its start while its own run goes on; the chunks are cut
    // once the run shows how long the recording is.
    if (chunked) {
        // The callback refers to the recording on the heap, whose address stays the same when the
        // unique_ptr is returned.
        e.coordinator_ = std::make_unique<ChunkCoordinator>(
            options, chunkProgram, jobs, e.finalVideo_->output->Target(),
            [&e](const std::string& what) { return e.VideoFailure(what); });
    }
    return recording;
}

void Recording::Begin(platform::PlayPosition start) {
    begun_ = true;
    // Positions are counted in rows, 64 to a position, so position 3, row 16 is row 208. Fraction
    // measures from here.
    startRow_ = start.position * 64L + start.row;
    baseRetrace_ = machine_.Retraces();
    baseSample_ = machine_.Now();
    progress_.Start();
    // StartCopies gives the bare cause, so it is worded here; the errors of the coordinator's
    // Progress have been through VideoFailure already.
    if (std::string error; coordinator_ && !coordinator_->StartCopies(error)) {
        Fail(VideoFailure(error));
        return;
    }
    // Frame 0 (and any other before the next retrace): the picture now.
    while (RetraceOfFrame(options_.recordRate, frames_) == 0 && !stopped_)
        EmitFrame(machine_.VideoMemory(), machine_.Dac());
}

void Recording::Fail(std::string message) {
    // The first failure is the one reported; later ones are mostly its consequences.
    if (failed_) return;
    failed_ = true;
    failure_ = std::move(message);
    stopped_ = true;
    // Nothing more can be written: the show ends here.
    machine_.RequestStop(platform::StopKind::EndShow);
}

// Hands one picture to the frames folder and the encoder, where they exist. The frame is counted
// once both have taken it; after a failure frames_ stays put, and the callers' loops end because
// Fail has set stopped_.
void Recording::EmitFrame(const std::uint8_t* video, const platform::DacTable& dac) {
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
    if (encoder_ && !encoder_->WriteFrame(video, dac)) {
        Fail(VideoFailure(encoder_->StoppedTaking()));
        return;
    }
    ++frames_;
}

void Recording::OnRetrace(const platform::OfflineMachine::Retrace& retrace) {
    // The run delivers retraces before Begin as well; these belong to the show's way up to the
    // recording.
    if (stopped_ || !begun_) return;
    const std::int64_t index = retrace.index - baseRetrace_;
    // One retrace may give no frame, one or several. At 30 fps a frame spans about 2.34 retraces,
    // so frames 1, 2 and 3 fall on retraces 2, 5 and 7, and the ones between add nothing. At 140
    // fps retrace 1 gives frames 1 and 2.
    while (RetraceOfFrame(options_.recordRate, frames_) <= index && !stopped_)
        EmitFrame(retrace.video, retrace.dac);
    const double fraction = Fraction(retrace);
    if (coordinator_) {
        if (std::string error;
            !stopped_ && !coordinator_->Progress(frames_, fraction, progress_, error))
            Fail(error);
        // The coordinator draws the line itself, from the share encoded by the copies, so the
        // run's own share is not drawn over it.
        return;
    }
    progress_.Draw(fraction, scene_, frames_, false);
}

void Recording::SceneStarting(std::string_view name) {
    scene_ = name;
    // frames_ is the number of the next frame to emit, and so the first one of this scene.
    if (coordinator_) coordinator_->SceneStarting(frames_, name);
}

void Recording::OnAudio(std::span<const std::int16_t> interleaved) {
    // Sound from before Begin is dropped, so that the file starts at the same moment as frame 0.
    if (stopped_ || !begun_ || !wav_) return;
    if (!wav_->Append(interleaved)) Fail(wav_->Failure());
}

void Recording::OnConsoleLine(std::string_view /*text*/) {
    // Clear the progress line so the console line starts on a clean one.
    progress_.Clear();
}

double Recording::Fraction(const platform::OfflineMachine::Retrace& retrace) {
    double fraction = 0.0;
    const long row = retrace.position.position * 64L + retrace.position.row;
    if (options_.until && !options_.until->at) {
        // An end given as a sample is measured in samples; the floor of 1 keeps an end at the
        // start from dividing by zero.
        fraction = static_cast<double>(retrace.sample - baseSample_) /
                   std::max(1.0, static_cast<double>(options_.until->sample - baseSample_));
    } else {
        long end = 0;
        if (options_.until) {
            end = options_.until->at->position * 64L + options_.until->at->row;
        } else if (music::SongModule != nullptr) {
            end = music::SongModule->Orders() * 64L;
        }
        // From row 128 in a song of 10 orders the end is row 640, so position 6, row 0 gives (384
        // - 128) / 512 = 0.5. With no known end, or one not after the start, the fraction stays 0.
        if (end > startRow_)
            fraction = static_cast<double>(row - startRow_) / static_cast<double>(end - startRow_);
    }
    // The song goes back to order 0 at its end: never let the bar run back.
    bestFraction_ = std::clamp(std::max(bestFraction_, fraction), 0.0, 0.999);
    return bestFraction_;
}

// Runs after the show has ended. The order matters: the sound file is closed before ffmpeg reads
// it, and outputs take their final names after the video is complete. Returns false with `error`
// set on a failure and throws ExportInterrupted at a signal.
bool Recording::Finish(std::string& error) {
    if (failed_) {
        progress_.Clear();
        error = failure_;
        return false;
    }
    const Rate& rate = options_.recordRate;
    // The sound runs exactly as long as the frames.
    if (wav_) {
        // The length comes from the number of frames, not from how much sound was appended.
        const bool closed = wav_->Close(SoundFramesOf(rate, frames_), error);
        wav_.reset();
        if (!closed) return false;
    }
    if (coordinator_) {
        if (!coordinator_->Finish(frames_, sound_->Path().string(), finalVideo_->Path().string(),
                                  ffmpeg_, progress_, error))
            return false;
    } else {
        progress_.Clear();
    }
    if (encoder_) {
        const bool encoded = encoder_->Finish(error);
        encoder_.reset();
        if (!encoded) {
            error = VideoFailure(error);
            return false;
        }
        if (run::Interrupted()) throw ExportInterrupted{};
        if (progress_.Terminal()) std::fputs("qelth: adding the sound to the video...\r", stderr);
        const bool muxed =
            media::MuxVideoAndAudio(ffmpeg_, videoTrack_->Path().string(), sound_->Path().string(),
                                    finalVideo_->Path().string(), error);
        if (progress_.Terminal()) std::fputs("\x1b[K", stderr);
        // Asked before `muxed`, so that a join cut short by a signal counts as an interruption and
        // not as a failure to write.
        if (run::Interrupted()) throw ExportInterrupted{};
        if (!muxed) {
            error = VideoFailure(error);
            return false;
        }
    }
    if (run::Interrupted()) throw ExportInterrupted{};
    // Goes in order of creation: the video, the WAV, then the frames folder. The first that cannot
    // be moved ends the loop with its error.
    for (const auto& file : temporaries_) {
        if (file->keep && !file->output->Commit(error)) return false;
    }
    // The length of the recording, not the time it took: 900 frames at 30000/1001 are 900 * 1001 /
    // 30000 = 30.03 s, shown as "0:30".
    const double seconds = static_cast<double>(frames_) * static_cast<double>(rate.denominator) /
                           static_cast<double>(rate.numerator);
    const std::string took = Clock(WallSeconds() - progress_.Started());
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
