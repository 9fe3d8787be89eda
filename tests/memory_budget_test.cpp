// The memory the encoder copies are sized from: the machine's available
// memory and the room under the control group's limit, read from fixture
// files laid out as the kernel lays them out.
#include "app/export/memory_budget.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/export/record_chunks.hpp"
#include "tests/module_fixtures.hpp"

namespace qelth::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t GiB = std::int64_t{1} << 30;
constexpr std::int64_t MiB = std::int64_t{1} << 20;

// Writing again replaces the old text. The stream is a temporary, closed at the end of its
// statement, so the code under test reads the complete file.
void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A /proc and /sys/fs/cgroup of one's own.
struct System {
    // The folder must be declared before the sources, whose initial values are built from its
    // path. It goes away with the System, and the fixture files with it.
    TempFolder folder;
    app::MemorySources sources{folder.Path() / "meminfo", folder.Path() / "cgroup",
                               folder.Path() / "mount"};
    // The path must be relative: joining one that starts with "/" would drop the mount and point
    // at the real file system.
    fs::path Group(const std::string& path) const { return sources.groupMount / path; }
    // Only the group list and meminfo are written here; a test adds the limit files itself. The
    // available figure is in KiB as in /proc/meminfo, and MemFree is kept tiny so that reading the
    // wrong line would show.
    System(const std::string& groups, std::int64_t availableKiB) {
        Put(sources.ownGroups, groups);
        Put(sources.meminfo,
            "MemTotal:       65000000 kB\nMemFree:         1000 kB\n"
            "MemAvailable:   " +
                std::to_string(availableKiB) + " kB\n");
    }
};

