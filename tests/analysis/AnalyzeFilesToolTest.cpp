#include "tests/analysis/DrumSignals.h"
#include "tests/support/RunTool.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
/** The tool's CSV line of the file, split at its commas ("name,bpm,first_beat,..."). */
juce::StringArray lineOf (const juce::String& output, const juce::File& file)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (file.getFileName() + ","))
            return juce::StringArray::fromTokens (line, ",", {});
    return {};
}
} // namespace

// The corpus scripts compare the program's analysis with other tools through this tool: it
// must read MP3 as the program does, without the encoder's delay in front of the music.
TEST (AnalyzeFilesTool, FindsTheSameFirstBeatInAnMp3AsInAFlacOfTheSameAudio)
{
    if (! signals::haveProgram ("lame") || ! signals::haveProgram ("flac"))
        GTEST_SKIP() << "lame or flac not installed";

    TempFolder folder;
    drums::Pattern p;
    p.bpm = 124.0;
    p.seconds = 20.0;
    p.firstBeat = 0.25;
    p.hats = true;
    const auto mono = drums::render (p);
    const auto wav = folder.file ("groove.wav"), flac = folder.file ("groove.flac"), mp3 = folder.file ("groove.mp3");
    ASSERT_TRUE (signals::writeFile (wav, signals::generate (2, (int) mono.size(), [&] (int, int i) { return mono[(size_t) i]; }), p.sampleRate));
    ASSERT_EQ (runTool ({ "flac", "--silent", "-o", flac.getFullPathName(), wav.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (runTool ({ "lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName() }).exitCode, 0);

    const auto run = runTool ({ KAVRO_ANALYZE_FILES, flac.getFullPathName(), mp3.getFullPathName() }, 300000);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto fromFlac = lineOf (run.output, flac), fromMp3 = lineOf (run.output, mp3);
    ASSERT_GE (fromFlac.size(), 3) << run.output;
    ASSERT_GE (fromMp3.size(), 3) << run.output;
    EXPECT_NEAR (fromFlac[1].getDoubleValue(), p.bpm, 0.1) << run.output;
    EXPECT_NEAR (fromMp3[1].getDoubleValue(), fromFlac[1].getDoubleValue(), 0.1) << run.output;
    EXPECT_NEAR (fromMp3[2].getDoubleValue(), fromFlac[2].getDoubleValue(), 0.003) << run.output;
}
