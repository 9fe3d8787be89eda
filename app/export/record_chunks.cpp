#include "app/export/record_chunks.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/option_table.hpp"
#include "app/stop_message.hpp"
#include "media/video_encoder.hpp"

namespace qelth::app {
namespace {

namespace fs = std::filesystem;

// Appends `bytes` to `pending` and calls `onLine` with each line now
// complete, without its newline; the start of a line still to come stays in
// `pending`.
template <typename OnLine>
void TakeLines(std::string& pending, const char* bytes, std::size_t size, OnLine onLine) {
    pending.append(bytes, size);
    std::size_t newline = 0;
    while ((newline = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        onLine(line);
    }
}

// A chunk number from the recording: a whole number, at least 0.
std::optional<std::int64_t> ParseChunkOrder(const std::string& line) {
    std::int64_t chunk = 0;
    const char* end = line.data() + line.size();
    const auto [stop, failed] = std::from_chars(line.data(), end, chunk);
    if (failed != std::errc{} || stop != end || chunk < 0) return std::nullopt;
    return chunk;
}

// "layout N FRAMES": N from 1 to 256 copies, chunks of 1 to 10^6 frames (as
// --record-chunks takes them).
std::optional<ChunkLayout> ParseLayoutOrder(const std::string& line) {
    constexpr std::string_view word = "layout ";
    if (line.compare(0, word.size(), word) != 0) return std::nullopt;
    ChunkLayout layout;
    const char* end = line.data() + line.size();
    const auto first = std::from_chars(line.data() + word.size(), end, layout.jobs);
    if (first.ec != std::errc{} || first.ptr == end || *first.ptr != ' ') return std::nullopt;
    const auto second = std::from_chars(first.ptr + 1, end, layout.frames);
    if (second.ec != std::errc{} || second.ptr != end || layout.jobs < 1 || layout.jobs > 256 ||
        layout.frames < 1 || layout.frames > 1'000'000)
        return std::nullopt;
    return layout;
}

// A copy's progress line, "CHUNK FRAMES": the frames of the chunk it has
// handed to its encoder.
struct ChunkProgress {
    std::int64_t chunk;
    std::int64_t frames;
};
std::optional<ChunkProgress> ParseChunkProgress(const std::string& line) {
    ChunkProgress progress{};
    const char* end = line.data() + line.size();
    const auto first = std::from_chars(line.data(), end, progress.chunk);
    if (first.ec != std::errc{} || first.ptr == end || *first.ptr != ' ') return std::nullopt;
    const auto second = std::from_chars(first.ptr + 1, end, progress.frames);
    if (second.ec != std::errc{} || second.ptr != end || progress.chunk < 0) return std::nullopt;
    return progress;
}

}  // namespace

int AvailableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return std::max(1, CPU_COUNT(&cores));
}

int ThreadsPerChunkJob(int jobs) {
    return std::max(1, AvailableCores() / std::max(1, jobs));
}

std::int64_t CopyMemoryBytes(int width, int height, int threads) {
    const std::int64_t picture = std::int64_t{width} * height * 3 / 2;
    const std::int64_t pictures =
        2 * media::VideoSettings{}.lookahead + 32 + 10 * (std::max(1, threads) - 1);
    return pictures * picture + 100'000'000;
}

int DefaultChunkJobs(int cores, std::optional<std::int64_t> memory, int width, int height) {
    cores = std::max(1, cores);
    if (!memory) return cores;
    const std::int64_t budget = *memory / 4 * 3;
    for (int jobs = cores; jobs > 1; --jobs) {
        if (jobs * CopyMemoryBytes(width, height, cores / jobs) <= budget) return jobs;
    }
    return 1;
}

ChunkLayout LayoutChunks(int jobs, std::optional<std::int64_t> total) {
    jobs = std::max(1, jobs);
    const std::int64_t pieces = jobs * ChunksPerCopy;
    if (!total || *total >= pieces * ChunkFrames) return {jobs, ChunkFrames};
    const std::int64_t length = std::max<std::int64_t>(1, *total);
    const std::int64_t frames = std::clamp<std::int64_t>(
        (length + pieces - 1) / pieces, std::min(length, ShortestChunkFrames), ChunkFrames);
    const std::int64_t chunks = (length + frames - 1) / frames;
    return {static_cast<int>(std::min<std::int64_t>(jobs, chunks)), frames};
}

std::optional<ChunkLayout> StartingLayout(int jobs, std::int64_t frames, double passFraction,
                                          bool ended) {
    if (ended) return LayoutChunks(jobs, frames);
    jobs = std::max(1, jobs);
    const std::int64_t full = jobs * ChunksPerCopy * ChunkFrames;
    // The run's own pace is a guess of its length; it counts only once a
    // full chunk a copy is there.
    const bool longEnough =
        frames >= full || (frames >= jobs * ChunkFrames && passFraction > 0.0 &&
                           static_cast<double>(frames) / passFraction >= static_cast<double>(full));
    if (longEnough) return LayoutChunks(jobs, std::nullopt);
    return std::nullopt;
}

std::string ChunkName(std::int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "chunk-%06lld.mp4", static_cast<long long>(index));
    return name;
}

