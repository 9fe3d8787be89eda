/*
 * Finds where a named output really ends up, writes it under a temporary name and renames it into
 * place. ResolveOutput follows links to the destination; TemporaryOutput::Create makes an empty
 * file or folder beside it and enters it in a map guarded by liveMutex, which decides what
 * OpenTemporaryForWriting and OutputStream may open. OutputStream passes stdio's data through
 * SinkWrite, so the first errno is kept for messages. Data must have left stdio's buffers before
 * TemporaryOutput::Commit, which syncs only what has reached the file. A TemporaryOutput destroyed
 * without a successful Commit removes what it made.
 */
#include "media/output_target.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

namespace qelth::media {
namespace {

namespace fs = std::filesystem;

// Symbolic links followed before a chain counts as a loop (as the kernel's
// own limit).
constexpr int MaxLinks = 40;

// What a file of this mode is, for messages: "a folder", "a named pipe", ...
const char* KindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

bool FolderIsEmpty(const fs::path& folder) {
    DIR* listing = opendir(folder.c_str());
    // A folder that cannot be listed counts as not empty, so Refusal turns it down.
    if (listing == nullptr) return false;
    bool empty = true;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    closedir(listing);
    return empty;
}

// Why a destination of this mode may not be replaced, or nothing when it may.
std::optional<std::string> Refusal(OutputKind kind, const fs::path& destination, mode_t mode) {
    // The texts returned here complete "cannot write NAME: ". A folder has to be empty because
    // rename can replace only an empty one.
    if (kind == OutputKind::File) {
        if (S_ISREG(mode)) return std::nullopt;
        return std::string("it is ") + KindOf(mode);
    }
    if (!S_ISDIR(mode)) return std::string("it is ") + KindOf(mode);
    if (!FolderIsEmpty(destination)) return std::string("the folder is not empty");
    return std::nullopt;
}

fs::path FolderOf(const fs::path& destination) {
    // A bare name such as "film.wav" has no parent path, so "." stands for the folder it lies in.
    return destination.has_parent_path() ? destination.parent_path() : fs::path(".");
}

// The destination with its folder's own links and dots resolved, so two
// spellings of one place compare equal.
fs::path Normal(const fs::path& destination) {
    std::error_code ignored;
    // weakly_canonical resolves the part that exists and keeps the rest, so folders still to be
    // made can be compared too. The last name is left alone, as ResolveOutput has already followed
    // links there. On failure the path comes back empty and the next line tidies the spelling
    // only.
    fs::path folder = fs::weakly_canonical(fs::absolute(FolderOf(destination), ignored), ignored);
    if (folder.empty()) folder = fs::absolute(FolderOf(destination), ignored).lexically_normal();
    return folder / destination.filename();
}

// The temporaries that exist now, the only paths OpenTemporaryForWriting
// opens.
std::mutex liveMutex;
// Hold liveMutex for as long as the returned reference is in use. Register, Unregister and
// OpenFlagsFor lock it themselves, so they must not be called with it held.
std::map<fs::path, OutputKind>& LiveTemporaries() {
    static std::map<fs::path, OutputKind> live;
    return live;
}
void Register(const fs::path& path, OutputKind kind) {
    const std::lock_guard lock(liveMutex);
    LiveTemporaries()[path] = kind;
}
void Unregister(const fs::path& path) {
    const std::lock_guard lock(liveMutex);
    LiveTemporaries().erase(path);
}
// The flags to open `path` with, or nothing when it is not a live temporary
// (or a file directly inside a live folder temporary).
std::optional<int> OpenFlagsFor(const fs::path& path) {
    const std::lock_guard lock(liveMutex);
    const auto& live = LiveTemporaries();
    // Never through a link: a temporary is a name this program just made.
    constexpr int Always = O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    // The lookup goes by the path as Create registered it, so callers should pass Path()
    // unchanged. O_CREAT is left out because Create has already made the file.
    if (const auto file = live.find(path); file != live.end() && file->second == OutputKind::File)
        return Always;
    const fs::path name = path.filename();
    // With a live folder "t", the paths "t/", "t/." and "t/.." all have "t" as their parent and
    // would pass the lookup below, though they name folders.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // Only the direct parent counts: with "t" live, "t/a.png" may be made, but "t/sub/a.png" may
    // not, as "t/sub" has no entry of its own.
    if (const auto folder = live.find(path.parent_path());
        folder != live.end() && folder->second == OutputKind::Folder)
        return Always | O_CREAT;
    return std::nullopt;
}

}  // namespace

std::string DescribeError(int error) {
    switch (error) {
        case ENOSPC:
            return "disk full";
        case EDQUOT:
            return "disk quota exceeded";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "read-only file system";
        case ENOENT:
            return "no such folder";
        case ENOTDIR:
            return "a part of the path is not a folder";
        case EISDIR:
            return "it is a folder";
        // Either value can come from renaming a folder over one that has gained entries. Create
        // does not report EEXIST, since it tries another name instead.
        case ENOTEMPTY:
        case EEXIST:
            return "the folder is not empty";
        case ENAMETOOLONG:
            return "the name is too long";
        case ELOOP:
            return "its symbolic links go round in a loop";
        case EFBIG:
            return "the file is too large";
        case EPIPE:
            return "the program reading it has stopped";
        case EIO:
            return "input/output error";
        case ENOMEM:
            return "out of memory";
        case EMFILE:
        case ENFILE:
            return "too many open files";
        default: {
            std::string text = std::strerror(error);
            // Lowers the first letter so the text reads on after "cannot write NAME: ", as in
            // "invalid argument".
            if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] += 'a' - 'A';
            return text;
        }
    }
}

