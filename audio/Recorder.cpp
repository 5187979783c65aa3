#include "audio/Recorder.h"

#include <juce_events/juce_events.h>

Recorder::Recorder() = default;

Recorder::~Recorder()
{
    stopRecording();
    diskThread.stopThread (3000);
    writer.reset();
}

juce::String Recorder::startRecording (const juce::File& requestedFile, double rate)
{
    stopRecording();

    if (! (rate > 0.0))
        return juce::String::fromUTF8 ("Kein aktives Audiogerät");

    const auto folder = requestedFile.getParentDirectory();
    if (! folder.createDirectory())
        return "Aufnahmeordner konnte nicht angelegt werden";

    // An existing recording is never deleted or overwritten: the new one goes next to it.
    auto file = requestedFile;
    for (int number = 2; file.exists(); ++number)
        file = folder.getChildFile (requestedFile.getFileNameWithoutExtension() + " (" + juce::String (number) + ")"
                                    + requestedFile.getFileExtension());

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
    {
        stream.reset();
        file.deleteFile();
        return "Aufnahmedatei konnte nicht angelegt werden";
    }

    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension (".flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> fileWriter (format->createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (fileWriter == nullptr)
    {
        stream.reset();
        file.deleteFile(); // only the empty file this call made
        return "Audio-Writer konnte nicht erstellt werden";
    }
    stream.release(); // the writer owns it now

    if (! diskThread.isThreadRunning())
        diskThread.startThread();

    writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (fileWriter.release(), diskThread, 262144);

    currentFile = file;
    samplesWritten = 0;
    sampleRate = rate;
    activeWriter.store (writer.get()); // last: the audio thread only ever sees a complete recording

    juce::Logger::writeToLog ("Recorder: Aufnahme gestartet -> " + file.getFullPathName());
    return {};
}

void Recorder::stopRecording()
{
    if (activeWriter.exchange (nullptr) == nullptr)
        return;

    // Every write counts itself in before it loads the pointer, so once the count reads 0
    // no write can still hold the old writer.
    while (writesInFlight.load() != 0)
        juce::Thread::sleep (1);

    writer.reset();

    const double rate = sampleRate.load();
    const double seconds = rate > 0.0 ? (double) samplesWritten.load() / rate : 0.0;
    juce::Logger::writeToLog ("Recorder: Aufnahme beendet (" + juce::String (seconds, 1) + " s) -> "
                              + currentFile.getFullPathName());
}

void Recorder::write (const float* left, const float* right, int numFrames) noexcept
{
    writesInFlight.fetch_add (1);
    if (auto* w = activeWriter.load())
    {
        const float* channels[2] = { left, right };
        if (w->write (channels, numFrames))
            samplesWritten.fetch_add (numFrames);
    }
    writesInFlight.fetch_sub (1);
}
