#include "app/CommandLineTools.h"

#include "analysis/AnalysisEngine.h"
#include "audio/TrackLoader.h"
#include "automix/TrackCompat.h"
#include "core/FolderListing.h"
#include "automix/TrackStructure.h"

#include <algorithm>
#include <vector>

namespace tools
{
namespace
{
/** One analysed file of the benchmark folder. */
struct Record
{
    juce::String name;
    trackcompat::Track track;
};

/** A field of the table: as it is, or quoted with doubled quotes when it holds a comma, a
    quote or a line break, so that any CSV reader reads the name back. */
juce::String csvField (const juce::String& text)
{
    if (! text.containsAnyOf (",\"\r\n"))
        return text;
    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

/** The folder's own audio files (the pattern matches letter case, as Linux names do),
    sorted by full path. */
std::vector<juce::File> benchmarkFiles (const juce::File& folder)
{
    folderlisting::Options options;
    options.kinds = folderlisting::files;
    options.wildcard = "*.wav;*.mp3;*.flac;*.aif;*.aiff;*.ogg";
    options.ignoreCase = false;
    const auto found = folderlisting::list (folder, options);
    std::vector<juce::File> files (found.begin(), found.end());
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compare (b.getFullPathName()) < 0; });
    return files;
}

Record analyse (juce::AudioFormatManager& formats, const juce::File& file, bool& usable)
{
    const auto result = AnalysisEngine::analyzeFile (formats, file, true, {}, {});
    usable = result.bpm > 0.0;
    Record record;
    record.name = file.getFileName();
    auto& t = record.track;
    t.bpm = result.bpm;
    t.gridConfidence = result.confidence;
    t.downbeatSec = result.firstDownbeat;
    t.downbeatConfidence = result.downbeatConfidence;
    t.key = result.key;
    const auto* waveform = result.waveform.get();
    t.durationSec = waveform != nullptr && waveform->pointsPerSecond > 0.0 ? (double) waveform->size() / waveform->pointsPerSecond
                                                                          : 0.0;
    const auto structure = trackstructure::analyze (waveform, result.bpm, result.firstBeat, result.firstDownbeat, t.durationSec);
    if (structure.valid)
    {
        t.outroStartSec = structure.outroStartSec;
        t.introEndSec = structure.introEndSec;
        t.introBars = structure.introBars;
    }
    return record;
}
} // namespace

Result automixBenchmark (const juce::File& folder)
{
    // The track loader's readers: the ones the program trusts with outside files.
    TrackLoader loader;
    auto& formats = loader.getFormatManager();

    std::vector<Record> records;
    for (const auto& file : benchmarkFiles (folder))
    {
        bool usable = false;
        auto record = analyse (formats, file, usable);
        if (usable)
            records.push_back (std::move (record));
    }

    juce::StringArray lines { "trackA,trackB,bpmA,bpmB,keyA,keyB,downA,downB,compatible,bpmErrPct,keyCost,score" };
    int compatible = 0;
    for (size_t i = 1; i < records.size(); ++i)
    {
        const auto& a = records[i - 1];
        const auto& b = records[i];
        const auto check = trackcompat::check (a.track, b.track, 0.06, true, 0.5);
        if (check.compatible)
            ++compatible;
        lines.add (juce::StringArray { csvField (a.name), csvField (b.name), juce::String (a.track.bpm, 1),
                                       juce::String (b.track.bpm, 1), csvField (a.track.key), csvField (b.track.key),
                                       juce::String (a.track.downbeatSec, 2), juce::String (b.track.downbeatSec, 2),
                                       check.compatible ? "1" : "0", juce::String (check.tempoError * 100.0, 1),
                                       juce::String (check.keyCost, 2), juce::String (check.score, 3) }
                       .joinIntoString (","));
    }

    // Written beside the target and moved over it: a run that stops half-way leaves the
    // previous table whole.
    const auto table = folder.getChildFile ("automix_benchmark.csv");
    juce::TemporaryFile temp (table);
    bool written = false;
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.openedOk())
            written = out.writeText (lines.joinIntoString ("\n"), false, false, "\r\n");
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    written = written && temp.overwriteTargetFileWithTemporary();

    const int n = (int) records.size();
    if (! written)
        return { "AUTOMIX-BENCHMARK: Tabelle nicht schreibbar: " + table.getFullPathName(), false };
    return { "AUTOMIX-BENCHMARK: " + juce::String (n) + " Tracks, " + juce::String (n > 0 ? n - 1 : 0) + " Paare, "
             + juce::String (compatible) + " kompatibel -> " + table.getFullPathName() };
}
} // namespace tools
