// One source for the three test plug-ins; the build picks the behaviour:
//  - GAIN multiplies the signal by its "gain" parameter (0.5 by default) and keeps whatever
//    follows the gain in a state it is given, to hand it back as its own (a plug-in with a
//    large state, such as a sampler's),
//  - NAN writes not-a-number into every sample,
//  - CRASH aborts the process as soon as it is instantiated, which the host's scan does.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <limits>

namespace
{
class TestProcessor final : public juce::AudioProcessor
{
public:
    TestProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
#if KAVRO_TEST_PLUGIN_CRASH
        std::abort();
#endif
        addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 2.0f, 0.5f));
    }

    const juce::String getName() const override { return JucePlugin_Name; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
            && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
#if KAVRO_TEST_PLUGIN_NAN
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), std::numeric_limits<float>::quiet_NaN(),
                                               buffer.getNumSamples());
#else
        buffer.applyGain (gain->get());
#endif
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        juce::MemoryOutputStream out (data, false);
        out.writeFloat (gain->get());
        out.write (extra.getData(), extra.getSize());
    }

    void setStateInformation (const void* data, int size) override
    {
        if (size < (int) sizeof (float))
            return;
        *gain = juce::MemoryInputStream (data, (size_t) size, false).readFloat();
        extra.replaceAll (static_cast<const char*> (data) + sizeof (float), (size_t) size - sizeof (float));
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
    juce::MemoryBlock extra;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TestProcessor(); }
