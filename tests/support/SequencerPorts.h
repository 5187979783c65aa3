#pragma once

#include "audio/AlsaMidiNames.h"

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

/** MIDI ports as controllers and programs name them, made into the sequencer's own client and
    port records (through ALSA's setters, the bytes as they are) and read back by the program's
    reading of such records: the names a machine without a kernel sequencer can still be given. */
namespace sequencerports
{
struct Entry
{
    int client;
    int port;
    std::string clientName, portName; // bytes
    unsigned int capabilities;
    const char* shownAs; // the name the program shows; null for a port that is no input
};

constexpr unsigned int input = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned int output = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

/** A system's ports: a controller whose firmware names itself in Latin-1, one named in UTF-8,
    names cut off inside a character or holding a control byte, an output-only synth. */
inline std::vector<Entry> entries()
{
    return {
        { 14, 0, "Midi Through", "Midi Through Port-0", input | output, "Midi Through Port-0" },
        { 20, 0, "K\xfc" "che Pult", "K\xfc" "che Pult MIDI 1", input | output, "K\xc3\xbc" "che Pult MIDI 1" },
        { 24, 0, "Pult \xc3\xa4", "Pult \xc3\xa4", input, "Pult \xc3\xa4" },
        { 28, 0, "Pads", "Pads \xc3", input, "Pads \xc3\x83" },
        { 28, 1, "Pads", "Pads\x01 B", input, "Pads  B" },
        { 32, 0, "Synth", "Synth In", output, nullptr },
    };
}

/** The entries as the program reads them out of the sequencer's records. */
inline std::vector<alsamidinames::Port> ports()
{
    std::vector<alsamidinames::Port> read;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_malloc (&client);
    snd_seq_port_info_malloc (&port);
    for (const auto& e : entries())
    {
        snd_seq_client_info_set_client (client, e.client);
        snd_seq_client_info_set_name (client, e.clientName.c_str());
        snd_seq_port_info_set_client (port, e.client);
        snd_seq_port_info_set_port (port, e.port);
        snd_seq_port_info_set_name (port, e.portName.c_str());
        snd_seq_port_info_set_capability (port, e.capabilities);
        read.push_back (alsamidinames::portFrom (*client, *port));
    }
    snd_seq_port_info_free (port);
    snd_seq_client_info_free (client);
    return read;
}
} // namespace sequencerports
