// SYNC pressed by hand on a deck whose tempo sync matches at half or double tempo, heard
// through the engine's callback: where the beats fall, and whether the playhead is pulled.

#include "tests/ui/deck/DeckPanelRig.h"

#include <algorithm>
#include <cmath>

using namespace paneltest;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double burstSeconds = 0.025;

/** A track of Hann-shaped tone bursts (25 ms) on every beat from 0 s, over a steady sine
    when `hum` is above 0: any jump of the playhead breaks the sine. */
juce::AudioBuffer<float> burstTrack (double bpm, double burstHz, double humHz, double seconds, double rate)
{
    const int n = (int) (seconds * rate), burst = (int) (burstSeconds * rate);
    const double period = 60.0 / bpm * rate;
    juce::AudioBuffer<float> out (2, n);
    for (int i = 0; i < n; ++i)
    {
        const double k = std::fmod ((double) i, period);
        double v = humHz > 0.0 ? 0.12 * std::sin (twoPi * humHz * i / rate) : 0.0;
        if (k < burst)
            v += 0.25 * (0.5 - 0.5 * std::cos (twoPi * k / burst)) * std::sin (twoPi * burstHz * i / rate);
        out.setSample (0, i, (float) v);
        out.setSample (1, i, (float) v);
    }
    return out;
}

/** Where the bursts at `hz` start in x[from, to), in seconds, for a track played at `speed`:
    the peaks of the tone's envelope (shifted down by hz, smoothed twice over 5 ms) above a
    third of its largest, at least 60 ms apart, are the bursts' centres. */
std::vector<double> burstStarts (const std::vector<float>& x, double rate, double hz, double speed, size_t from, size_t to)
{
    to = std::min (to, x.size());
    const auto width = (size_t) (0.005 * rate);
    const size_t n = to - from;
    std::vector<double> re (n), im (n);
    for (size_t i = 0; i < n; ++i)
    {
        re[i] = x[from + i] * std::cos (twoPi * hz * (double) (from + i) / rate);
        im[i] = -x[from + i] * std::sin (twoPi * hz * (double) (from + i) / rate);
    }
    const auto smooth = [width] (std::vector<double>& v)
    {
        std::vector<double> out (v.size(), 0.0);
        double sum = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
        {
            sum += v[i];
            if (i >= width)
                sum -= v[i - width];
            out[i] = sum / (double) width;
        }
        v.swap (out);
    };
    for (int pass = 0; pass < 2; ++pass)
    {
        smooth (re);
        smooth (im);
    }
    std::vector<double> env (n);
    double peak = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        env[i] = std::hypot (re[i], im[i]);
        peak = std::max (peak, env[i]);
    }
    std::vector<size_t> peaks;
    const auto gap = (size_t) (0.06 * rate);
    for (size_t i = 1; i + 1 < env.size(); ++i)
    {
        if (env[i] < peak / 3.0 || env[i] < env[i - 1] || env[i] < env[i + 1])
            continue;
        if (! peaks.empty() && i - peaks.back() < gap)
        {
            if (env[i] > env[peaks.back()])
                peaks.back() = i;
            continue;
        }
        peaks.push_back (i);
    }
    // Two box filters lag by one width; a burst's centre is half its length after its start.
    std::vector<double> starts;
    for (const auto i : peaks)
        starts.push_back (((double) (i + from) - (double) width + 1.0) / rate - 0.5 * burstSeconds / speed);
    return starts;
}

/** Samples of x[from, to) where the signal breaks: a fourth difference above `limit`, away
    from the bursts (40 ms around each start), where the signal is the smooth sine alone. */
int breaks (const std::vector<float>& x, double rate, size_t from, size_t to, const std::vector<double>& bursts, double limit)
{
    int count = 0;
    size_t next = 0;
    for (size_t i = std::max<size_t> (from, 4); i < std::min (to, x.size()); ++i)
    {
        const double t = (double) i / rate;
        while (next < bursts.size() && bursts[next] < t - 0.04)
            ++next;
        if (next < bursts.size() && std::abs (bursts[next] - t) < 0.04)
            continue;
        const double d4 = x[i] - 4.0 * x[i - 1] + 6.0 * x[i - 2] - 4.0 * x[i - 3] + x[i - 4];
        count += std::abs (d4) > limit ? 1 : 0;
    }
    return count;
}
} // namespace

