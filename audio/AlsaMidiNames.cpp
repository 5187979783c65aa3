#include "audio/AlsaMidiNames.h"

#include "core/EscapedText.h"
#include "core/SafeText.h"

#include <alsa/asoundlib.h>

#include <cstring>

std::vector<std::string> alsamidinames::sequencerNames()
{
    std::vector<std::string> names;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0 || seq == nullptr)
        return names;

    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_malloc (&client);
    snd_seq_port_info_malloc (&port);
    const auto add = [&names] (const char* name) {
        if (name != nullptr)
            names.emplace_back (name, std::strlen (name));
    };
    snd_seq_client_info_set_client (client, -1);
    while (snd_seq_query_next_client (seq, client) >= 0)
    {
        add (snd_seq_client_info_get_name (client));
        snd_seq_port_info_set_client (port, snd_seq_client_info_get_client (client));
        snd_seq_port_info_set_port (port, -1);
        while (snd_seq_query_next_port (seq, port) >= 0)
            add (snd_seq_port_info_get_name (port));
    }
    snd_seq_port_info_free (port);
    snd_seq_client_info_free (client);
    snd_seq_close (seq);
    return names;
}

juce::StringArray alsamidinames::unreadable (const std::vector<std::string>& names)
{
    juce::StringArray found;
    for (const auto& name : names)
        if (! safetext::isValidUtf8 (name.data(), name.size()))
            found.add (safetext::escaped (name.data(), name.size()));
    return found;
}

juce::Array<juce::MidiDeviceInfo> alsamidinames::availableInputs (const std::vector<std::string>& names)
{
    static juce::StringArray logged; // the bad names told last: the inputs are looked for every few seconds
    const auto bad = unreadable (names);
    if (bad != logged)
    {
        for (const auto& name : bad)
            juce::Logger::writeToLog (juce::String::fromUTF8 ("MIDI: Name eines MIDI-Geräts ist kein UTF-8, MIDI bleibt aus: ") + name);
        logged = bad;
    }
    if (! bad.isEmpty())
        return {};
    return juce::MidiInput::getAvailableDevices();
}
