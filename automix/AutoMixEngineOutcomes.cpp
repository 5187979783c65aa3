// The learned outcome gate: transitions counted per score bucket, kept in a small JSON file.

#include "automix/AutoMixEngine.h"

#include "core/BoundedJson.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// Learns from finished and aborted transitions how low a score may be trusted, and turns that into
// a gate value. Each outcome is counted in one of five score buckets, and the counters are held in
// memory and written back to a JSON file after every recorded outcome. Loading has to come before
// counting, because reading the file overwrites the counters. The gate is computed afresh from the
// counters on each call.
juce::File AutoMixEngine::outcomesFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("KavroPro")
        .getChildFile ("automix_outcomes.json");
}

int AutoMixEngine::outcomeBucket (double score)
{
    // NaN has to be caught before the cast below, since converting it to int is undefined.
    if (std::isnan (score) || score < 0.0)
        return 0;
    if (score > 1.0)
        return 4;
    // Buckets are 0.2 wide: 0.5 gives 2.5 and lands in bucket 2, while exactly 1.0 gives 5 and is
    // clamped to 4.
    return juce::jlimit (0, 4, (int) (5.0 * score));
}

double AutoMixEngine::gateFor (const int (&total)[5], const int (&ok)[5])
{
    const int n = std::accumulate (std::begin (total), std::end (total), 0);
    if (n < 12)
        return 0.45;
    // Needs at least three samples, which also rules out dividing by zero: 3 of 4 (0.75) passes, 2
    // of 3 (0.67) does not.
    const auto reliable = [&] (int b) { return total[b] > 2 && (double) ok[b] / (double) total[b] >= 0.7; };
    // Buckets 0 and 1 hold scores below about 0.4, so success there justifies the lowest gate;
    // buckets 3 and 4 count only towards the sample total.
    if (reliable (0) || reliable (1))
        return 0.30;
    if (reliable (2))
        return 0.40;
    return 0.45;
}

double AutoMixEngine::calibratedGate() const { return gateFor (outcomeTotal, outcomeOk); }

void AutoMixEngine::loadOutcomes()
{
    if (outcomesLoaded)
        return;
    // Set before the file check, so a missing file is not looked for again.
    outcomesLoaded = true;
    const auto file = outcomesFile();
    if (! file.existsAsFile())
        return;

    readOutcomes (boundedjson::parseFile (file), outcomeTotal, outcomeOk);
}

void AutoMixEngine::readOutcomes (const juce::var& parsed, int (&total)[5], int (&ok)[5])
{
    // Zeroed first, so an absent, malformed or out-of-range entry leaves its bucket at 0.
    std::fill (std::begin (total), std::end (total), 0);
    std::fill (std::begin (ok), std::end (ok), 0);
    if (! parsed.isObject())
        return;
    const auto read = [&parsed] (const char* key, int (&counts)[5])
    {
        if (const auto* array = parsed[key].getArray())
            for (int j = 0; j < std::min (array->size(), 5); ++j)
                if (const auto n = boundedjson::toInt (array->getReference (j)); n && *n >= 0 && *n <= maxOutcomeCount)
                    counts[j] = *n;
    };
    read ("total", total);
    read ("ok", ok);
    // Keeps ok within total, so a success rate cannot exceed 1.
    for (int j = 0; j < 5; ++j)
        ok[j] = std::min (ok[j], total[j]);
}

void AutoMixEngine::countOutcome (int (&total)[5], int (&ok)[5], int bucket, bool completed)
{
    // The total rises first, so that a first success passes the check below and gives 1 of 1.
    if (total[bucket] < maxOutcomeCount)
        ++total[bucket];
    if (completed && ok[bucket] < total[bucket])
        ++ok[bucket];
}

void AutoMixEngine::recordOutcome (bool completed)
{
    loadOutcomes();
    const double score = selection.valid ? selection.finalScore : decision.confidence;
    countOutcome (outcomeTotal, outcomeOk, outcomeBucket (score), completed);

    juce::Array<juce::var> total, ok;
    for (int j = 0; j < 5; ++j)
    {
        total.add (outcomeTotal[j]);
        ok.add (outcomeOk[j]);
    }
    auto* object = new juce::DynamicObject();
    object->setProperty ("total", total);
    object->setProperty ("ok", ok);

    // Written beside the target and moved over it, so that a crash mid-write cannot reset
    // what was learned.
    const auto file = outcomesFile();
    if (file.getParentDirectory().createDirectory())
    {
        juce::TemporaryFile temp (file);
        if (temp.getFile().replaceWithText (juce::JSON::toString (juce::var (object), false, 15), false, false, "\r\n"))
            temp.overwriteTargetFileWithTemporary();
    }

    const int n = std::accumulate (std::begin (outcomeTotal), std::end (outcomeTotal), 0);
    juce::Logger::writeToLog ("[AutoMix] OUTCOME " + juce::String (completed ? "OK" : "ABBRUCH") + " score="
                              + juce::String (score, 2) + " -> kalibriertes Gate " + juce::String (calibratedGate(), 2) + " ("
                              + juce::String (n) + " Samples)");
}
