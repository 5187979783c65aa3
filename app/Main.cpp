#include "app/KavroApplication.h"
#include "app/ProcessGate.h"
#include "core/OrphanThreads.h"

#include <cstdlib>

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

    // Mesa writes its shader cache from a thread at the lowest priority, and the end of the
    // connection to the X server waits for that thread: with every core busy it gets no time,
    // and the quit waited for it up to seconds. The program's shaders are few and compile at
    // each start instead. A cache setting of the user's own stays.
    setenv ("MESA_SHADER_CACHE_DISABLE", "true", 0);

    processgate::chooseCharacterType ();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const int result = juce::JUCEApplicationBase::main ((int) arguments.size (), pointers.data ());
    // Everything is saved and closed by now. A worker the quit did not wait for (a stem
    // separation being given up) may still be on its last steps.
    orphanthreads::endProcess (result);
}
