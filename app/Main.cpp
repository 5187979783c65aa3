#include "app/KavroApplication.h"
#include "app/ProcessGate.h"
#include "core/OrphanThreads.h"


// The process entry hands control to the framework's application runner, which creates the
// one application object through this hook.
juce::JUCEApplicationBase* juce_CreateApplication ();
juce::JUCEApplicationBase* juce_CreateApplication () { return new KavroApplication (); }

int main (int argc, char* argv[])
{
    // The framework reads its command line from these for the whole run: they must outlive it.
    std::vector<std::string> arguments;
    if (const int refused = processgate::gate (argc, argv, arguments); refused != 0)
        return refused;
    std::vector<const char*> pointers;
    for (const auto& a : arguments)
        pointers.push_back (a.c_str ());
    pointers.push_back (nullptr);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const int result = juce::JUCEApplicationBase::main ((int) arguments.size (), pointers.data ());
    // Everything is saved and closed by now. A worker the quit did not wait for (a stem
    // separation being given up) may still be on its last steps.
    return orphanthreads::endOfMain (result);
}
