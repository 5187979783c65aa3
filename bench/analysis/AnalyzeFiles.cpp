// Runs the track analysis on the files given and prints one CSV line per file:
// file,bpm,first_beat,first_downbeat,downbeat_confidence,key,seconds_of_cpu
// The corpus scripts compare these against their truth and against other tools. The files
// are read through the program's own readers, so the figures are the program's.

#include "analysis/AnalysisEngine.h"
#include "core/AudioGate.h"
#include "core/SafeText.h"

#include <ctime>
#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioFormatManager formats;
    audiogate::registerFormats (formats);

    std::cout << "file,bpm,first_beat,first_downbeat,downbeat_confidence,key,cpu_seconds\n";
    for (int i = 1; i < argc; ++i)
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (safetext::fromUtf8 (argv[i])));
        const auto start = std::clock();
        const auto r = AnalysisEngine::analyzeFile (formats, file, true, {}, {});
        const double cpu = (double) (std::clock() - start) / CLOCKS_PER_SEC;
        std::cout << file.getFileName() << "," << r.bpm << "," << r.firstBeat << "," << r.firstDownbeat << ","
                  << r.downbeatConfidence << "," << r.key << "," << cpu << "\n";
        if (r.error.isNotEmpty())
            std::cerr << file.getFileName() << ": " << r.error << "\n";
    }
    return 0;
}
