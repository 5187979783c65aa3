#include "core/ChildProgram.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <signal.h>

namespace
{
/** A child's finished report, waited for from the test's thread. */
struct Finished
{
    std::promise<ChildProgram::Result> promise;
    std::future<ChildProgram::Result> future = promise.get_future();

    std::function<void (ChildProgram::Result)> callback()
    {
        return [this] (ChildProgram::Result r) { promise.set_value (std::move (r)); };
    }

    bool arrives() { return future.wait_for (std::chrono::seconds (60)) == std::future_status::ready; }
};

const juce::File shell ("/bin/sh");

/** True once the process is gone: no longer there, or a zombie left for a parent that does
    not reap (an orphan's new parent in a container may be such). */
bool isGone (pid_t pid)
{
    if (::kill (pid, 0) != 0)
        return true;
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z');
}

pid_t pidIn (const juce::File& file) { return (pid_t) file.loadFileAsString().trim().getIntValue(); }

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST (ChildProgram, ReadsTheOutputAsBytesWithArgumentsAsTheyAreAndTheEnvironmentSetOverItsOwn)
{
    // A name that is not UTF-8 and a NUL come through as the bytes they are; an argument full
    // of a shell's specials reaches the program as one argument.
    TempFolder temp;
    const auto marker = temp.file ("ran");
    const std::string hostile = "$(touch " + marker.getFullPathName().toStdString() + ") `x` 'y' \"z\"";
    ::setenv ("KAVRO_CHILD_TEST", "old", 1);
    Finished done;
    ChildProgram child;
    ASSERT_TRUE (child.start (shell,
                              { "-c", "printf 'Preis 5\\200.wav\\000%s|%s|%s' \"$1\" \"$#\" \"$KAVRO_CHILD_TEST\"; exit 3", "sh", hostile },
                              { "KAVRO_CHILD_TEST=new" }, done.callback()));
    EXPECT_GT (child.getProcessId(), 0);
    ASSERT_TRUE (done.arrives());
    const auto result = done.future.get();
    EXPECT_EQ (result.output, std::string ("Preis 5\x80.wav\0", 13) + hostile + "|1|new");
    EXPECT_EQ (result.exitCode, 3);
    EXPECT_FALSE (result.ended);
    EXPECT_FALSE (child.isRunning());
    EXPECT_FALSE (marker.exists());
    ::unsetenv ("KAVRO_CHILD_TEST");

    // The same object runs the next program once the last one is over.
    Finished again;
    ASSERT_TRUE (child.start (shell, { "-c", "echo again" }, {}, again.callback()));
    ASSERT_TRUE (again.arrives());
    EXPECT_EQ (again.future.get().output, "again\n");
}

TEST (ChildProgram, EndsAChildThatRunsOnAndOneThatIgnoresTheRequest)
{
    struct Case
    {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        { "ends on SIGTERM", ": > \"$0\"; exec sleep 600" },
        { "ignores SIGTERM", "trap '' TERM; : > \"$0\"; while :; do sleep 1; done" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto ready = temp.file ("ready"); // the script is past its trap
        Finished done;
        ChildProgram child;
        ASSERT_TRUE (child.start (shell, { "-c", c.script, ready.getFullPathName().toStdString() }, {}, done.callback()));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ready.exists(); }, 30000));
        const auto pid = child.getProcessId();
        EXPECT_EQ (::kill (pid, 0), 0);
        EXPECT_EQ (done.future.wait_for (std::chrono::milliseconds (0)), std::future_status::timeout) << "it runs on";
        child.end();
        ASSERT_TRUE (done.arrives());
        const auto result = done.future.get();
        EXPECT_TRUE (result.ended);
        EXPECT_EQ (result.exitCode, -1) << "a signal ended it";
        EXPECT_FALSE (child.isRunning());
        child.end(); // nothing left to end: no signal to a process id that was reaped
    }

    // The destructor ends a child still running, and waits for its reader.
    pid_t pid = -1;
    bool heard = false;
    {
        ChildProgram child;
        ASSERT_TRUE (child.start (shell, { "-c", "exec sleep 600" }, {}, [&heard] (ChildProgram::Result r) { heard = r.ended; }));
        pid = child.getProcessId();
    }
    EXPECT_TRUE (heard);
    // Killed at once; reaped as soon as it has run, which the destructor does not wait for.
    EXPECT_TRUE (pumpMessagesUntil ([pid] { return ::kill (pid, 0) != 0; }, 30000)) << "gone and reaped";
}

