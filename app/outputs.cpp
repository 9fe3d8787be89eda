/*
 * Checks each output option in turn, then the outputs against each other, and returns the first
 * problem as a message. Each path is first compared with the song and then resolved to a target,
 * and the targets collect in one list. The pairwise pass needs that list complete, so it comes
 * last.
 */
#include "app/outputs.hpp"

#include <sys/stat.h>

#include <vector>

#include "media/output_target.hpp"

namespace qelth::app {
namespace {

// True when `path` ends (through any links) at the file `song`: the same
// path, a link to it or another name of it.
bool IsTheSong(const std::string& path, const struct stat& song) {
    // stat follows links, so device and inode match for a symbolic or hard link to the song too.
    // An output that does not exist yet fails stat and counts as different.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && info.st_dev == song.st_dev &&
           info.st_ino == song.st_ino;
}

}  // namespace

std::optional<std::string> CheckOutputs(const Options& options, const std::string& song) {
    struct Named {
        std::string option;  // "--record a.mp4", for messages
        media::OutputTarget target;
    };
    std::vector<Named> outputs;
    struct stat songInfo {};
    const bool songThere = stat(song.c_str(), &songInfo) == 0;
    std::string error;
    // On false, `error` holds the message and the caller returns it at once. The song is compared
    // before the path is resolved.
    auto add = [&](const std::string& option, const std::string& path,
                   media::OutputKind kind) -> bool {
        if (songThere && IsTheSong(path, songInfo)) {
            error = option + " " + path + " would replace the song being played, " + song;
            return false;
        }
        const std::string shown = kind == media::OutputKind::Folder ? "frames to " + path : path;
        const auto target = media::ResolveOutput(path, kind, error, shown);
        if (!target) return false;
        outputs.push_back({option + " " + path, *target});
        return true;
    };
    using media::OutputKind;
    if (!options.record.empty() && !add("--record", options.record, OutputKind::File)) return error;
    if (!options.recordWav.empty() && !add("--record-wav", options.recordWav, OutputKind::File))
        return error;
    if (!options.framesDir.empty() && !add("--frames", options.framesDir, OutputKind::Folder))
        return error;
    for (const Shot& shot : options.shots) {
        if (!add("--shot", shot.file, OutputKind::File)) return error;
    }
    // The list may go to standard output instead of a file.
    if (!options.frameHashes.empty() && options.frameHashes != media::StandardOutputName &&
        !add("--frame-hashes", options.frameHashes, OutputKind::File))
        return error;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Starting at i + 1 takes each pair once: three outputs give 0-1, 0-2 and 1-2.
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const Named& a = outputs[i];
            const Named& b = outputs[j];
            if (media::SameDestination(a.target, b.target)) {
                return a.option + " and " + b.option + " name the same file";
            }
            // Being inside is one-sided, so both orders are tried: `--record out/a.mp4` with
            // `--frames out` fails whichever was added first.
            for (const auto& [inner, folder] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                if (folder->target.kind == OutputKind::Folder &&
                    media::InsideFolder(inner->target, folder->target)) {
                    return inner->option + " is inside the folder of " + folder->option;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace qelth::app
