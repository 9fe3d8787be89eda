// Files and folders a user names as outputs, written so that nothing they
// own is destroyed: the target is checked before any work, the output is
// written under a hidden temporary name beside the file it will replace, and
// only a complete output is renamed into place. A failed or interrupted
// output leaves the old file as it was and nothing beside it.
//
// A file target may be missing, a regular file (replaced) or a symbolic link
// to one (followed: the link's destination is replaced and the link stays).
// The temporary is made in the destination's own folder, so the rename never
// crosses file systems. Anything else there (a folder, a named pipe, a
// device, a socket) is refused. A folder target (--frames) may be missing or
// an empty folder, or a symbolic link to one.
//
// This is the only code of the program that opens a file for writing, and
// it opens only its own temporaries (and files inside a temporary folder):
// every output goes through the rules above. A test holds the rest of the
// program to it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qelth::media {

enum class OutputKind { File, Folder };

struct OutputTarget {
    std::string name;                   // as the user wrote it, for messages
    std::filesystem::path destination;  // what the output replaces or becomes
    OutputKind kind = OutputKind::File;
};

// Resolves the target `path` through its symbolic links. Nothing, with
// `error` saying what stands there, when the target is of a kind the output
// must never replace (a bad command line, not a failed write). Messages name
// it `shownName` (default: `path`), e.g. "frames to DIR".
std::optional<OutputTarget> ResolveOutput(const std::string& path, OutputKind kind,
                                          std::string& error, const std::string& shownName = {});

// True when both targets end at the same file: the same path, or the same
// file under two names.
bool SameDestination(const OutputTarget& a, const OutputTarget& b);
// True when `inner` would be written inside the folder `folder`.
bool InsideFolder(const OutputTarget& inner, const OutputTarget& folder);

// The name that means standard output where an output allows it.
inline constexpr std::string_view StandardOutputName = "-";

// The cause of a failed system call in a user's words: "disk full",
// "permission denied", "no such folder", ...
std::string DescribeError(int error);
// "cannot write NAME: CAUSE".
std::string WriteFailure(const std::string& name, int error);

// A hidden file or folder beside a target's destination, removed (with
// everything in it) when the object goes unless it was committed.
class TemporaryOutput {
  public:
    // Makes ".NAME.qelth-PID<suffix>" in the destination's folder; for a
    // folder target, missing parent folders are made first. Nothing, with
    // `error` naming the target and the cause, when that folder cannot be
    // written.
    static std::unique_ptr<TemporaryOutput> Create(const OutputTarget& target,
                                                   std::string_view suffix, std::string& error);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const OutputTarget& Target() const { return target_; }
    // Flushes a file to the disk and renames it (or the folder) over the
    // destination, after checking once more that the destination may be
    // replaced. False with `error` naming the target.
    bool Commit(std::string& error);

  private:
    TemporaryOutput(OutputTarget target, std::filesystem::path path)
        : target_(std::move(target)), path_(std::move(path)) {}
    OutputTarget target_;
    std::filesystem::path path_;
    bool committed_ = false;
};

// Opens `path` for writing when it is a temporary that TemporaryOutput made
// and still holds (a file, or a file directly inside a folder one, which is
// made). Anything else is refused: the writers of pictures and sound take a
// path, and must never be handed one that skipped the rules. Messages name
// the target `name`.
std::FILE* OpenTemporaryForWriting(const std::filesystem::path& path, const std::string& name,
                                   std::string& error);

// An output written as a stream, such as the per-retrace list of
// --frame-hashes: under a temporary name beside its target and renamed into
// place only by Commit; or, for StandardOutputName, straight to standard
// output, flushed line by line so it can be piped as it is written.
class OutputStream {
  public:
    // Resolves `path` and makes its temporary. Nothing, with `error` saying
    // why, when the target must not be replaced or cannot be written.
    static std::unique_ptr<OutputStream> Open(const std::string& path, std::string& error);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    std::FILE* Stream() const { return stream_; }
    bool ToStandardOutput() const { return temporary_ == nullptr; }
    // The name in messages: the target's, or "standard output".
    const std::string& Name() const { return name_; }
    // The cause (an errno value) of the first write that failed so far; 0
    // while every write went through.
    int FailureCause() const;
    // Flushes and checks every write, then renames the file into place.
    // Without a Commit the temporary goes and the target stays as it was.
    bool Commit(std::string& error);

    struct Sink;  // the file's descriptor and its first failure

  private:
    explicit OutputStream(std::string name);
    std::string name_;
    std::FILE* stream_ = nullptr;
    std::unique_ptr<TemporaryOutput> temporary_;  // none for standard output
    std::unique_ptr<Sink> sink_;
};

}  // namespace qelth::media