std::vector<std::string> ChunkArguments(const std::string& program, const Options& options,
                                        std::uint32_t seed, const ChunkLayout& layout,
                                        const std::string& folder) {
    // Every option that changes the show (app/option_table.hpp), with the
    // recording's one seed, then the copy's own order.
    Options copy = options;
    copy.seed = seed;
    copy.recordChunks = RecordChunks{layout.jobs, layout.frames, folder};
    std::vector<std::string> arguments = {program};
    for (std::string& word : ShowArguments(copy)) arguments.push_back(std::move(word));
    FindOption("--record-chunks")->write(copy, arguments);
    return arguments;
}

void ChunkOrders::TakeLine(const std::string& line) {
    if (!problem_.empty()) return;
    if (ended_) {
        problem_ = "--record-chunks: an order came after 'end' on standard input";
    } else if (line == "end") {
        ended_ = true;
    } else if (const std::optional<std::int64_t> chunk = ParseChunkOrder(line)) {
        chunks_.push_back(*chunk);
        anyChunk_ = true;
    } else if (const std::optional<ChunkLayout> layout = ParseLayoutOrder(line)) {
        if (anyChunk_ || layout_) {
            problem_ = "--record-chunks: a layout came after the first order on standard input";
        } else {
            layout_ = *layout;
        }
    } else {
        std::string shown = line.substr(0, 40);
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        }
        problem_ = "--record-chunks: '" + shown +
                   "' on standard input is not an order (a chunk number, 'layout N FRAMES' or "
                   "'end')";
    }
}

bool ChunkOrders::Read(bool wait) {
    if (!problem_.empty()) return false;
    if (!nonBlocking_) {
        const int flags = fcntl(input_, F_GETFL);
        if (flags < 0) {
            problem_ = "--record-chunks: cannot read the orders on standard input: " +
                       std::string(std::strerror(errno));
            return false;
        }
        fcntl(input_, F_SETFL, flags | O_NONBLOCK);
        nonBlocking_ = true;
    }
    while (true) {
        char buffer[256];
        const ssize_t got = read(input_, buffer, sizeof buffer);
        if (got > 0) {
            bool any = false;
            TakeLines(pending_, buffer, static_cast<std::size_t>(got),
                      [&](const std::string& line) {
                          any = true;
                          TakeLine(line);
                      });
            if (!problem_.empty()) return false;
            if (any && wait) return true;
            continue;
        }
        if (got == 0) {
            // The recording closed our input: after "end" that is all.
            if (ended_ && pending_.empty()) return true;
            problem_ = "--record-chunks: standard input ended without 'end'";
            return false;
        }
        if (errno == EINTR) return true;  // a signal: the caller looks at it
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            problem_ = "--record-chunks: cannot read the orders on standard input: " +
                       std::string(std::strerror(errno));
            return false;
        }
        if (!wait || ended_) return true;
        // Nothing yet: wait a while, then let the caller look at signals.
        pollfd input{input_, POLLIN, 0};
        poll(&input, 1, 100);
        return true;
    }
}

