#include "app/KavroApplication.h"

// The process entry hands control to the framework's application runner, which creates the
// one application object through this hook.
juce::JUCEApplicationBase* juce_CreateApplication ();
juce::JUCEApplicationBase* juce_CreateApplication () { return new KavroApplication (); }

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
