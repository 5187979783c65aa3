#include "audio/AlsaDeviceNames.h"

#include "core/EscapedText.h"
#include "core/SafeText.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

namespace
{
/** Stands in for the framework's ALSA type under its name, so that a saved device choice
    keeps its type, and lists no device. */
class UnreadableAlsa : public juce::AudioIODeviceType
{
public:
    UnreadableAlsa() : juce::AudioIODeviceType ("ALSA") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {}; }
    int getDefaultDeviceIndex (bool) const override { return -1; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
};
} // namespace

juce::StringArray alsadevicenames::unreadable()
{
    juce::StringArray found;
    void** hints = nullptr;
    if (snd_device_name_hint (-1, "pcm", &hints) != 0 || hints == nullptr)
        return found;
    // The fields the framework's ALSA type reads from each entry.
    for (void** hint = hints; *hint != nullptr; ++hint)
        for (const char* field : { "NAME", "DESC", "IOID" })
            if (char* value = snd_device_name_get_hint (*hint, field))
            {
                const auto length = std::strlen (value);
                if (! safetext::isValidUtf8 (value, length))
                    found.add (safetext::escaped (value, length));
                std::free (value);
            }
    snd_device_name_free_hint (hints);
    return found;
}

void alsadevicenames::gate (juce::AudioDeviceManager& manager)
{
    const auto entries = unreadable();
    if (entries.isEmpty())
        return;
    for (const auto& entry : entries)
        juce::Logger::writeToLog (juce::String::fromUTF8 ("AudioEngine: Eintrag der ALSA-Geräteliste ist kein UTF-8, ALSA bleibt aus: ") + entry);

    // A manager that already has types makes none of its own; none of these has read its
    // device list yet.
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);
    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "ALSA")
            types.set (i, new UnreadableAlsa());
    while (! types.isEmpty())
        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (types.removeAndReturn (0)));
}
