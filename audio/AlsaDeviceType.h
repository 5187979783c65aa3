#pragma once

#include "audio/AlsaDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>

/** The program's own "ALSA" device type, in place of the framework's: the same list of
    outputs under the same names (so stored device choices stay valid), whose devices are
    AlsaDevice. The framework's device closes the card under a thread still inside its write
    when the card stalls, and alsa-lib then aborts the program; see AlsaDevice.

    Register it with the device manager before the manager is initialised; it then creates no
    type of its own. Message thread.
*/
class AlsaDeviceType : public juce::AudioIODeviceType
{
public:
    AlsaDeviceType();
    ~AlsaDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    /** What a PCM offers; what it offered last time when it cannot be asked now (it is busy,
        perhaps with a stream of this program that its card still holds). */
    AlsaDevice::Properties propertiesOf (const juce::String& pcmName);

    juce::StringArray names, pcmNames;
    std::map<juce::String, AlsaDevice::Properties> probed;
    bool scanned = false;

    JUCE_DECLARE_NON_COPYABLE (AlsaDeviceType)
};
