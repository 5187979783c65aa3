// Accuracy and cost of the program's three beat trackers and of aubio ("aubio tempo", when
// installed: "aubio beat") on a generated corpus: kick grooves (kick, snare, hi-hats, accented downbeats)
// and plain click tracks from 85 to 175 BPM, 60 s each at 44.1 kHz.
//
// Columns: tempo within 4 % (acc1) and within 4 % of an octave or a third (acc2); beat
// F-measure with a 70 ms window; first downbeat within 70 ms of a true one (trackers that
// report one); CPU seconds per minute of audio. Usage: bench_tracker_comparison [seconds]

#include "analysis/BeatTracker.h"
#include "analysis/DynamicBeatgrid.h"
#include "analysis/LibrosaBeatTracker.h"
#include "tests/analysis/Grooves.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace
{
// Shared by the generated audio, the WAV files and each conversion between samples and seconds, so
// beat times and sample counts refer to the same clock.
constexpr double rate = 44100.0;

// One corpus entry: the audio together with the truth it is scored against. Beat times are in
// seconds and must ascend, because fMeasure searches them by bisection.
struct Piece
{
    juce::String name;
    double bpm;
    double firstBeat;
    std::vector<double> beats;
    std::vector<float> samples;
    // The path is set for each piece, but a WAV is written there only when aubio was found; the
    // in-process trackers read samples instead.
    juce::File file;
};

struct Answer
{
    bool ok = false;
    double bpm = 0.0;
    std::vector<double> beats;
    // Negative means that the tracker gave no downbeat; main then leaves the piece out of the
    // downbeat scoring.
    double firstDownbeat = -1.0;
};

struct Score
{
    juce::String tracker;
    // downbeatAnswers only decides whether a fraction or "-" is printed; the fraction itself is
    // taken over pieces.
    int pieces = 0, acc1 = 0, acc2 = 0, downbeats = 0, downbeatAnswers = 0;
    double fSum = 0.0, cpuSeconds = 0.0, audioMinutes = 0.0;
    juce::StringArray misses;
};

// User plus system time of this process (RUSAGE_SELF) or of its ended children (RUSAGE_CHILDREN).
// A child counts only once it has been waited for, so a tracker that starts one must wait for it
// before it returns.
double cpuSeconds (int who)
{
    rusage u {};
    getrusage (who, &u);
    return (double) u.ru_utime.tv_sec + 1e-6 * (double) u.ru_utime.tv_usec + (double) u.ru_stime.tv_sec
           + 1e-6 * (double) u.ru_stime.tv_usec;
}

// Each click is 220 samples, about 5 ms, whose sign flips at every sample while the level decays
// by exp(-k/40), to about 0.4 % at the end. Beat times must not be negative: only the end of the
// buffer is checked, which cuts a late click short.
std::vector<float> clickTrack (const std::vector<double>& beats, double seconds)
{
    std::vector<float> out ((std::size_t) (seconds * rate), 0.0f);
    for (std::size_t i = 0; i < beats.size(); ++i)
    {
        const auto start = (long) std::llround (beats[i] * rate);
        // Beats 0, 4, 8 and so on are louder, which puts the downbeats where main expects them: on
        // the first beat and whole bars after it.
        const float gain = i % 4 == 0 ? 0.9f : 0.6f;
        for (long k = 0; k < 220 && start + k < (long) out.size(); ++k)
            out[(std::size_t) (start + k)] += gain * std::exp (-(float) k / 40.0f) * (k % 2 == 0 ? 1.0f : -1.0f);
    }
    return out;
}

// Spreads a tempo and a first beat into a constant grid, for trackers whose answer is scored from
// those two values. 120 BPM from 0.2 s over 2 s gives 0.2, 0.7, 1.2 and 1.7.
std::vector<double> gridBeats (double bpm, double firstBeat, double seconds)
{
    std::vector<double> beats;
    // A negative tempo would step backwards and the loop below would never reach the end.
    if (bpm <= 0.0)
        return beats;
    for (double t = firstBeat; t < seconds; t += 60.0 / bpm)
        beats.push_back (t);
    return beats;
}

// Matches found beats to true ones one to one, then takes the harmonic mean of precision and
// recall. A tracker at double tempo that hits all 120 true beats with 240 found ones has precision
// 0.5 and recall 1, so it scores 0.667.
double fMeasure (const std::vector<double>& truth, const std::vector<double>& found)
{
    if (truth.empty() || found.empty())
        return 0.0;
    // Marks true beats already matched, so that two found beats close together cannot both score
    // on the same one.
    std::vector<char> used (truth.size(), 0);
    int hits = 0;
    for (double f : found)
    {
        // Starts at the first true beat no earlier than 70 ms before the found one; the loop then
        // takes the earliest unmatched beat up to 70 ms after it.
        const auto it = std::lower_bound (truth.begin(), truth.end(), f - 0.07);
        for (auto j = (std::size_t) (it - truth.begin()); j < truth.size() && truth[j] <= f + 0.07; ++j)
            if (! used[j])
            {
                used[j] = 1;
                ++hits;
                break;
            }
    }
    const double precision = (double) hits / (double) found.size(), recall = (double) hits / (double) truth.size();
    // Without hits, precision and recall are both 0 and the formula would divide 0 by 0.
    return hits == 0 ? 0.0 : 2.0 * precision * recall / (precision + recall);
}

// The tolerance scales with the factor: for a true tempo of 120 and factor 0.5 the accepted range
// is 57.6 to 62.4 BPM.
bool tempoWithin (double found, double truth, std::initializer_list<double> factors)
{
    for (double f : factors)
        if (std::abs (found - truth * f) <= 0.04 * truth * f)
            return true;
    return false;
}

// Runs the command through the shell and keeps the number at the start of each output line. An
// empty result stands both for a pipe that could not be opened and for output without numbers.
std::vector<double> numbersPrintedBy (const juce::String& command)
{
    std::vector<double> values;
    FILE* pipe = popen ((command + " 2>/dev/null").toRawUTF8(), "r");
    if (pipe == nullptr)
        return values;
    char line[256];
    while (std::fgets (line, sizeof line, pipe) != nullptr)
    {
        char* end = nullptr;
        const double v = std::strtod (line, &end);
        // strtod leaves end at the start of the line when it converts nothing; without this test a
        // line of text would count as a beat at 0 s.
        if (end != line)
            values.push_back (v);
    }
    // Waits for the shell to end, which is also what brings the command's CPU time into
    // RUSAGE_CHILDREN before main takes its second reading.
    pclose (pipe);
    return values;
}

/** The beats of "aubio beat"; its tempo is taken from their median spacing ("aubio tempo"
    reported 40..125 BPM on this corpus, far from both). */
Answer runAubio (const Piece& p)
{
    Answer a;
    a.beats = numbersPrintedBy ("aubio beat -i '" + p.file.getFullPathName() + "'");
    // At least four beats, hence three intervals, are asked for before a median is taken.
    a.ok = a.beats.size() > 3;
    if (a.ok)
    {
        std::vector<double> intervals;
        for (std::size_t i = 1; i < a.beats.size(); ++i)
            intervals.push_back (a.beats[i] - a.beats[i - 1]);
        // Only the middle element has to be in its sorted place. The median ignores a single
        // missed beat: intervals of 0.50, 0.51 and 1.00 s give 0.51 s, or 117.6 BPM.
        std::nth_element (intervals.begin(), intervals.begin() + (long) intervals.size() / 2, intervals.end());
        a.bpm = 60.0 / intervals[intervals.size() / 2];
    }
    return a;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 60.0;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-tracker-corpus");
    folder.createDirectory();
    // Decides both whether the WAV files are written and whether aubio joins the trackers below.
    const bool haveAubio = std::system ("command -v aubio >/dev/null 2>&1") == 0;

    std::vector<Piece> corpus;
    for (int kind = 0; kind < 2; ++kind)
        for (double bpm = 85.0; bpm <= 175.0; bpm += 10.0)
        {
            Piece p;
            p.bpm = bpm;
            // The first beat moves by 37 ms with each tempo step, from 0.2 s at 85 BPM to 0.533 s
            // at 175, so a tracker cannot score by assuming one fixed start.
            p.firstBeat = 0.2 + 0.037 * (bpm - 85.0) / 10.0;
            p.beats = grooves::steadyBeats (bpm, seconds, p.firstBeat);
            p.samples = kind == 0 ? grooves::render (p.beats, rate, seconds, (std::uint32_t) bpm) : clickTrack (p.beats, seconds);
            p.name = juce::String (kind == 0 ? "groove" : "clicks") + juce::String ((int) bpm);
            p.file = folder.getChildFile (p.name + ".wav");
            if (haveAubio)
            {
                juce::WavAudioFormat wav;
                // A JUCE output stream appends to an existing file, so a WAV left by an earlier
                // run has to go first.
                p.file.deleteFile();
                auto stream = p.file.createOutputStream();
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
                if (writer != nullptr)
                {
                    // The writer owns the stream once it has been created; if creation failed, the
                    // unique_ptr keeps it and frees it. The writer's destructor at the end of this
                    // block completes the file before a tracker reads it.
                    stream.release();
                    const float* channels[] = { p.samples.data() };
                    writer->writeFromFloatArrays (channels, 1, (int) p.samples.size());
                }
            }
            corpus.push_back (std::move (p));
        }

    struct Tracker
    {
        juce::String name;
        std::function<Answer (const Piece&)> run;
        // The getrusage target on which this tracker's work shows up: this process, or its
        // children for the aubio command.
        int clock;
    };
    std::vector<Tracker> trackers {
        { "BeatTracker::analyze",
          [] (const Piece& p) {
              const auto r = BeatTracker::analyze (p.samples.data(), (int) p.samples.size(), rate, 60.0, 200.0);
              return Answer { r.ok, r.bpm, gridBeats (r.bpm, r.firstBeat, (double) p.samples.size() / rate), r.firstDownbeat };
          },
          RUSAGE_SELF },
        { "DynamicBeatgrid::analyze",
          [] (const Piece& p) {
              const auto r = DynamicBeatgrid::analyze (p.samples.data(), (int) p.samples.size(), rate, 60.0, 200.0, 4);
              Answer a { r.ok, r.bpm, {}, -1.0 };
              for (const auto& b : r.beats)
                  a.beats.push_back (b.time);
              // The index is used only for a successful result; otherwise the -1 set above stays
              // and no downbeat is scored.
              if (r.ok)
                  a.firstDownbeat = r.beats[(std::size_t) r.downbeatIndex].time;
              return a;
          },
          RUSAGE_SELF },
        { "LibrosaBeatTracker::track",
          [] (const Piece& p) {
              const auto r = LibrosaBeatTracker::track (p.samples.data(), (int) p.samples.size(), rate);
              return Answer { r.ok, r.bpm, gridBeats (r.bpm, r.firstBeat, (double) p.samples.size() / rate), r.firstDownbeat };
          },
          RUSAGE_SELF },
    };
    if (haveAubio)
        trackers.push_back ({ "aubio beat (0.4.9)", runAubio, RUSAGE_CHILDREN });

    std::printf ("%-27s %6s %6s %7s %9s %12s  %s\n", "tracker", "acc1", "acc2", "beat F", "downbeat", "CPU s/min", "tempo misses");
    for (const auto& tracker : trackers)
    {
        Score s;
        for (const auto& p : corpus)
        {
            const double before = cpuSeconds (tracker.clock);
            const auto a = tracker.run (p);
            s.cpuSeconds += cpuSeconds (tracker.clock) - before;
            s.audioMinutes += (double) p.samples.size() / rate / 60.0;
            ++s.pieces;
            if (a.ok && tempoWithin (a.bpm, p.bpm, { 1.0 }))
                ++s.acc1;
            else
                s.misses.add (p.name + "=" + juce::String (a.bpm, 1));
            if (a.ok && tempoWithin (a.bpm, p.bpm, { 1.0, 0.5, 2.0, 1.0 / 3.0, 3.0 }))
                ++s.acc2;
            // A failed answer adds 0 and still counts as a piece, so it lowers the mean.
            s.fSum += a.ok ? fMeasure (p.beats, a.beats) : 0.0;
            if (a.firstDownbeat >= 0.0)
            {
                ++s.downbeatAnswers;
                const double bar = 4.0 * 60.0 / p.bpm;
                const double off = std::fmod (std::fmod (a.firstDownbeat - p.firstBeat, bar) + bar, bar);
                if (std::min (off, bar - off) < 0.07)
                    ++s.downbeats;
            }
        }
        const auto downbeat = s.downbeatAnswers > 0 ? juce::String (s.downbeats) + "/" + juce::String (s.pieces) : juce::String ("-");
        std::printf ("%-27s %3d/%-2d %3d/%-2d %7.3f %9s %12.3f  %s\n", tracker.name.toRawUTF8(), s.acc1, s.pieces, s.acc2,
                     s.pieces, s.fSum / s.pieces, downbeat.toRawUTF8(), s.cpuSeconds / s.audioMinutes,
                     s.misses.joinIntoString (" ").toRawUTF8());
        // Shows each row as soon as its tracker is done, even when the output goes to a file or
        // pipe.
        std::fflush (stdout);
    }
    folder.deleteRecursively();
    return 0;
}