TEST(MemoryBudget, TheTightestLimitOnTheGroupsPathCounts) {
    const std::int64_t machine = 60 * GiB;
    struct Case {
        const char* name;
        std::string groups;                                      // /proc/self/cgroup
        std::vector<std::pair<std::string, std::string>> files;  // under the mount
        // Empty means that no limit applies, which differs from 0: a limit with nothing left under
        // it.
        std::optional<std::int64_t> room;
    };
    // Room is the limit less what is used, with inactive file cache counted as free: the first
    // case gives 2048 - (500 - 100) = 1648 MiB. A parent's limit counts as well, so the second
    // gives 1024 - 200 = 824 MiB. Use above the limit gives 0, not a negative number. Where the
    // usage file is absent, as in the case with both versions, the whole limit is expected as
    // room. The v1 case takes its cache figure from total_inactive_file, the v2 case from
    // inactive_file.
    const Case cases[] = {
        {"v2, a 2 GiB limit, 500 MiB used of which 100 MiB inactive cache",
         "0::/user.slice/show.scope\n",
         {{"user.slice/show.scope/memory.max", "2147483648\n"},
          {"user.slice/show.scope/memory.current", std::to_string(500 * MiB) + "\n"},
          {"user.slice/show.scope/memory.stat",
           "anon 1\ninactive_file " + std::to_string(100 * MiB) + "\nactive_file 3\n"}},
         2 * GiB - 400 * MiB},
        {"v2, no limit here but 1 GiB on the parent",
         "0::/user.slice/show.scope\n",
         {{"user.slice/show.scope/memory.max", "max\n"},
          {"user.slice/show.scope/memory.current", "0\n"},
          {"user.slice/memory.max", "1073741824\n"},
          {"user.slice/memory.current", std::to_string(200 * MiB) + "\n"}},
         GiB - 200 * MiB},
        {"v2, no limit anywhere", "0::/a\n", {{"a/memory.max", "max\n"}}, std::nullopt},
        {"v2 in a group namespace: the mount is the group",
         "0::/\n",
         {{"memory.max", "2147483648\n"}, {"memory.current", "0\n"}},
         2 * GiB},
        {"v2 over the limit: no room",
         "0::/a\n",
         {{"a/memory.max", "1000\n"}, {"a/memory.current", "5000\n"}},
         0},
        {"v1, the memory controller among others",
         "12:pids:/x\n4:cpuacct,memory:/docker/abc\n0::/\n",
         {{"memory/docker/abc/memory.limit_in_bytes", "2147483648\n"},
          {"memory/docker/abc/memory.usage_in_bytes", std::to_string(300 * MiB) + "\n"},
          {"memory/docker/abc/memory.stat",
           "cache 5\ntotal_inactive_file " + std::to_string(100 * MiB) + "\n"}},
         2 * GiB - 200 * MiB},
        {"v1 unlimited (the kernel's 2^63 - 4096)",
         "4:memory:/a\n",
         {{"memory/a/memory.limit_in_bytes", "9223372036854771712\n"}},
         std::nullopt},
        {"v1 and v2 both limited: the smaller",
         "4:memory:/a\n0::/b\n",
         {{"memory/a/memory.limit_in_bytes", std::to_string(3 * GiB)},
          {"b/memory.max", std::to_string(GiB)}},
         GiB},
        {"unreadable nonsense", "garbage\n::\n0::/a\n", {{"a/memory.max", "lots\n"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh System for each case keeps one case's limit files from reaching the next.
        const System system(c.groups, machine / 1024);
        for (const auto& [path, text] : c.files) Put(system.Group(path), text);
        EXPECT_EQ(app::GroupMemoryRoom(system.sources), c.room) << c.name;
        // The machine's 60 GiB is an upper bound on the group's room, and is the answer itself
        // when no group sets a limit.
        EXPECT_EQ(app::AvailableMemory(system.sources),
                  c.room ? std::min(*c.room, machine) : machine)
            << c.name;
    }
}

TEST(MemoryBudget, TheCopiesFitInAGroupsLimitThoughTheMachineHasMore) {
    System system("0::/show\n", 60 * GiB / 1024);
    Put(system.Group("show/memory.max"), std::to_string(2 * GiB));
    Put(system.Group("show/memory.current"), "0");
    EXPECT_EQ(app::MachineMemoryAvailable(system.sources), 60 * GiB);
    // 4096x2160 on 15 cores: the machine's memory takes a copy per core,
    // the group's 2 GiB holds none beside the recording: one piece (as
    // --record-jobs 1).
    const int byMachine =
        app::DefaultChunkJobs(15, app::MachineMemoryAvailable(system.sources), 4096, 2160);
    const int byGroup = app::DefaultChunkJobs(15, app::AvailableMemory(system.sources), 4096, 2160);
    EXPECT_EQ(byMachine, 15);
    EXPECT_EQ(byGroup, 1);
    // A 16 GiB group takes a few copies of 4096x2160, each within its share.
    Put(system.Group("show/memory.max"), std::to_string(16 * GiB));
    // The limit is read again at each call, so the rewritten file takes effect in the same System;
    // memory.current still says 0.
    const int some = app::DefaultChunkJobs(15, app::AvailableMemory(system.sources), 4096, 2160);
    EXPECT_GT(some, 1);
    EXPECT_LT(some, 15);
    // The cores are shared out by whole-number division, so 4 copies would get 15 / 4 = 3 threads
    // each. All the copies together must stay within the group's limit.
    EXPECT_LE(some * app::CopyMemoryBytes(4096, 2160, 15 / some), 16 * GiB);
}

TEST(MemoryBudget, OnePieceTakesNoMoreThreadsThanTheMemoryHolds) {
    // Plenty: x264 chooses. 2 GiB at 4096x2160: a single thread (each one
    // more holds ten more pictures). Nothing known: x264 chooses.
    EXPECT_EQ(app::OnePieceThreads(15, 60 * GiB, 4096, 2160), 0);
    EXPECT_EQ(app::OnePieceThreads(15, 2 * GiB, 4096, 2160), 1);
    EXPECT_EQ(app::OnePieceThreads(15, std::nullopt, 4096, 2160), 0);
    // With 4 GiB the expected ceiling is 3 GiB, a quarter being left over. The checks below pin
    // the result to the largest count that fits: this many threads stay within 3 GiB and one more
    // does not. Asking for more than 1 also rules out 0, the answer that leaves the choice to
    // x264.
    const int threads = app::OnePieceThreads(15, 4 * GiB, 4096, 2160);
    EXPECT_GT(threads, 1);
    EXPECT_LE(app::CopyMemoryBytes(4096, 2160, threads), 3 * GiB);
    EXPECT_GT(app::CopyMemoryBytes(4096, 2160, threads + 1), 3 * GiB);
}

}  // namespace
}  // namespace qelth::testing
