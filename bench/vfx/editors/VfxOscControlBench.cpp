// OSC under a flood: a sender on 127.0.0.1 writes 10,000 messages a second for 2 s (crossfader
// values and freeze releases, which the control reads and throws away) and a take every
// 20 ms. Reported: the latency from sending a take to the take action on the message thread
// (goal: under 50 ms at the worst), takes lost, and how much the resident memory grew.
// Once against a bare control whose actions do nothing, once against the scenes workspace,
// whose crossfader moves its slider and whose take starts a real take.

#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "bench/support/PeakMemory.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudioDevice.h"
#include "vfx/editors/VfxOscControl.h"
#include "vfx/editors/VfxScenesWorkspace.h"
#include "vfx/engine/VfxEngine.h"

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

int freePort()
{
    juce::DatagramSocket probe;
    probe.bindToPort (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.shutdown();
    return port;
}

/** Notes when each take reached its action; the take action calls arrived(). */
struct TakeProbe
{
    void arrived()
    {
        latenciesMs.push_back (
            std::chrono::duration<double, std::milli> (Clock::now().time_since_epoch() - Clock::duration (sentAt.load())).count());
        ++seen;
    }

    std::atomic<Clock::rep> sentAt { 0 };
    std::vector<double> latenciesMs; // message thread
    std::atomic<int> seen { 0 };
};

/** Floods the port for two seconds with a take every 20 ms and reports what the probe saw. */
void flood (benchmark::State& state, int port, TakeProbe& probe)
{
    constexpr int messagesPerSecond = 10000, seconds = 2, takeEveryMs = 20;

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
            const auto previousAnswered = probe.seen.load() >= takesSent
                                          || Clock::now() - Clock::time_point (Clock::duration (probe.sentAt.load()))
                                                 > std::chrono::milliseconds (200);
            if (ms % takeEveryMs == 0 && previousAnswered)
            {
                probe.sentAt = Clock::now().time_since_epoch().count();
                socket.write ("127.0.0.1", port, take.getData(), (int) take.getSize());
                ++takesSent;
            }
        }
        done = true;
    });
    pumpUntil ([&] { return done.load(); });
    sender.join();
    pumpUntil ([&] { return probe.seen.load() >= takesSent; }, 1000);

    auto& latencies = probe.latenciesMs;
    std::sort (latencies.begin(), latencies.end());
    state.counters["takes"] = (double) latencies.size();
    state.counters["takesLost"] = (double) (takesSent - (int) latencies.size());
    state.counters["latencyMedianMs"] = latencies.empty() ? -1.0 : latencies[latencies.size() / 2];
    state.counters["latencyMaxMs"] = latencies.empty() ? -1.0 : latencies.back();
    state.counters["rssGrowthKB"] = (double) (peakmemory::currentResidentBytes() - rssBefore) / 1024.0;
}

void BM_OscFloodTakeLatency (benchmark::State& state)
{
    for (auto _ : state)
    {
        TakeProbe probe;
        vfx::VfxControlRegistry registry;
        registry.addTrigger ("vfx.take", "Take", [&] { probe.arrived(); });
        registry.actions.push_back ({ "vfx.crossfader", "VFX-Crossfader", true, {}, [] (float) {} });

        vfx::VfxOscControl control (registry);
        if (! control.start (freePort()))
        {
            state.SkipWithError ("no free port");
            return;
        }
        flood (state, control.getPort(), probe);
    }
}

void BM_OscFloodWorkspaceTake (benchmark::State& state)
{
    for (auto _ : state)
    {
        TempHome home;
        AudioEngine audio { nullptr };
        testdevice::open (audio.deviceManager, 2, 48000.0, 256);
        vfx::VfxEngine engine (audio, home.get().getChildFile ("VFX"));
        vfx::VfxScenesWorkspace workspace (engine, {}, {}, freePort());
        workspace.setSize (1200, 700);
        if (! workspace.oscControl->isRunning())
        {
            state.SkipWithError ("no free port");
            return;
        }
        TakeProbe probe;
        auto* take = workspace.registry.find ("vfx.take");
        take->trigger = [&probe, takeWork = take->trigger] {
            probe.arrived();
            takeWork();
        };
        flood (state, workspace.oscControl->getPort(), probe);
    }
}
} // namespace

BENCHMARK (BM_OscFloodTakeLatency)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_OscFloodWorkspaceTake)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

int main (int argc, char** argv)
{
    return runGuiBenchmarks (argc, argv);
}
