// OSC under a flood: a sender on 127.0.0.1 writes 10,000 messages a second for 2 s (crossfader
// values and freeze releases, which the control reads and throws away) and a take every
// 20 ms. Reported: the latency from sending a take to the take action on the message thread
// (goal: under 50 ms at the worst), takes lost, and how much the resident memory grew.

#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "bench/support/PeakMemory.h"
#include "vfx/editors/VfxOscControl.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

juce::MemoryBlock bytesOf (const juce::String& address, std::vector<juce::OSCArgument> arguments)
{
    return vfx::oscpacket::write ({ address, std::move (arguments) });
}

void BM_OscFloodTakeLatency (benchmark::State& state)
{
    constexpr int messagesPerSecond = 10000, seconds = 2, takeEveryMs = 20;

    for (auto _ : state)
    {
        vfx::VfxControlRegistry registry;
        std::atomic<Clock::rep> takeSentAt { 0 };
        std::vector<double> latenciesMs; // message thread
        std::atomic<int> takesSeen { 0 };
        registry.addTrigger ("vfx.take", "Take", [&] {
            latenciesMs.push_back (std::chrono::duration<double, std::milli> (Clock::now().time_since_epoch()
                                                                              - Clock::duration (takeSentAt.load()))
                                       .count());
            ++takesSeen;
        });
        registry.actions.push_back ({ "vfx.crossfader", "VFX-Crossfader", true, {}, [] (float) {} });

        vfx::VfxOscControl control (registry);
        juce::DatagramSocket probe;
        probe.bindToPort (0, "127.0.0.1");
        const auto port = probe.getBoundPort();
        probe.shutdown();
        if (! control.start (port))
        {
            state.SkipWithError ("no free port");
            return;
        }

        const auto rssBefore = peakmemory::currentResidentBytes();
        std::atomic<bool> done { false };
        int takesSent = 0;
        std::thread sender ([&] {
            juce::DatagramSocket socket;
            const auto take = bytesOf ("/vfx/program/take", {});
            const auto release = bytesOf ("/vfx/program/freeze", { juce::OSCArgument (0) });
            const auto start = Clock::now();
            int sent = 0;
            for (int ms = 0; ms < seconds * 1000; ++ms)
            {
                std::this_thread::sleep_until (start + std::chrono::milliseconds (ms));
                // Each millisecond catches up to 10 messages per elapsed millisecond.
                for (; sent < (ms + 1) * messagesPerSecond / 1000; ++sent)
                {
                    const auto fader = bytesOf ("/vfx/program/crossfader", { juce::OSCArgument ((float) (sent % 100) / 100.0f) });
                    const auto& b = sent % 2 == 0 ? fader : release;
                    socket.write ("127.0.0.1", port, b.getData(), (int) b.getSize());
                }
                // One take at a time in flight, so each latency belongs to its own take; one
                // unanswered for 200 ms counts as lost.
                const auto previousAnswered = takesSeen.load() >= takesSent
                                              || Clock::now() - Clock::time_point (Clock::duration (takeSentAt.load())) > std::chrono::milliseconds (200);
                if (ms % takeEveryMs == 0 && previousAnswered)
                {
                    takeSentAt = Clock::now().time_since_epoch().count();
                    socket.write ("127.0.0.1", port, take.getData(), (int) take.getSize());
                    ++takesSent;
                }
            }
            done = true;
        });
        pumpUntil ([&] { return done.load(); });
        sender.join();
        pumpUntil ([&] { return takesSeen.load() >= takesSent; }, 1000);

        std::sort (latenciesMs.begin(), latenciesMs.end());
        state.counters["takes"] = (double) latenciesMs.size();
        state.counters["takesLost"] = (double) (takesSent - (int) latenciesMs.size());
        state.counters["latencyMedianMs"] = latenciesMs.empty() ? -1.0 : latenciesMs[latenciesMs.size() / 2];
        state.counters["latencyMaxMs"] = latenciesMs.empty() ? -1.0 : latenciesMs.back();
        state.counters["rssGrowthKB"] = (double) (peakmemory::currentResidentBytes() - rssBefore) / 1024.0;
    }
}
BENCHMARK (BM_OscFloodTakeLatency)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    return runGuiBenchmarks (argc, argv);
}
