#include "audio/AlsaMidiNames.h"

#include "core/SafeText.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace
{
std::string bytesOf (const char* name) { return name != nullptr ? std::string (name, ::strnlen (name, 256)) : std::string(); }
} // namespace

alsamidinames::Port alsamidinames::portFrom (const _snd_seq_client_info& client, const _snd_seq_port_info& port)
{
    Port p;
    p.client = snd_seq_client_info_get_client (&client);
    p.port = snd_seq_port_info_get_port (&port);
    p.clientName = bytesOf (snd_seq_client_info_get_name (const_cast<snd_seq_client_info_t*> (&client)));
    p.portName = bytesOf (snd_seq_port_info_get_name (&port));
    p.capabilities = snd_seq_port_info_get_capability (&port);
    return p;
}

std::vector<alsamidinames::Port> alsamidinames::portsOf (const SequencerQuery& query)
{
    std::vector<Port> ports;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_malloc (&client);
    snd_seq_port_info_malloc (&port);
    snd_seq_client_info_set_client (client, -1);
    while (query.nextClient (*client))
    {
        snd_seq_port_info_set_client (port, snd_seq_client_info_get_client (client));
        snd_seq_port_info_set_port (port, -1);
        while (query.nextPort (*port))
            ports.push_back (portFrom (*client, *port));
    }
    snd_seq_port_info_free (port);
    snd_seq_client_info_free (client);
    return ports;
}

std::vector<alsamidinames::Port> alsamidinames::sequencerPorts()
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0 || seq == nullptr)
        return {};
    auto ports = portsOf ({ [seq] (snd_seq_client_info_t& c) { return snd_seq_query_next_client (seq, &c) >= 0; },
                            [seq] (snd_seq_port_info_t& p) { return snd_seq_query_next_port (seq, &p) >= 0; } });
    snd_seq_close (seq);
    return ports;
}

juce::String alsamidinames::readName (const std::string& bytes)
{
    // A name is one line of a list: control characters would only break it.
    return safetext::asOneLine (safetext::fromUtf8OrLatin1 (bytes));
}

juce::Array<juce::MidiDeviceInfo> alsamidinames::inputsOf (const std::vector<Port>& ports)
{
    // What the framework lists as an input, under the identifier it opens it by.
    juce::Array<juce::MidiDeviceInfo> inputs;
    for (const auto& p : ports)
        if ((p.capabilities & SND_SEQ_PORT_CAP_SUBS_READ) != 0)
            inputs.add (juce::MidiDeviceInfo (readName (p.portName), juce::String (p.client) + "-" + juce::String (p.port)));
    return inputs;
}

juce::Array<juce::MidiDeviceInfo> alsamidinames::availableInputs() { return inputsOf (sequencerPorts()); }
