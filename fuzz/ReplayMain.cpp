// Runs each file or every file of each folder on the command line through the target once:
// the fuzz targets' entry without libFuzzer, to reproduce a finding under any compiler.

#include "fuzz/FuzzFiles.h"

#include <cstdio>

int main (int argc, char** argv)
{
    int runs = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File given (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        auto files = given.isDirectory() ? given.findChildFiles (juce::File::findFiles, false) : juce::Array<juce::File> { given };
        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            if (! file.loadFileAsData (bytes))
                continue;
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
            std::fflush (stdout);
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            ++runs;
        }
    }
    std::printf ("%d inputs ran\n", runs);
    return 0;
}