// One copy of the program and what it has reported.
struct ChunkedVideo::Worker {
    std::unique_ptr<media::ChildProcess> process;
    std::string pending;      // a progress line not yet complete
    std::int64_t chunk = -1;  // the chunk it was last given
    bool told = false;        // it was told there are no more
    bool ended = false;
};

std::unique_ptr<ChunkedVideo> ChunkedVideo::Start(const std::string& program,
                                                  const Options& options, std::uint32_t seed,
                                                  const ChunkLayout& layout,
                                                  const media::OutputTarget& target,
                                                  std::string& error, bool decided) {
    std::unique_ptr<ChunkedVideo> video(new ChunkedVideo());
    video->layout_ = layout;
    video->decided_ = decided;
    media::OutputTarget folder = target;
    folder.kind = media::OutputKind::Folder;
    video->folder_ = media::TemporaryOutput::Create(folder, ".chunks", error);
    if (!video->folder_) return nullptr;
    const std::string chunks = video->folder_->Path().string();
    for (int w = 0; w < layout.jobs; ++w) {
        auto worker = std::make_unique<Worker>();
        worker->process = media::ChildProcess::Start(
            ChunkArguments(program, options, seed, layout, chunks), error, true);
        if (!worker->process) return nullptr;
        video->workers_.push_back(std::move(worker));
    }
    return video;
}

void ChunkedVideo::Decide(const ChunkLayout& layout) {
    if (decided_) return;
    decided_ = true;
    layout_ = {std::clamp(layout.jobs, 1, static_cast<int>(workers_.size())), layout.frames};
    const std::string order =
        "layout " + std::to_string(layout_.jobs) + " " + std::to_string(layout_.frames) + "\n";
    for (std::size_t w = 0; w < workers_.size(); ++w) {
        Worker& worker = *workers_[w];
        if (worker.ended) continue;
        worker.process->Write(order.data(), order.size());
        // A copy the layout has no place for.
        if (static_cast<int>(w) >= layout_.jobs) {
            worker.told = true;
            worker.process->Write("end\n", 4);
        }
    }
}

ChunkedVideo::~ChunkedVideo() {
    // The folder (and every chunk in it) goes after the copies that write
    // there.
    EndAll();
}

