#include "app/export/memory_budget.hpp"

#include "app/export/record_chunks.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qelth::app {
namespace {

namespace fs = std::filesystem;

// A limit this large is the kernel's "no limit" (v1 writes about 2^63).
constexpr std::int64_t NoLimit = std::int64_t{1} << 60;

std::optional<std::int64_t> Number(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failed] = std::from_chars(text.data(), end, value);
    if (failed != std::errc{} || stop == text.data() || value < 0) return std::nullopt;
    return value;
}

// The first word of a file ("max", "2147483648"), or nothing.
std::optional<std::string> FirstWord(const fs::path& path) {
    std::ifstream file(path);
    std::string word;
    if (!(file >> word)) return std::nullopt;
    return word;
}

// The value of `key` in a memory.stat file ("inactive_file 1234" lines).
std::int64_t StatValue(const fs::path& path, const std::string& key) {
    std::ifstream file(path);
    std::string name;
    std::int64_t value = 0;
    while (file >> name >> value) {
        if (name == key) return value;
    }
    return 0;
}

// One version's files in a group folder.
struct GroupFiles {
    const char* limit;
    const char* usage;
    const char* inactiveFile;  // its key in memory.stat
};
constexpr GroupFiles Version2{"memory.max", "memory.current", "inactive_file"};
constexpr GroupFiles Version1{"memory.limit_in_bytes", "memory.usage_in_bytes",
                              "total_inactive_file"};

// The room under the tightest limit from `group` up to `mount`.
std::optional<std::int64_t> RoomAlong(const fs::path& mount, const std::string& group,
                                      const GroupFiles& files) {
    std::optional<std::int64_t> room;
    // The group's path under the mount; in a group namespace the mount is
    // the group itself and the path may not be there: then the mount alone.
    fs::path folder = (mount / fs::path(group).relative_path()).lexically_normal();
    if (!fs::is_directory(folder)) folder = mount;
    while (true) {
        const std::optional<std::string> limitText = FirstWord(folder / files.limit);
        const std::optional<std::int64_t> limit = limitText ? Number(*limitText) : std::nullopt;
        if (limit && *limit < NoLimit) {
            const std::optional<std::string> usageText = FirstWord(folder / files.usage);
            std::int64_t used = usageText ? Number(*usageText).value_or(0) : 0;
            used -= std::min(used, StatValue(folder / "memory.stat", files.inactiveFile));
            const std::int64_t here = std::max<std::int64_t>(0, *limit - used);
            room = room ? std::min(*room, here) : here;
        }
        if (folder == mount || !folder.has_relative_path() || folder == folder.parent_path()) break;
        folder = folder.parent_path();
        if (folder.string().size() < mount.string().size()) break;
    }
    return room;
}

}  // namespace

std::optional<std::int64_t> MachineMemoryAvailable(const MemorySources& sources) {
    std::ifstream info(sources.meminfo);
    std::string name;
    std::int64_t kilobytes = 0;
    std::string unit;
    while (info >> name >> kilobytes >> unit) {
        if (name == "MemAvailable:") return kilobytes * 1024;
    }
    return std::nullopt;
}

std::optional<std::int64_t> GroupMemoryRoom(const MemorySources& sources) {
    // Lines "ID:CONTROLLERS:PATH": "0::PATH" for v2, "N:memory:PATH" (the
    // controllers comma-separated) for v1's memory controller.
    std::ifstream groups(sources.ownGroups);
    std::optional<std::int64_t> room;
    auto take = [&room](std::optional<std::int64_t> found) {
        if (found) room = room ? std::min(*room, *found) : *found;
    };
    std::string line;
    while (std::getline(groups, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            take(RoomAlong(sources.groupMount, path, Version2));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "memory") take(RoomAlong(sources.groupMount / "memory", path, Version1));
        }
    }
    return room;
}

std::optional<std::int64_t> AvailableMemory(const MemorySources& sources) {
    const std::optional<std::int64_t> machine = MachineMemoryAvailable(sources);
    const std::optional<std::int64_t> group = GroupMemoryRoom(sources);
    if (machine && group) return std::min(*machine, *group);
    return machine ? machine : group;
}

int OnePieceThreads(int cores, std::optional<std::int64_t> memory, int width, int height) {
    cores = std::max(1, cores);
    if (!memory) return 0;
    // The same share of the memory as the copies take.
    const std::int64_t budget = *memory / 4 * 3;
    if (CopyMemoryBytes(width, height, cores * 3 / 2) <= budget) return 0;
    for (int threads = cores; threads > 1; --threads) {
        if (CopyMemoryBytes(width, height, threads) <= budget) return threads;
    }
    return 1;
}

}  // namespace qelth::app
