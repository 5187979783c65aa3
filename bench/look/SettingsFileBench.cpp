// The settings file imported and saved at 100 kB, 1 MiB and 4 MiB: one value that is an
// element holding text of ">" (each written as an entity), and many short values. The import reads the chosen file
// and writes it as the live settings file; a save writes the live file after one change.
// Then the file as a user's grows, at 1, 8 and 15 MiB (just below the limit): some hundreds of
// ordinary values and a plug-in state in base 64 making up the rest, written after one change
// and read as a start reads it.

#include "bench/support/PerMegabyte.h"
#include "look/SettingsFile.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace
{
juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = -1;
    return o;
}

juce::StringPairArray oneValue (std::size_t bytes)
{
    juce::StringPairArray values (false);
    values.set ("deckView", "2");
    // An element whose text is all ">", each "&gt;" in the file.
    values.set ("arrows", "<v>" + juce::String::repeatedString (">", (int) (bytes / 4)) + "</v>");
    return values;
}

juce::StringPairArray manyValues (std::size_t bytes)
{
    std::map<juce::String, juce::String> values;
    for (std::size_t i = 0, written = 0; written < bytes; ++i, written += 36)
        values["key" + juce::String ((int) i)] = juce::String ((int) i);
    juce::StringPairArray pairs (false);
    pairs.addMap (values);
    return pairs;
}

struct Files
{
    juce::TemporaryFile folder;
    juce::File chosen, live;

    explicit Files (const juce::StringPairArray& values)
    {
        folder.getFile().createDirectory();
        chosen = folder.getFile().getChildFile ("chosen.settings");
        live = folder.getFile().getChildFile ("live.settings");
        // The layout of the file as the program writes it; every value here is plain text.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>";
        for (int i = 0; i < values.size(); ++i)
        {
            text += "\r\n  <VALUE name=\"" + values.getAllKeys()[i].toStdString() + "\" val=\"";
            for (const char c : values.getAllValues()[i].toStdString())
                text += c == '>' ? std::string ("&gt;") : c == '<' ? std::string ("&lt;") : std::string (1, c);
            text += "\"/>";
        }
        text += "\r\n</PROPERTIES>\r\n";
        chosen.replaceWithData (text.data(), text.size());
    }
    ~Files() { folder.getFile().deleteRecursively(); }
};

void import (benchmark::State& state, const juce::StringPairArray& values)
{
    Files files (values);
    juce::PropertiesFile live (files.live, options());
    bool refused = false;
    for (auto _ : state)
    {
        const auto read = settingsfile::read (files.chosen);
        refused = ! read.has_value() || ! settingsfile::replaceAll (live, *read);
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["values"] = values.size();
    reportPerMebibyte (state, (std::size_t) files.chosen.getSize());
}

void save (benchmark::State& state, const juce::StringPairArray& values)
{
    Files files (values);
    juce::PropertiesFile live (files.live, options());
    live.getAllProperties() = values;
    int n = 0;
    for (auto _ : state)
    {
        live.setValue ("deckView", ++n % 2 == 0 ? 2 : 4);
        if (! settingsfile::write (live))
            state.SkipWithError ("not written");
    }
    state.counters["values"] = values.size();
    reportPerMebibyte (state, (std::size_t) files.live.getSize());
}
/** A user's settings: 600 ordinary values (numbers, paths, a colour theme), the rest one
    plug-in state in base 64. */
juce::StringPairArray grown (std::size_t bytes)
{
    std::map<juce::String, juce::String> values;
    std::size_t used = 0;
    for (int i = 0; i < 600; ++i)
    {
        const auto value = i % 3 == 0 ? juce::String (i * 0.25) : i % 3 == 1 ? "/home/dj/Musik/Ordner " + juce::String (i) + "/Spur.flac" : juce::String (i);
        values["option" + juce::String (i)] = value;
        used += (std::size_t) value.length() + 40;
    }
    values["activeColours"] = "<KavroTheme name=\"Nacht\"><colour id=\"bg\" v=\"4278190080\"/><colour id=\"fg\" v=\"4294967295\"/></KavroTheme>";
    juce::MemoryBlock state (bytes > used + 200 ? (bytes - used - 200) / 4 * 3 : 16);
    juce::Random random (1);
    random.fillBitsRandomly (state.getData(), state.getSize());
    values["fx0.pluginState"] = state.toBase64Encoding();
    juce::StringPairArray pairs (false);
    pairs.addMap (values);
    return pairs;
}

struct Live
{
    juce::TemporaryFile folder;
    juce::File file;
    explicit Live (const juce::StringPairArray& values)
    {
        folder.getFile().createDirectory();
        file = folder.getFile().getChildFile ("Kavro Pro.settings");
        juce::PropertiesFile written (file, options());
        written.getAllProperties() = values;
        settingsfile::write (written);
    }
    ~Live() { folder.getFile().deleteRecursively(); }
};

void writeGrown (benchmark::State& state)
{
    Live live (grown ((std::size_t) state.range (0)));
    juce::PropertiesFile file (live.file, options());
    file.getAllProperties() = grown ((std::size_t) state.range (0));
    int n = 0;
    for (auto _ : state)
    {
        file.setValue ("deckView", ++n % 2 == 0 ? 2 : 4);
        if (! settingsfile::write (file))
            state.SkipWithError ("not written");
    }
    reportPerMebibyte (state, (std::size_t) live.file.getSize());
}

void readGrown (benchmark::State& state)
{
    Live live (grown ((std::size_t) state.range (0)));
    int values = 0;
    for (auto _ : state)
    {
        const auto read = settingsfile::read (live.file);
        values = read ? read->size() : -1;
        benchmark::DoNotOptimize (values);
    }
    if (values <= 600)
        state.SkipWithError ("not read whole");
    state.counters["values"] = values;
    reportPerMebibyte (state, (std::size_t) live.file.getSize());
}
} // namespace

static void BM_SettingsWrite (benchmark::State& state) { writeGrown (state); }
static void BM_SettingsRead (benchmark::State& state) { readGrown (state); }
BENCHMARK (BM_SettingsWrite)->Arg (1 << 20)->Arg (8 << 20)->Arg (15 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SettingsRead)->Arg (1 << 20)->Arg (8 << 20)->Arg (15 << 20)->Unit (benchmark::kMillisecond);

static void BM_ImportOneValue (benchmark::State& state) { import (state, oneValue ((std::size_t) state.range (0))); }
static void BM_ImportManyValues (benchmark::State& state) { import (state, manyValues ((std::size_t) state.range (0))); }
static void BM_SaveOneValue (benchmark::State& state) { save (state, oneValue ((std::size_t) state.range (0))); }
static void BM_SaveManyValues (benchmark::State& state) { save (state, manyValues ((std::size_t) state.range (0))); }

BENCHMARK (BM_ImportOneValue)->Arg (100 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ImportManyValues)->Arg (100 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SaveOneValue)->Arg (100 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SaveManyValues)->Arg (100 << 10)->Arg (1 << 20)->Arg (4 << 20)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
