// How much memory this program may still take: the machine's available
// memory, and the room left under the memory limit of the control group it
// runs in (cgroup v2 memory.max, v1 memory.limit_in_bytes, the lowest along
// the group's path), whichever is smaller. The encoder copies of a
// recording are counted against it, so that a limit smaller than the
// machine does not get them killed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qelth::app {

// Where the system says it: the process's own groups, and where the group
// file systems are mounted (v2 there, v1's memory controller in "memory").
struct MemorySources {
    std::filesystem::path meminfo = "/proc/meminfo";
    std::filesystem::path ownGroups = "/proc/self/cgroup";
    std::filesystem::path groupMount = "/sys/fs/cgroup";
};

// MemAvailable from meminfo, in bytes.
std::optional<std::int64_t> MachineMemoryAvailable(const MemorySources& sources = {});
// The room under the tightest memory limit on the process's group's path:
// the limit less what the group uses (less its inactive file cache, which
// the kernel gives back first). Nothing when no group sets a limit.
std::optional<std::int64_t> GroupMemoryRoom(const MemorySources& sources = {});
// The smaller of the two; nothing when neither is known.
std::optional<std::int64_t> AvailableMemory(const MemorySources& sources = {});

// x264 threads for a video encoded in one piece on `cores` cores: 0 (x264's
// own choice, about one and a half a core) when that fits in the memory
// that may be taken, else as many as fit (at least one).
int OnePieceThreads(int cores, std::optional<std::int64_t> memory, int width, int height);

}  // namespace qelth::app