void ChunkedVideo::EndAll() {
    // SIGTERM lets a copy end its own encoder before it goes. A copy that
    // was given no chunk has started none, and may still be on its way to
    // the recording's start (where it would first look at the signal): it
    // goes at once.
    for (auto& worker : workers_) {
        if (worker->ended) continue;
        if (worker->chunk < 0) {
            worker->process->Kill();
            worker->ended = true;
        } else {
            worker->process->Signal(SIGTERM);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto& worker : workers_) {
        while (!worker->ended && !worker->process->Ended()) {
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        worker->process->Kill();
        worker->ended = true;
    }
}

void ChunkedVideo::ReadProgress(Worker& worker) {
    char buffer[256];
    while (true) {
        const ssize_t got = read(worker.process->Output(), buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return;  // nothing more now (EAGAIN), or the copy closed it
        }
        TakeLines(
            worker.pending, buffer, static_cast<std::size_t>(got), [&](const std::string& line) {
                const std::optional<ChunkProgress> progress = ParseChunkProgress(line);
                if (!progress || progress->chunk >= static_cast<std::int64_t>(encoded_.size()))
                    return;
                std::int64_t& encoded = encoded_[static_cast<std::size_t>(progress->chunk)];
                encoded = std::max(encoded, progress->frames);
            });
    }
}

void ChunkedVideo::Give(Worker& worker, std::int64_t frames, bool ended) {
    if (worker.told) return;
    const std::int64_t length = layout_.frames;
    if (worker.chunk >= 0) {
        // Still at its chunk?
        const std::int64_t first = worker.chunk * length;
        const std::int64_t size = ended ? std::min(length, frames - first) : length;
        if (encoded_[static_cast<std::size_t>(worker.chunk)] < size) return;
    }
    std::string order;
    if (nextChunk_ * length < frames) {
        // The next chunk the run has reached, later than any given so far.
        worker.chunk = nextChunk_++;
        order = std::to_string(worker.chunk) + "\n";
    } else if (ended) {
        worker.told = true;
        order = "end\n";
    } else {
        return;  // the run has not reached the next chunk yet
    }
    // A copy that has gone shows as ended at the next look.
    worker.process->Write(order.data(), order.size());
}

bool ChunkedVideo::Service(std::int64_t frames, bool ended) {
    const std::int64_t length = layout_.frames;
    if (decided_) encoded_.resize(static_cast<std::size_t>((frames + length - 1) / length), 0);
    for (auto& worker : workers_) {
        if (worker->ended) continue;
        ReadProgress(*worker);
        if (const std::optional<int> status = worker->process->Ended()) {
            ReadProgress(*worker);
            worker->ended = true;
            if (*status != 0 && failure_.empty()) {
                // The copy's own message, of the chunk file it wrote.
                std::string said = worker->process->LastMessage();
                if (said.rfind("qelth: ", 0) == 0) said.erase(0, 7);
                failure_ = StoppedCopyLine(*status, worker->process->HowItEnded(), said);
                if (failure_.empty()) failure_ = InTargetTerms(said);
            }
            continue;
        }
        if (decided_) Give(*worker, frames, ended);
    }
    return failure_.empty();
}

std::string ChunkedVideo::InTargetTerms(std::string message) const {
    const std::string folder = folder_->Path().string();
    const std::string& name = folder_->Target().name;
    for (std::size_t at = message.find(folder); at != std::string::npos;
         at = message.find(folder, at + name.size())) {
        std::size_t end = at + folder.size();
        if (message.compare(end, 7, "/chunk-") == 0) {
            const std::size_t suffix = message.find(".mp4", end);
            if (suffix != std::string::npos) end = suffix + 4;
        }
        message.replace(at, end - at, name);
    }
    return message;
}

bool ChunkedVideo::Wait(std::int64_t frames, const std::function<bool()>& tick,
                        std::string& error) {
    while (true) {
        if (!Service(frames, true)) {
            error = failure_;
            return false;
        }
        if (std::all_of(workers_.begin(), workers_.end(),
                        [](const auto& worker) { return worker->ended; })) {
            // Every chunk must have all its frames.
            const std::vector<media::VideoChunk> chunks = Chunks(frames);
            for (const media::VideoChunk& chunk : chunks) {
                const std::int64_t got =
                    encoded_[static_cast<std::size_t>(chunk.first / layout_.frames)];
                if (got != chunk.frames) {
                    error = "a part of the video holds " + std::to_string(got) + " frames, not " +
                            std::to_string(chunk.frames);
                    return false;
                }
            }
            return true;
        }
        if (!tick()) {
            error.clear();
            return false;
        }
        std::vector<pollfd> outputs;
        for (const auto& worker : workers_) {
            if (!worker->ended) outputs.push_back({worker->process->Output(), POLLIN, 0});
        }
        // Wakes for progress (a copy done with its chunk waits for the next),
        // and at least every 0.1 s for the ones that end.
        poll(outputs.data(), outputs.size(), 100);
    }
}

std::vector<media::VideoChunk> ChunkedVideo::Chunks(std::int64_t frames) const {
    std::vector<media::VideoChunk> chunks;
    const std::int64_t length = layout_.frames;
    for (std::int64_t first = 0, index = 0; first < frames; first += length, ++index)
        chunks.push_back({ChunkName(index), first, std::min(length, frames - first)});
    return chunks;
}

std::int64_t ChunkedVideo::Encoded() const {
    std::int64_t total = 0;
    for (const std::int64_t frames : encoded_) total += frames;
    return total;
}

std::int64_t ChunkedVideo::FirstPending(std::int64_t frames) const {
    const std::int64_t length = layout_.frames;
    for (std::size_t i = 0; i < encoded_.size(); ++i) {
        const std::int64_t first = static_cast<std::int64_t>(i) * length;
        if (encoded_[i] < std::min(length, frames - first)) return first + encoded_[i];
    }
    return frames;
}

}  // namespace qelth::app
