#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test executable runs with a message manager on the main thread, so code that
// posts to the message thread can be pumped by the tests (see pumpMessages).
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
