/*
 * Times complete runs of the program as a child process. Environment, arguments and output
 * redirection are prepared once, outside the timed loop; each iteration then spawns the child,
 * waits for it and checks its exit code, and the first failure ends the benchmark. Wall time is
 * reported because the work happens in another process.
 */
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
// "KavroPro --install-status" from exec to exit, with no display and a throw-away home.
void BM_InstallStatusTool (benchmark::State& state)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-app-home");
    home.createDirectory ();
    std::vector<std::string> env{"HOME=" + home.getFullPathName ().toStdString (),
                                 "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName ().toStdString (), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    // envp only borrows the strings' buffers, so env must stay alive and unchanged until the last
    // spawn.
    for (auto& e : env)
        envp.push_back (e.data ());
    envp.push_back (nullptr);
    std::string exe = KAVRO_APP_BINARY, arg = "--install-status";
    char* argv[] = {exe.data (), arg.data (), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Keeps the child's standard output out of the benchmark's own report.
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

    for (auto _ : state)
    {
        pid_t pid = 0;
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv, envp.data ()) != 0)
        {
            state.SkipWithError ("cannot start the program");
            break;
        }
        int status = 0;
        waitpid (pid, &status, 0);
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            state.SkipWithError ("the tool failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy (&actions);
    home.deleteRecursively ();
}
BENCHMARK (BM_InstallStatusTool)->Unit (benchmark::kMillisecond)->UseRealTime ();
} // namespace

BENCHMARK_MAIN ();