std::string WriteFailure(const std::string& name, int error) {
    return "cannot write " + name + ": " + DescribeError(error);
}

std::optional<OutputTarget> ResolveOutput(const std::string& path, OutputKind kind,
                                          std::string& error, const std::string& shownName) {
    const std::string& name = shownName.empty() ? path : shownName;
    if (path.empty()) {
        error = "an output needs a name";
        return std::nullopt;
    }
    std::string spelled = path;
    while (spelled.size() > 1 && spelled.back() == '/') spelled.pop_back();
    // A shorter spelling means trailing slashes were dropped: "out.wav/" asks for a folder, which
    // a file output cannot be. For a folder output the slash has to go, or filename() would be
    // empty.
    if (kind == OutputKind::File && spelled.size() != path.size()) {
        error = "cannot write " + name + ": it names a folder";
        return std::nullopt;
    }
    OutputTarget target{name, fs::path(spelled), kind};
    // ".", ".." and "/" have no name to put beside: use the folder's own.
    const fs::path last = target.destination.filename();
    if (last.empty() || last == "." || last == "..") {
        std::error_code ignored;
        // With /work/frames as the current folder, "." becomes /work/frames, so the temporary is
        // made in /work under a name built from "frames".
        target.destination = fs::weakly_canonical(fs::absolute(target.destination), ignored);
    }
    for (int links = 0; links <= MaxLinks; ++links) {
        // lstat describes a link itself rather than what it leads to, so the loop sees each link
        // of a chain and stops at the first thing that is not one. A chain that needs more than 40
        // steps ends in the ELOOP message below.
        struct stat info {};
        if (lstat(target.destination.c_str(), &info) != 0) {
            // Missing (to be made), or its folder cannot be reached: making
            // the temporary says why.
            return target;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (const auto refusal = Refusal(kind, target.destination, info.st_mode)) {
                error = "cannot write " + name + ": " + *refusal;
                if (links > 0) {
                    error +=
                        " (where its symbolic link leads, " + target.destination.string() + ")";
                }
                return std::nullopt;
            }
            return target;
        }
        std::error_code failure;
        const fs::path next = fs::read_symlink(target.destination, failure);
        if (failure) {
            error = "cannot write " + name + ": " + DescribeError(failure.value());
            return std::nullopt;
        }
        // A relative link counts from the folder that holds it, not from the current one: /a/film
        // leading to ../b/film becomes /a/../b/film.
        target.destination = next.is_absolute() ? next : FolderOf(target.destination) / next;
    }
    error = "cannot write " + name + ": " + DescribeError(ELOOP);
    return std::nullopt;
}