TEST_F (PanelRig, SyncByHandLocksAcrossHalfAndDoubleTempoWithoutPullingThePlayhead)
{
    struct Case
    {
        double masterBpm, ownBpm, fold; ///< fold: the synced deck's beats per master beat
    };
    // A new user's pair (the synced deck plays at double tempo), the doubling of a slow
    // master, and a deck halved to a fast one.
    const Case cases[] = { { 119.99, 160.56, 2.0 }, { 70.0, 128.0, 2.0 }, { 140.0, 90.0, 0.5 } };
    const double rate = rig.device->getCurrentSampleRate();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.masterBpm) + " against " + juce::String (c.ownBpm));
        const auto masterFile = rig.writeTrack ("master" + juce::String (c.masterBpm) + ".wav",
                                                burstTrack (c.masterBpm, 3000.0, 0.0, 50.0, rate));
        const auto ownFile = rig.writeTrack ("own" + juce::String (c.ownBpm) + ".wav",
                                             burstTrack (c.ownBpm, 1000.0, 220.0, 50.0, rate));
        ASSERT_TRUE (rig.load (0, masterFile, viewtest::loadInfo (c.masterBpm)));
        ASSERT_TRUE (rig.load (1, ownFile, viewtest::loadInfo (c.ownBpm)));
        rig.engine.setMasterDeck (0);
        auto& p = panel (1);
        tick (p);

        // The master plays; the other deck starts a little later, off its beat, and SYNC is
        // pressed on it.
        rig.togglePlay (0);
        rig.pumpSeconds (0.37);
        rig.togglePlay (1);
        rig.pumpSeconds (0.5);
        ASSERT_TRUE (p.syncButton.isEnabled());
        pressAndRelease (p.syncButton);
        ASSERT_TRUE (rig.deck (1).syncEnabled.load());
        const double ratio = c.masterBpm / c.ownBpm * c.fold;
        rig.device->clearRecorded();

        // Four of the master's bars, then six more heard.
        const double bar = 240.0 / c.masterBpm;
        for (double t = 0.0; t < 10.0 * bar; t += 0.05)
        {
            rig.pumpSeconds (0.05);
            tick (p);
        }
        EXPECT_NEAR (rig.deck (1).appliedRatio.load(), ratio, 1.0e-9);

        const auto& out = rig.device->recorded (0);
        const auto from = (size_t) (4.0 * bar * rate);
        const auto masterBeats = burstStarts (out, rate, 3000.0, 1.0, from, out.size());
        const auto ownBeats = burstStarts (out, rate, 1000.0 * ratio, ratio, from, out.size());
        ASSERT_GE (masterBeats.size(), 20u);
        // Each beat of the slower grid has a beat of the faster one on it.
        const auto& slower = c.fold > 1.0 ? masterBeats : ownBeats;
        const auto& faster = c.fold > 1.0 ? ownBeats : masterBeats;
        double worst = 0.0;
        for (const double t : slower)
        {
            double nearest = 1.0;
            for (const double u : faster)
                nearest = std::min (nearest, std::abs (u - t));
            worst = std::max (worst, nearest);
        }
        EXPECT_LT (worst, 0.002) << "worst beat offset in seconds";
        EXPECT_GE (faster.size(), 2 * slower.size() - 2);

        // Locked, the playhead runs on: the steady sine under the bursts never breaks.
        std::vector<double> bursts (masterBeats);
        bursts.insert (bursts.end(), ownBeats.begin(), ownBeats.end());
        std::sort (bursts.begin(), bursts.end());
        EXPECT_EQ (breaks (out, rate, from, out.size(), bursts, 0.002), 0);

        // Nor does the panel warn of an offset that is not there.
        EXPECT_EQ (p.syncWarning, 0);

        panels.clear();
        rig.deck (1).syncEnabled = false;
        rig.deck (0).ejectTrack();
        rig.deck (1).ejectTrack();
        rig.pumpBlocks (1);
    }
}
