#include "app/outputs.hpp"

#include <vector>

#include "media/output_target.hpp"

namespace qelth::app {

std::optional<std::string> CheckOutputs(const Options& options) {
    struct Named {
        std::string option;  // "--record a.mp4", for messages
        media::OutputTarget target;
    };
    std::vector<Named> outputs;
    std::string error;
    auto add = [&](const std::string& option, const std::string& path,
                   media::OutputKind kind) -> bool {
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
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const Named& a = outputs[i];
            const Named& b = outputs[j];
            if (media::SameDestination(a.target, b.target)) {
                return a.option + " and " + b.option + " name the same file";
            }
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
