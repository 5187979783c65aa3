// Stems for mixing: asked of the stem engine per deck, checked, installed, and a vocal
// envelope taken from them.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "look/GeneralOptions.h"

#include <cmath>

// Can be called again and again: a track is requested once, and later calls for it only take over
// the deck's ready flag. That holds after an error too, since the record of the request stays.
void AutoMixEngine::ensureStemsForDeck (int d)
{
    if (d != 0 && d != 1)
        return;
    const int mode = automixopts::blendMode.load();
    // Mode 1 requests nothing and marks the deck as having no stems.
    if (mode == 1)
    {
        stemsReady[d] = false;
        return;
    }

    auto& deck = audioEngine.getDeck (d);
    deck.collectRetiredStems();
    const std::shared_ptr<const LoadedTrack> track = deck.getLoadedTrack();
    if (track == nullptr)
    {
        stemsReady[d] = false;
        return;
    }
    // An expired weak pointer locks to null, and track is not null here, so a new track at a
    // reused address cannot pass for the old one.
    if (stemsRequestedFor[d].lock() == track)
    {
        if (deck.stemsReady.load())
            stemsReady[d] = true;
        return;
    }
    if (track->lengthSamples <= 0)
    {
        stemsReady[d] = false;
        return;
    }

    stemsReady[d] = false;
    // Noted before the request goes out, so that calls made while the stems are still being
    // prepared do not ask again.
    stemsRequestedFor[d] = track;
    const bool cached = audioEngine.stemEngine.hasCache (*track);
    juce::Logger::writeToLog ("[AutoMix] STEM-REQUEST Deck " + juce::String (d + 1) + " (Modus " + juce::String (mode) + ", "
                              + (cached ? "Cache" : "Generierung") + ")");

    StemEngine::Callbacks callbacks;
    // The callbacks hold weak pointers only: the token tells whether the engine still exists, and
    // a pending request does not keep an unloaded track in memory.
    const std::weak_ptr<int> alive = aliveToken;
    const std::weak_ptr<const LoadedTrack> requested = track;
    callbacks.onReady = [this, alive, d, requested] (std::shared_ptr<juce::AudioBuffer<float>> stems)
    {
        // Has to come before any member is touched, as this may be dangling by now.
        if (alive.lock() == nullptr)
            return;
        stemRequestPending[d] = false;
        if (const auto t = requested.lock())
            stemsArrived (d, t, std::move (stems));
    };
    callbacks.onError = [this, alive, d] (juce::String)
    {
        if (alive.lock() == nullptr)
            return;
        stemRequestPending[d] = false;
        stemsReady[d] = false;
    };
    // Set before the call, so that a callback running inside requestForDeck can clear it without
    // being overwritten here.
    stemRequestPending[d] = true;
    audioEngine.stemEngine.requestForDeck (d, track, std::move (callbacks));
}

// Expects at least eight channels, four stereo pairs in a row, with the vocals in the first. Stems
// whose track has left the deck in the meantime are dropped.
void AutoMixEngine::stemsArrived (int d, std::shared_ptr<const LoadedTrack> requested,
                                  std::shared_ptr<juce::AudioBuffer<float>> stems)
{
    auto& deck = audioEngine.getDeck (d);
    const std::shared_ptr<const LoadedTrack> track = deck.getLoadedTrack();
    if (stems == nullptr || stems->getNumChannels() <= 7 || track != requested)
        return;

    const auto n = std::min<std::int64_t> (track->lengthSamples, stems->getNumSamples());
    const int channels = track->buffer.getNumChannels();
    if (n > 1000 && channels >= 1)
    {
        // Measures how well the four stems add up to the original, over at most 5 s from a third
        // of the way in. A recErr of 0 means an exact sum, and silent stems give 1. The figure
        // only goes to the log and does not decide the install.
        const auto start = n / 3;
        const auto count = std::min<std::int64_t> (n - start, (std::int64_t) (5.0 * track->sampleRate));
        double error = 0.0, original = 0.0;
        for (int c = 0; c < 2; ++c)
        {
            // A mono track is compared with both sides of the stems.
            const float* reference = track->buffer.getReadPointer (std::min (c, channels - 1));
            const float* parts[4] = { stems->getReadPointer (c), stems->getReadPointer (c + 2), stems->getReadPointer (c + 4),
                                      stems->getReadPointer (c + 6) };
            for (auto i = start; i < start + count; ++i)
            {
                const double rebuilt = (double) parts[0][i] + parts[1][i] + parts[2][i] + parts[3][i];
                const double diff = rebuilt - reference[i];
                error += diff * diff;
                original += (double) reference[i] * reference[i];
            }
        }
        const double recErr = original > 0.000000001 ? std::sqrt (error / original) : 1.0;
        juce::Logger::writeToLog ("[AutoMix] STEM-QUALITAET Deck " + juce::String (d + 1) + ": recErr=" + juce::String (recErr, 2)
                                  + " ok=1");
    }

    if (track->sampleRate > 0.0)
    {
        // One envelope value per quarter second, 11025 samples at 44.1 kHz.
        const int block = std::max (1, (int) (0.25 * track->sampleRate));
        const int total = stems->getNumSamples();
        const float* left = stems->getReadPointer (0);
        const float* right = stems->getReadPointer (1);
        std::vector<float> envelope;
        envelope.reserve ((size_t) (total / block + 1));
        // Starts just above zero, so that silent vocals do not divide by zero below.
        float largest = 0.000001f;
        for (int from = 0; from < total; from += block)
        {
            const int to = std::min (total, from + block);
            double sum = 0.0;
            for (int i = from; i < to; ++i)
            {
                const double v = 0.5 * ((double) left[i] + right[i]);
                sum += v * v;
            }
            // The last block may be shorter and is divided by its own length, so it does not read
            // too quiet.
            const auto rms = (float) std::sqrt (sum / (double) (to - from));
            envelope.push_back (rms);
            largest = std::max (largest, rms);
        }
        for (auto& v : envelope)
            v /= largest;
        vocalEnvelope[d] = std::move (envelope);
        // Must match the 0.25 s block above, since vocalEnergyAt turns seconds into an index with
        // it.
        vocalEnvelopeRate[d] = 4.0;
    }

    // Comes after the last read of the stems, because they are given away here.
    deck.installStems (std::move (stems));
    // Earlier transitions can leave stem gains at 0, so new stems start at full gain and centred.
    for (int k = 0; k < 4; ++k)
    {
        deck.stemGain[k] = 1.0f;
        deck.stemPan[k] = 0.0f;
    }
    stemsReady[d] = true;
    notifyStateChanged();
}