TEST (ChildProgram, TheAnswerCountsWhenTheProgramExitsThoughABackgroundProcessHoldsItsOutputAndTheProcessEndsWithIt)
{
    TempFolder temp;
    const auto helper = temp.file ("helper");
    Finished done;
    ChildProgram child;
    // The helper ignores SIGTERM, and holds the output open.
    ASSERT_TRUE (child.start (shell, { "-c", "trap '' TERM; sleep 600 & echo $! > \"$0\"; echo /picked/one.wav; exit 0", helper.getFullPathName().toStdString() }, {},
                              done.callback()));
    // Slack for a busy machine; the output's end-of-file comes only with the helper, in 10 minutes.
    ASSERT_EQ (done.future.wait_for (std::chrono::seconds (20)), std::future_status::ready);
    const auto result = done.future.get();
    EXPECT_EQ (result.output, "/picked/one.wav\n");
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_FALSE (result.ended);
    EXPECT_FALSE (child.isRunning());
    const auto helperPid = pidIn (helper);
    ASSERT_GT (helperPid, 0);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return isGone (helperPid); }, 30000)) << "the helper in its group ends with the child";
    if (! isGone (helperPid))
        ::kill (helperPid, SIGKILL);
}

TEST (ChildProgram, AnOutputPastTheBoundIsKeptUpToItAndSaidToBeCut)
{
    struct Case
    {
        const char* what;
        std::size_t bytes;
        bool cut;
    };
    const Case cases[] = {
        { "a few names", 100, false },
        { "exactly the bound", ChildProgram::maxOutputBytes, false },
        { "one byte past the bound", ChildProgram::maxOutputBytes + 1, true },
        { "a name cut in the middle of a read", ChildProgram::maxOutputBytes + 1000, true },
        { "far past it", 3 * ChildProgram::maxOutputBytes, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Finished done;
        ChildProgram child;
        ASSERT_TRUE (child.start (shell, { "-c", "head -c \"$0\" /dev/zero | tr '\\0' x", std::to_string (c.bytes) }, {}, done.callback()));
        ASSERT_TRUE (done.arrives());
        const auto result = done.future.get();
        EXPECT_EQ (result.exitCode, 0);
        EXPECT_EQ (result.cut, c.cut);
        EXPECT_EQ (result.output, std::string (std::min (c.bytes, ChildProgram::maxOutputBytes), 'x'));
    }
}

// The program mode of the test below: the test binary, started again with a folder in
// KAVRO_CHILD_HOST_FOLDER, starts a child that ignores SIGTERM and a helper in its group that
// ignores it too, writes their process ids and waits to be killed.
TEST (ChildProgramHost, DISABLED_StartsAChildAndWaits)
{
    const char* path = std::getenv ("KAVRO_CHILD_HOST_FOLDER");
    if (path == nullptr)
        GTEST_SKIP() << "the program of ChildProgram.TheChildsWholeGroupEndsWhenTheProgramIsKilled";
    const juce::File folder (path);
    ChildProgram child;
    ASSERT_TRUE (child.start (shell,
                              { "-c", "trap '' TERM; sleep 600 & echo $! > \"$0/helper\"; echo $$ > \"$0/child\"; : > \"$0/ready\"; while :; do sleep 1; done",
                                folder.getFullPathName().toStdString() },
                              {}, nullptr));
    for (;;)
        juce::Thread::sleep (1000);
}

TEST (ChildProgram, TheChildsWholeGroupEndsWhenTheProgramIsKilled)
{
    TempFolder folder;
    ::setenv ("KAVRO_CHILD_HOST_FOLDER", folder.get().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess program;
    const bool started = program.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                            "--gtest_filter=ChildProgramHost.DISABLED_StartsAChildAndWaits",
                                                            "--gtest_also_run_disabled_tests" },
                                        0);
    ::unsetenv ("KAVRO_CHILD_HOST_FOLDER");
    ASSERT_TRUE (started);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return folder.file ("ready").exists() && pidIn (folder.file ("helper")) > 0; }, 60000));
    const auto childPid = pidIn (folder.file ("child")), helperPid = pidIn (folder.file ("helper"));
    ASSERT_GT (childPid, 0);
    EXPECT_FALSE (isGone (childPid));
    EXPECT_FALSE (isGone (helperPid));

    ASSERT_TRUE (program.kill()); // SIGKILL: no destructor runs
    EXPECT_TRUE (pumpMessagesUntil ([&] { return isGone (childPid); }, 30000)) << "the child ignores SIGTERM";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return isGone (helperPid); }, 30000)) << "the helper in the child's group";
    for (const auto pid : { childPid, helperPid })
        if (! isGone (pid))
            ::kill (pid, SIGKILL);
}

