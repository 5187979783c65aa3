#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <string>
#include <vector>

struct _snd_seq_client_info;
struct _snd_seq_port_info;

/** The MIDI inputs of the ALSA sequencer, listed and named by the program's own reading.

    The framework's MIDI type reads each client and port name byte for byte as Latin-1: a port
    its firmware names in Latin-1 ("Küche Pult") shows right that way, but the UTF-8 most
    names are in shows garbled ("Pult ä" as "Pult Ã¤"). Here a name is text as its bytes mean:
    UTF-8 where they are valid UTF-8, Latin-1 otherwise. The list gives every input the
    framework can open, under the identifier it opens it by ("client-port"), which is also
    what the program keys a device by; a name is only ever shown.
*/
namespace alsamidinames
{
/** One port of the sequencer, its names as the sequencer holds them (bytes, not text). */
struct Port
{
    int client = 0;
    int port = 0;
    std::string clientName;
    std::string portName;
    unsigned int capabilities = 0; ///< SND_SEQ_PORT_CAP_* bits
};

/** The port the sequencer's records of a client and one of its ports describe. Any thread. */
Port portFrom (const _snd_seq_client_info& client, const _snd_seq_port_info& port);

/** How the sequencer is asked for its records, one after the other: nextClient fills the
    record of the client after the one the record names (the first for client -1), nextPort
    that of the port after the one the record names, of the client it names (the first for
    port -1); each false after the last. */
struct SequencerQuery
{
    std::function<bool (_snd_seq_client_info&)> nextClient;
    std::function<bool (_snd_seq_port_info&)> nextPort;
};

/** Every port of every client the query gives, in its order. Any thread. */
std::vector<Port> portsOf (const SequencerQuery& query);

/** portsOf the system's sequencer; none without a sequencer. Any thread. */
std::vector<Port> sequencerPorts();

/** A name's bytes as text: UTF-8 where they are well-formed UTF-8, otherwise each byte as its
    Latin-1 character; control characters become spaces, and the ends are trimmed. */
juce::String readName (const std::string& bytes);

/** The ports another client may read from (the MIDI inputs), in the sequencer's order, each
    with the framework's identifier for it and its port name read by readName(). */
juce::Array<juce::MidiDeviceInfo> inputsOf (const std::vector<Port>& ports);

/** inputsOf (sequencerPorts()). Any thread. */
juce::Array<juce::MidiDeviceInfo> availableInputs();
} // namespace alsamidinames