bool SameDestination(const OutputTarget& a, const OutputTarget& b) {
    if (Normal(a.destination) == Normal(b.destination)) return true;
    // Device and inode together identify a file, which catches hard links: two paths, one file.
    // Both must exist for this; missing destinations can match by path only.
    struct stat first {};
    struct stat second {};
    return stat(a.destination.c_str(), &first) == 0 && stat(b.destination.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool InsideFolder(const OutputTarget& inner, const OutputTarget& folder) {
    const fs::path outer = Normal(folder.destination);
    const fs::path path = Normal(inner.destination);
    auto part = path.begin();
    // Whole path components are compared, so /out/frames2/a is not inside /out/frames, as a plain
    // text prefix would suggest. Equal paths use up both sides and give false.
    for (const fs::path& step : outer) {
        if (part == path.end() || *part != step) return false;
        ++part;
    }
    return part != path.end();
}

std::unique_ptr<TemporaryOutput> TemporaryOutput::Create(const OutputTarget& target,
                                                         std::string_view suffix,
                                                         std::string& error) {
    const fs::path folder = FolderOf(target.destination);
    // Parents are made for folder targets only. For a file, a missing folder makes the open below
    // fail with ENOENT, reported as "no such folder".
    if (target.kind == OutputKind::Folder) {
        std::error_code failure;
        fs::create_directories(folder, failure);
        if (failure) {
            error = WriteFailure(target.name, failure.value());
            return nullptr;
        }
    }
    std::string stem = ".";
    stem.append(target.destination.filename().string()).append(".qelth-");
    stem.append(std::to_string(getpid()));
    // Another run's leftover of the same name (a crash) is never touched.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        // For out/film.wav, suffix ".part" and process 4321 the first name is
        // out/.film.wav.qelth-4321.part and the second out/.film.wav.qelth-4321-2.part.
        std::string name = stem;
        if (attempt > 1) name.append("-").append(std::to_string(attempt));
        name.append(suffix);
        const fs::path path = folder / name;
        int made = 0;
        if (target.kind == OutputKind::Folder) {
            made = mkdir(path.c_str(), 0777);
        } else {
            // O_EXCL fails with EEXIST if anything has the name, even a dangling link, so checking
            // and making are one step, as they are with mkdir. The descriptor is closed at once:
            // writers open the path again through the map.
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            made = fd < 0 ? -1 : close(fd);
        }
        if (made == 0) {
            Register(path, target.kind);
            return std::unique_ptr<TemporaryOutput>(new TemporaryOutput(target, path));
        }
        // Only a taken name is worth another attempt; a full disk or a missing permission would
        // fail the same way each time.
        if (errno != EEXIST) {
            error = WriteFailure(target.name, errno);
            return nullptr;
        }
    }
    error = "cannot write " + target.name + ": too many leftover temporary files beside it";
    return nullptr;
}

TemporaryOutput::~TemporaryOutput() {
    // The entry goes first, so the path is refused to new writers before it is removed. After a
    // successful Commit it is already gone, and erasing it again does nothing.
    Unregister(path_);
    if (committed_) return;
    std::error_code ignored;
    if (target_.kind == OutputKind::Folder) {
        fs::remove_all(path_, ignored);
    } else {
        fs::remove(path_, ignored);
    }
}

bool TemporaryOutput::Commit(std::string& error) {
    if (target_.kind == OutputKind::File) {
        // On the disk before it replaces the old file, so a crash leaves one
        // or the other whole.
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        // fsync acts on the file's data whichever descriptor wrote it, so a read-only one will do.
        // errno is saved before close, which may change it.
        if (fd < 0 || fsync(fd) != 0) {
            const int cause = errno;
            if (fd >= 0) close(fd);
            error = WriteFailure(target_.name, cause);
            return false;
        }
        close(fd);
    }
    // The destination may have changed since the start: check it again.
    struct stat info {};
    if (lstat(target_.destination.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        if (const auto refusal = Refusal(target_.kind, target_.destination, info.st_mode)) {
            error = "cannot write " + target_.name + ": " + *refusal;
            return false;
        }
    }
    // On failure committed_ stays false, so the destructor still removes the temporary and the
    // destination keeps what it had.
    if (std::rename(path_.c_str(), target_.destination.c_str()) != 0) {
        error = WriteFailure(target_.name, errno);
        return false;
    }
    committed_ = true;
    Unregister(path_);
    return true;
}

// An OutputStream's file: its descriptor, and the cause of the first write
// that failed (stdio keeps only that one failed).
struct OutputStream::Sink {
    int fd = -1;
    bool owned = true;  // standard output stays open
    // An errno value, 0 until something fails. Later failures do not overwrite the first, which is
    // the one that explains the rest.
    int cause = 0;
};

namespace {

// The descriptor of a live temporary opened for writing, or -1 with `error`.
int OpenTemporary(const fs::path& path, const std::string& name, std::string& error) {
    const std::optional<int> flags = OpenFlagsFor(path);
    if (!flags) {
        error = "cannot write " + name + ": " + path.string() +
                " is not a temporary file of this program's outputs";
        return -1;
    }
    const int fd = open(path.c_str(), *flags, 0666);
    if (fd < 0) error = WriteFailure(name, errno);
    return fd;
}

ssize_t SinkWrite(void* cookie, const char* data, std::size_t size) {
    auto& sink = *static_cast<OutputStream::Sink*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        // write may take only part of the data, for instance on a pipe, so the loop goes on from
        // `done`; a call interrupted by a signal is simply repeated.
        const ssize_t wrote = write(sink.fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write that takes nothing sets no errno, so EIO stands in for it; leaving the loop
            // here also keeps it from spinning.
            if (sink.cause == 0) sink.cause = wrote < 0 ? errno : EIO;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return static_cast<ssize_t>(done);
}

int SinkClose(void* cookie) {
    auto& sink = *static_cast<OutputStream::Sink*>(cookie);
    // fclose on the stream ends up here. For standard output it frees the stream but leaves the
    // descriptor open for the rest of the program.
    if (!sink.owned) return 0;
    const int closed = close(sink.fd);
    if (closed != 0 && sink.cause == 0) sink.cause = errno;
    sink.fd = -1;
    return closed;
}

}  // namespace

std::FILE* OpenTemporaryForWriting(const fs::path& path, const std::string& name,
                                   std::string& error) {
    const int fd = OpenTemporary(path, name, error);
    if (fd < 0) return nullptr;
    // Once this succeeds the stream owns the descriptor and fclose closes it; on failure it is
    // still ours to close.
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        error = WriteFailure(name, errno);
        close(fd);
    }
    return stream;
}

std::unique_ptr<OutputStream> OutputStream::Open(const std::string& path, std::string& error) {
    std::unique_ptr<OutputStream> output;
    auto sink = std::make_unique<Sink>();
    if (path == StandardOutputName) {
        output.reset(new OutputStream("standard output"));
        sink->fd = STDOUT_FILENO;
        sink->owned = false;
    } else {
        const std::optional<OutputTarget> target = ResolveOutput(path, OutputKind::File, error);
        if (!target) return nullptr;
        output.reset(new OutputStream(target->name));
        output->temporary_ = TemporaryOutput::Create(*target, ".part", error);
        if (!output->temporary_) return nullptr;
        sink->fd = OpenTemporary(output->temporary_->Path(), target->name, error);
        // Returning drops `output`, whose temporary_ then removes the file just made.
        if (sink->fd < 0) return nullptr;
    }
    const cookie_io_functions_t functions{nullptr, SinkWrite, nullptr, SinkClose};
    // The stream keeps this raw pointer as its cookie. Moving the unique_ptr into sink_ below does
    // not move the Sink itself, so the pointer stays valid.
    output->stream_ = fopencookie(sink.get(), "w", functions);
    if (output->stream_ == nullptr) {
        error = WriteFailure(output->name_, errno);
        // Without a stream SinkClose will never run, so the descriptor is closed here.
        if (sink->owned) close(sink->fd);
        return nullptr;
    }
    output->sink_ = std::move(sink);
    // On standard output each line reaches the reader as it is written.
    if (output->temporary_ == nullptr) std::setvbuf(output->stream_, nullptr, _IOLBF, 0);
    return output;
}

OutputStream::OutputStream(std::string name) : name_(std::move(name)) {}

int OutputStream::FailureCause() const {
    // The sink's own cause comes first because it is exact and outlives the stream; EIO covers an
    // error flag that stdio set without one.
    if (sink_ && sink_->cause != 0) return sink_->cause;
    return stream_ != nullptr && std::ferror(stream_) != 0 ? EIO : 0;
}

OutputStream::~OutputStream() {
    // Closing may still flush through SinkWrite, so it has to happen while sink_ exists. Members
    // are destroyed after this body, sink_ before temporary_, so the file is closed before it is
    // removed.
    if (stream_ != nullptr) std::fclose(stream_);
}

bool OutputStream::Commit(std::string& error) {
    if (stream_ == nullptr) {
        error = "cannot write " + name_ + ": already closed";
        return false;
    }
    const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    // Closes even after a failed flush, and clearing stream_ keeps the destructor from closing
    // twice. A second Commit then reports "already closed".
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        // Read only after fclose, so a failure during the close itself is included.
        error = WriteFailure(name_, sink_->cause != 0 ? sink_->cause : EIO);
        return false;
    }
    // Standard output has nothing to rename, so success is settled by the flush and close above.
    return temporary_ == nullptr || temporary_->Commit(error);
}

}  // namespace qelth::media