TEST (ChildProgram, EndingOrDestroyingReturnsAtOnceAndTakesTheHelpersWithTheChild)
{
    // The child starts a helper that holds its output; with the first two cases both ignore SIGTERM.
    struct Case
    {
        const char* what;
        const char* script;
        bool destroy;
    };
    const char* const ignoring = "trap '' TERM; sleep 600 & echo $! > \"$1\"; : > \"$0\"; while :; do sleep 1; done";
    const char* const obeying = "sleep 600 & echo $! > \"$1\"; : > \"$0\"; exec sleep 600";
    const Case cases[] = {
        { "end() of one that ignores SIGTERM", ignoring, false },
        { "destruction of one that ignores SIGTERM", ignoring, true },
        { "end() of one that obeys", obeying, false },
        { "destruction of one that obeys", obeying, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto ready = temp.file ("ready"), helper = temp.file ("helper");
        Finished done;
        auto child = std::make_unique<ChildProgram>();
        ASSERT_TRUE (child->start (shell, { "-c", c.script, ready.getFullPathName().toStdString(), helper.getFullPathName().toStdString() }, {},
                                   done.callback()));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ready.exists() && pidIn (helper) > 0; }, 30000));
        const auto childPid = child->getProcessId();
        const auto start = std::chrono::steady_clock::now();
        if (c.destroy)
            child.reset();
        else
            child->end();
        const auto tookMs = millisecondsSince (start);
        if (c.destroy)
        {
            EXPECT_EQ (done.future.wait_for (std::chrono::seconds (0)), std::future_status::ready) << "reported before the destructor returns";
        }
        ASSERT_TRUE (done.arrives()) << "the group is killed after the grace time";
        const auto result = done.future.get();
        EXPECT_TRUE (result.ended);
        EXPECT_EQ (result.exitCode, -1);
        child.reset();
        // Slack for a busy machine: a grace time of seconds, or a join until the helper ends, is
        // what this catches.
        EXPECT_LT (tookMs, 1000.0);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ::kill (childPid, 0) != 0; }, 30000)) << "gone and reaped";
        const auto helperPid = pidIn (helper);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return isGone (helperPid); }, 30000)) << "the helper ends with the child";
        if (! isGone (helperPid))
            ::kill (helperPid, SIGKILL);
    }
}

TEST (ChildProgram, FindsProgramsOnThePathAndRefusesWhatCannotRun)
{
    TempFolder temp;
    const auto script = temp.file ("kavro-child-test-tool");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE (temp.file ("not-runnable").replaceWithText ("x"));
    ASSERT_TRUE (temp.file ("a folder").createDirectory());
    ASSERT_TRUE (script.setExecutePermission (true));

    const juce::String oldPath (std::getenv ("PATH"));
    // A folder given relative to wherever the program was started is not searched.
    ::setenv ("PATH", ("relative/bin:" + temp.get().getFullPathName() + "/:" + oldPath).toRawUTF8(), 1);
    EXPECT_EQ (ChildProgram::find ("kavro-child-test-tool"), script);
    EXPECT_EQ (ChildProgram::find ("not-runnable"), juce::File());
    EXPECT_EQ (ChildProgram::find ("a folder"), juce::File());
    EXPECT_EQ (ChildProgram::find ("kavro-no-such-program-here"), juce::File());
    EXPECT_EQ (ChildProgram::find (""), juce::File());
    EXPECT_EQ (ChildProgram::find (script.getFullPathName()), script);
    EXPECT_EQ (ChildProgram::find (temp.file ("not-runnable").getFullPathName()), juce::File());
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    // A file that cannot be run: the child reports the shell's "cannot execute" status.
    Finished done;
    ChildProgram child;
    EXPECT_FALSE (child.start (juce::File(), {}, {}, done.callback()));
    ASSERT_TRUE (child.start (temp.file ("not-runnable"), {}, {}, done.callback()));
    ASSERT_TRUE (done.arrives());
    EXPECT_EQ (done.future.get().exitCode, 127);
}
