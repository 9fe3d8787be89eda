// What a stopped run and a stopped helper say: the signal by name, and who
// stopped what.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/stop_message.hpp"
#include "media/child_process.hpp"

namespace qelth::testing {
namespace {

// The description must stay empty until Finish has reaped the child; only after that can
// HowItEnded tell an exit from a signal.
TEST(StopMessage, AChildsEndIsSaidWithTheSignalsName) {
    struct Case {
        std::vector<std::string> command;
        const char* said;
    };
    // In sh, $$ is the shell's own process id, so each kill ends the very child that was started,
    // which then has a signal to report instead of an exit status.
    const Case cases[] = {
        {{"sh", "-c", "exit 0"}, "exit status 0"},
        {{"sh", "-c", "exit 3"}, "exit status 3"},
        {{"sh", "-c", "kill -KILL $$"}, "killed by signal 9 (SIGKILL; out of memory?)"},
        {{"sh", "-c", "kill -TERM $$"}, "killed by signal 15 (SIGTERM)"},
        {{"sh", "-c", "kill -SEGV $$"}, "killed by signal 11 (SIGSEGV)"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto child = media::ChildProcess::Start(c.command, error);
        ASSERT_NE(child, nullptr) << error;
        EXPECT_EQ(child->HowItEnded(), "") << "before it is reaped";
        const int status = child->Finish();
        EXPECT_EQ(child->HowItEnded(), c.said) << c.command.back();
        // Searching with rfind from position 0 is a starts-with check, so a negative status must
        // go with a killed child and with nothing else. For "exit status 3" it gives npos, and the
        // status must then be zero or more.
        EXPECT_EQ(status < 0, std::string(c.said).rfind("killed", 0) == 0);
    }
}

TEST(StopMessage, TheRunSaysWhichSignalStoppedItAndWhatWasLost) {
    EXPECT_EQ(app::StoppedLine(SIGINT, 0), "interrupted by SIGINT (Ctrl+C); nothing was saved");
    EXPECT_EQ(app::StoppedLine(SIGTERM, 0), "stopped by SIGTERM; nothing was saved");
    // The second argument changes the ending: with 0 nothing was saved, with 2 the loss is limited
    // to what came after those pictures.
    EXPECT_EQ(app::StoppedLine(SIGHUP, 2),
              "stopped by SIGHUP (the terminal was closed); nothing was saved after the pictures "
              "above");
    // With signal number 0 there is no name to give, so the line has none.
    EXPECT_EQ(app::StoppedLine(0, 0), "stopped; nothing was saved");
}

TEST(StopMessage, ACopyStoppedByOthersIsNotTheUsersInterrupt) {
    struct Case {
        int status;
        const char* how;
        const char* said;
        const char* line;
    };
    // Both rows with status 130 differ only in the copy's own words: of "stopped by SIGTERM;
    // nothing was saved" the line keeps the part before the semicolon, and without any words it
    // ends at "stopped".
    const Case cases[] = {
        {-1, "killed by signal 9 (SIGKILL; out of memory?)", "",
         "a copy of the encoder was killed by signal 9 (SIGKILL; out of memory?)"},
        {130, "exit status 130", "stopped by SIGTERM; nothing was saved",
         "a copy of the encoder was stopped by SIGTERM"},
        {130, "exit status 130", "", "a copy of the encoder was stopped"},
        {1, "exit status 1", "", "a part of the video could not be encoded (exit status 1)"},
        // Its own line says what failed: that is quoted.
        {1, "exit status 1", "cannot write x: disk full", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::StoppedCopyLine(c.status, c.how, c.said), c.line) << c.how << c.said;
    }
}

}  // namespace
}  // namespace qelth::testing
