// Runs one plug-in scan with the settings file named on the command line, the way the program
// does at start-up, and exits 0 when it finishes. Tests run it to let a plug-in crash a
// process other than their own.
#include "audio/PluginHost.h"

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (juce::File (juce::String::fromUTF8 (argv[1])), options);

    bool done = false;
    {
        PluginHost host (&settings);
        host.startScan ([&done] (int) { done = true; });
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return 0;
}
