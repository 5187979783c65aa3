// The real program's "--automix-benchmark=" tool on a folder of generated tracks with known
// tempo, key and downbeat; its table read back with Python's csv reader.

#include "tests/automix/MixTrack.h"
#include "tests/support/RunTool.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Truth
{
    juce::String name;
    double bpm;
    int keyRoot;
    bool minor;
    const char* key; ///< as the analysis names it
    double downbeatSec;
};

/** The rows of a CSV file as Python's csv module reads them, as a JSON array of arrays. */
juce::var readCsv (const juce::File& file)
{
    const auto r = runTool ({ "python3", "-c",
                              "import csv, json, sys\n"
                              "with open(sys.argv[1], newline='') as f:\n"
                              "    print(json.dumps(list(csv.reader(f))))\n",
                              file.getFullPathName() });
    return r.exitCode == 0 ? juce::JSON::parse (r.output) : juce::var();
}
} // namespace

TEST (AutomixBenchmarkTool, WritesOneLinePerNeighbouringPairWithTheTruth)
{
    TempHome home;
    const auto folder = home.get().getChildFile ("music");
    ASSERT_TRUE (folder.createDirectory());

    // In path order: a half-time pair, a file that fails, a pair 10 % apart, one of them with a
    // comma and quotes in its name.
    const Truth tracks[] = {
        { "01 fast.wav", 160.0, 9, true, "Am", 0.25 },
        { "02 half.wav", 80.0, 4, true, "Em", 0.5 },
        { "04 plain.wav", 120.0, 0, false, "C", 0.4 },
        { "05 odd, \"quoted\".wav", 132.0, 7, false, "G", 0.3 },
    };
    for (const auto& t : tracks)
    {
        mixtrack::Spec spec;
        spec.bpm = t.bpm;
        spec.keyRoot = t.keyRoot;
        spec.minor = t.minor;
        spec.firstBeatSec = t.downbeatSec;
        // Bursts on the key's root and fifth, so that they do not pull the key elsewhere.
        spec.beatHz = 440.0 * std::pow (2.0, (t.keyRoot + 24 - 9) / 12.0);
        spec.downbeatHz = spec.beatHz * 1.5;
        spec.introBars = 4, spec.bodyBars = 8, spec.breakdownBars = 4, spec.secondBodyBars = 8, spec.outroBars = 4;
        ASSERT_TRUE (signals::writeFile (folder.getChildFile (t.name), mixtrack::render (spec), spec.sampleRate));
    }
    juce::MemoryBlock garbage (100000);
    juce::Random noise (5);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) noise.nextInt (256);
    ASSERT_TRUE (folder.getChildFile ("03 broken.wav").replaceWithData (garbage.getData(), garbage.getSize()));

    const auto r = runTool ({ "env", "DISPLAY=", KAVRO_APP_BINARY, "--automix-benchmark=" + folder.getFullPathName() }, 300000);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto table = folder.getChildFile ("automix_benchmark.csv");

    const auto rows = readCsv (table);
    ASSERT_TRUE (rows.isArray());
    ASSERT_EQ (rows.size(), 4);
    EXPECT_EQ (rows[0].getArray()->size(), 12);
    EXPECT_EQ (juce::StringArray::fromTokens (table.loadFileAsString(), "\n", "").size(), 4);
    EXPECT_EQ (table.loadFileAsString().removeCharacters ("\r").length() + 3, table.loadFileAsString().length())
        << "every line feed written as CR LF";

    int compatible = 0;
    for (int p = 0; p < 3; ++p)
    {
        const auto& row = rows[p + 1];
        ASSERT_EQ (row.size(), 12) << p;
        for (int side = 0; side < 2; ++side)
        {
            const auto& truth = tracks[p + side];
            EXPECT_EQ (row[side].toString(), truth.name);
            // The analysis reads tempi below its range at double speed.
            const double bpm = row[2 + side].toString().getDoubleValue();
            EXPECT_NEAR (bpm, bpm > 1.5 * truth.bpm ? 2.0 * truth.bpm : truth.bpm, 0.1) << truth.name;
            EXPECT_EQ (row[4 + side].toString(), truth.key) << truth.name;
            EXPECT_NEAR (row[6 + side].toString().getDoubleValue(), truth.downbeatSec, 0.020) << truth.name;
        }
        compatible += row[8].toString() == "1" ? 1 : 0;
    }
    EXPECT_EQ (r.output.trim(), "AUTOMIX-BENCHMARK: 4 Tracks, 3 Paare, " + juce::String (compatible) + " kompatibel -> "
                                    + table.getFullPathName());

    // A table that cannot be written is said so.
    const auto locked = home.get().getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    // A folder in the table's place, not empty: nothing can replace it.
    locked.getChildFile ("automix_benchmark.csv").getChildFile ("keep").create();
    const auto refused = runTool ({ "env", "DISPLAY=", KAVRO_APP_BINARY, "--automix-benchmark=" + locked.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.output.trim(),
               "AUTOMIX-BENCHMARK: Tabelle nicht schreibbar: " + locked.getChildFile ("automix_benchmark.csv").getFullPathName());
}
