// The message thread under a flood of datagrams at the second-start socket: eight senders whose
// datagrams carry another user's credentials (only root can send those; a process of another
// user does not reach the socket's folder at all), with the program's own file logger.
#include "app/InstanceCall.h"
#include "bench/support/GuiBenchmarks.h"
#include "tests/support/ForeignSender.h"
#include "tests/support/StallWatch.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// One iteration: two seconds of flood from as many senders as the argument says (0: the same
// two seconds without a flood, the machine's own share of the stall). Counters: the longest
// stall of the message thread, the datagrams that reached the socket and what the log grew by.
void BM_InstanceCallFlood (benchmark::State& state)
{
    if (::getuid () != 0)
    {
        state.SkipWithError ("another user's credentials need root");
        return;
    }
    const auto temp = juce::File::createTempFile ("kavro-bench-instance-call");
    temp.createDirectory ();
    ::setenv ("TMPDIR", temp.getFullPathName ().toRawUTF8 (), 1);
    ::unsetenv ("XDG_RUNTIME_DIR");
    const auto logFile = temp.getChildFile ("kavro.log");
    juce::FileLogger logger (logFile, "bench");
    juce::Logger::setCurrentLogger (&logger);
    const auto settings = temp.getChildFile ("KavroPro");
    {
        InstanceCall listener (settings, [] {});
        const auto path = InstanceCall::socketFileFor (settings).getFullPathName ();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.toRawUTF8 (), path.getNumBytesAsUTF8 ());

        double longest = 0, delivered = 0;
        const auto logBefore = logFile.getSize ();
        for (auto _ : state)
        {
            std::atomic<bool> stop { false };
            std::atomic<long> sent { 0 };
            std::vector<std::thread> senders;
            for (int i = 0; i < state.range (0); ++i)
                senders.emplace_back (
                    [&]
                    {
                        // At the lowest priority: the figure is what the socket costs the
                        // message thread, not the processor time eight busy senders take.
                        ::setpriority (PRIO_PROCESS, (id_t) ::gettid (), 19);
                        const int out = ::socket (AF_UNIX, SOCK_DGRAM, 0);
                        while (! stop.load ())
                        {
                            if (sendWithCredentialsOf (out, address, 65534, InstanceCall::message))
                                ++sent;
                            else
                                std::this_thread::yield ();
                        }
                        ::close (out);
                    });
            {
                const StallWatch watch;
                juce::MessageManager::getInstance ()->runDispatchLoopUntil (2000);
                longest = std::max (longest, watch.longestMs ());
            }
            stop = true;
            for (auto& t : senders)
                t.join ();
            delivered += (double) sent.load ();
        }
        state.counters["longestStallMs"] = longest;
        state.counters["datagrams"] = benchmark::Counter (delivered, benchmark::Counter::kAvgIterations);
        state.counters["logGrowthBytes"] = (double) (logFile.getSize () - logBefore);
    }
    juce::Logger::setCurrentLogger (nullptr);
    temp.deleteRecursively ();
}
BENCHMARK (BM_InstanceCallFlood)->Arg (0)->Arg (8)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime ();
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
