// The command line: the fuzzer's bytes, cut at each NUL, are the arguments. They pass the
// process gate as in main, the framework builds its command line from them as it does at
// start, and the program reads every switch from it. Whatever the bytes, nothing but valid
// UTF-8 reaches the framework's conversion.

#include "fuzz/FuzzFiles.h"

#include "app/CommandLine.h"
#include "app/ProcessGate.h"
#include "core/SafeText.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> raw { "KavroPro" };
    std::string current;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            raw.push_back (current);
            current.clear();
        }
        else
            current += (char) data[i];
    }
    raw.push_back (current);
    std::vector<const char*> argv;
    for (const auto& a : raw)
        argv.push_back (a.c_str());
    argv.push_back (nullptr);

    const auto gated = processgate::arguments ((int) raw.size(), argv.data());
    if (gated.size() != raw.size())
        __builtin_trap();
    juce::StringArray parameters;
    for (std::size_t i = 0; i < gated.size(); ++i)
    {
        if (! safetext::isValidUtf8 (gated[i].data(), gated[i].size()) || (raw[i] == gated[i]) != safetext::isValidUtf8 (raw[i].data(), raw[i].size()))
            __builtin_trap();
        if (i > 0)
            parameters.add (juce::CharPointer_UTF8 (gated[i].c_str()));
    }

    // What the framework hands to initialise: the parameters joined, quoted where they hold a space.
    juce::String joined;
    for (const auto& p : parameters)
        joined << (p.containsChar (' ') && ! p.isQuotedString() ? p.quoted ('"') : p) << ' ';
    juce::ignoreUnused (joined.trim().toUpperCase());

    const CommandLine commandLine (parameters);
    juce::ignoreUnused (commandLine.tool(), commandLine.deckView(), commandLine.isCaptureRun(), commandLine.suppressesFirstRunWizard(),
                        commandLine.captureSize ({ 1440, 900 }), commandLine.settingsPage(), commandLine.has (switches::stripPlay));
    for (const auto* valued : { switches::themeFile, switches::gifProbe, switches::automixBenchmark, switches::jogBackground,
                                switches::libraryHeight, switches::snapshot, switches::stripTracks })
        for (const auto& value : commandLine.values (valued))
            juce::ignoreUnused (juce::File::getCurrentWorkingDirectory().getChildFile (value).getFileNameWithoutExtension());
    return 0;
}
