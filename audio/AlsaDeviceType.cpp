#include "audio/AlsaDeviceType.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace
{
void silentErrorHandler (const char*, int, const char*, int, const char*, ...) {}

juce::String hintField (const void* hint, const char* field)
{
    char* value = snd_device_name_get_hint (hint, field);
    auto text = juce::String::fromUTF8 (value);
    std::free (value);
    return text;
}

/** The rates a device is asked for: 8000, 11025 and 12000 Hz and their doublings up to 768 kHz,
    as the framework asks. */
juce::Array<double> ratesToTry()
{
    juce::Array<double> rates;
    for (double base : { 8000.0, 11025.0, 12000.0 })
        for (double rate = base; rate <= 768000.0; rate *= 2.0)
            rates.add (rate);
    rates.sort();
    return rates;
}

/** Asks the PCM what it offers, without waiting for it: a PCM that is busy answers at once,
    and with nothing. */
AlsaDevice::Properties probe (const juce::String& pcmName)
{
    AlsaDevice::Properties properties;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open (&pcm, pcmName.toRawUTF8(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return properties;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca (&hw);
    if (snd_pcm_hw_params_any (pcm, hw) >= 0)
    {
        unsigned int minChannels = 0, maxChannels = 0;
        snd_pcm_hw_params_get_channels_min (hw, &minChannels);
        snd_pcm_hw_params_get_channels_max (hw, &maxChannels);
        // Virtual devices such as dmix claim thousands of channels.
        properties.maxChannels = (int) juce::jmin (maxChannels, 256u);
        properties.minChannels = (int) juce::jmin (minChannels, (unsigned int) properties.maxChannels);
    }
    for (const double rate : ratesToTry())
        if (snd_pcm_hw_params_any (pcm, hw) >= 0 && snd_pcm_hw_params_test_rate (pcm, hw, (unsigned int) rate, 0) == 0)
            properties.sampleRates.addIfNotAlreadyThere (rate);
    snd_pcm_close (pcm);
    return properties;
}
} // namespace

AlsaDeviceType::AlsaDeviceType() : juce::AudioIODeviceType ("ALSA")
{
    // ALSA's own messages on the standard error stream would tell the user nothing.
    snd_lib_error_set_handler (&silentErrorHandler);
}

AlsaDeviceType::~AlsaDeviceType() { snd_lib_error_set_handler (nullptr); }

void AlsaDeviceType::scanForDevices()
{
    if (scanned)
        return;
    scanned = true;
    names.clear();
    pcmNames.clear();

    // The outputs of ALSA's device list, named by their descriptions, as the framework lists
    // them (a stored choice names a device by that name).
    void** hints = nullptr;
    if (snd_device_name_hint (-1, "pcm", &hints) == 0)
    {
        for (void** hint = hints; *hint != nullptr; ++hint)
        {
            const auto id = hintField (*hint, "NAME");
            if (id.isEmpty() || id.startsWith ("default:") || id.startsWith ("sysdefault:") || id.startsWith ("plughw:") || id == "null"
                || id.startsWith ("dsnoop") || hintField (*hint, "IOID") == "Input")
                continue;
            auto name = hintField (*hint, "DESC").replace ("\n", "; ");
            names.add (name.isEmpty() ? id : name);
            pcmNames.add (id);
        }
        snd_device_name_free_hint (hints);
    }

    // The default device and the sound server's are listed, first, when they play.
    for (const auto& [id, name] : { std::pair<const char*, const char*> { "pulse", "Pulseaudio output" }, { "default", "Default ALSA Output" } })
    {
        if (! pcmNames.contains (id))
        {
            const auto properties = propertiesOf (id);
            if (properties.maxChannels <= 0 || properties.sampleRates.isEmpty())
                continue;
            names.add (name);
            pcmNames.add (id);
        }
        const int index = pcmNames.indexOf (id);
        names.move (index, 0);
        pcmNames.move (index, 0);
    }
    names.appendNumbersToDuplicates (false, true);
}

juce::StringArray AlsaDeviceType::getDeviceNames (bool wantInputNames) const { return wantInputNames ? juce::StringArray() : names; }

int AlsaDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput ? -1 : juce::jmax (0, pcmNames.indexOf ("default"));
}

int AlsaDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* alsa = dynamic_cast<AlsaDevice*> (device); alsa != nullptr && ! asInput)
        return pcmNames.indexOf (alsa->getPcmName());
    return -1;
}

juce::AudioIODevice* AlsaDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    const int index = names.indexOf (outputDeviceName);
    if (index < 0)
        return nullptr;
    return new AlsaDevice (outputDeviceName, getTypeName(), pcmNames[index], propertiesOf (pcmNames[index]));
}

AlsaDevice::Properties AlsaDeviceType::propertiesOf (const juce::String& pcmName)
{
    auto properties = probe (pcmName);
    if (properties.maxChannels > 0 && ! properties.sampleRates.isEmpty())
        probed[pcmName] = properties;
    else if (const auto known = probed.find (pcmName); known != probed.end())
        properties = known->second;
    return properties;
}
