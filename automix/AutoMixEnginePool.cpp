// The track pool: the first track, every next track in free mode, and planned sets.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "automix/NextTrackChoice.h"
#include "automix/SetPlanner.h"
#include "library/LibraryService.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Whether the plan would play its tracks in the order in which they played before (`played`,
    oldest first): compared over the tracks both hold, without the one playing now. */
bool repeatsOrder (const setplanner::Result& result, const std::vector<setplanner::Track>& pool,
                   const std::vector<std::int64_t>& played, std::int64_t currentId)
{
    std::vector<std::int64_t> planned;
    for (const auto& slot : result.slots)
        if (slot.poolIndex >= 0 && slot.poolIndex < (int) pool.size())
            planned.push_back (pool[(size_t) slot.poolIndex].id);
    const auto holds = [] (const std::vector<std::int64_t>& ids, std::int64_t id)
    { return std::find (ids.begin(), ids.end(), id) != ids.end(); };
    std::vector<std::int64_t> a, b;
    for (const auto id : planned)
        if (id != currentId && holds (played, id) && ! holds (a, id))
            a.push_back (id);
    for (const auto id : played)
        if (id != currentId && holds (planned, id) && ! holds (b, id))
            b.push_back (id);
    return a.size() > 1 && a == b;
}
} // namespace

std::vector<automix::Candidate> AutoMixEngine::candidatesOf (const TrackList& rows) const
{
    // Missing files, tracks too short to mix into and tracks that already failed are never
    // offered: each of them would end the set in silence.
    std::vector<automix::Candidate> candidates;
    for (const auto& row : rows)
        if (! row.missing && row.duration >= shortestTrackSeconds
            && std::find (unplayable.begin(), unplayable.end(), row.id) == unplayable.end())
            candidates.push_back ({ row.id, row.filePath, row.bpm, row.key, row.rating });
    return candidates;
}

void AutoMixEngine::queryPool (std::function<void (const TrackList&)> onRows)
{
    LibraryDatabase::Query query;
    query.sortColumn = "bpm";
    query.ascending = true;
    query.playlistId = sourceFolder.isNotEmpty() ? 0 : sourcePlaylistId;
    query.folder = sourceFolder;
    ++queriesInFlight;
    library.queryTracks (query, [this, alive = std::weak_ptr<int> (aliveToken), onRows = std::move (onRows)] (TrackList rows)
    {
        if (alive.lock() == nullptr)
            return;
        --queriesInFlight;
        onRows (rows);
    });
}

void AutoMixEngine::beginFirstTrack()
{
    state = LoadingFirst;
    queryPool ([this] (const TrackList& rows)
    {
        const auto candidates = candidatesOf (rows);
        // Tracks that failed as first track are not offered again.
        const int index = automix::chooseNextVaried (targetBpm, {}, 0, candidates, history, false, random.nextDouble(), 4);
        if (index < 0)
        {
            juce::Logger::writeToLog ("[AutoMix] Kein spielbarer Track in der Quelle -> AutoMix aus");
            setEnabled (false);
            return;
        }
        const auto& chosen = candidates[(size_t) index];
        loadFirstTrack (chosen.id, chosen.filePath);
    });
}

void AutoMixEngine::loadFirstTrack (std::int64_t id, const juce::String& file)
{
    state = LoadingFirst;
    masterDeck = 0;
    incomingDeck = 1;
    incomingTrackId = 0;
    history.push_back (id);
    resetChannel (masterDeck);
    requestDeck = masterDeck;
    requestGeneration = audioEngine.getDeck (masterDeck).getLoadGeneration();
    nextRequestMs = now();
    loadStage = 0;
    loadStageMs = nextRequestMs;
    library.loadIntoDeck (masterDeck, juce::File (file));
}

void AutoMixEngine::firstTrackFailed()
{
    nextRequestMs = -1e9;
    if (! history.empty())
        unplayable.push_back (history.back());
    juce::Logger::writeToLog ("[AutoMix] Erster Track nicht ladbar (ID "
                              + juce::String (history.empty() ? 0 : history.back()) + ")");
    if (++failedFirstTracks >= maxFailedFirstTracks)
    {
        juce::Logger::writeToLog ("[AutoMix] Drei Starttracks nicht ladbar -> AutoMix aus");
        setEnabled (false);
        return;
    }
    // The failed id is in the history, so neither the plan nor the free choice offers it again.
    while (planOptions.plan && planCursor < (int) plan.size())
    {
        const auto entry = plan[(size_t) planCursor++];
        if (std::find (history.begin(), history.end(), entry.trackId) == history.end())
        {
            loadFirstTrack (entry.trackId, entry.filePath);
            return;
        }
    }
    beginFirstTrack();
}

void AutoMixEngine::prepareNext()
{
    nextRequested = true;
    lastPrepareMs = now();
    const auto currentId = [this]
    {
        const auto track = audioEngine.getDeck (masterDeck).getLoadedTrack();
        return track != nullptr ? track->info.trackId : (std::int64_t) 0;
    }();

    // A deck the user started is never loaded over: the set waits until it stops, or takes
    // it over as its master when the master stops first.
    if (audioEngine.getDeck (incomingDeck).getState() == Deck::State::Playing)
    {
        // The pause the set sent to the deck it has just left is still on its way: the
        // request is made again at the next tick.
        if (incomingDeck == ownPauseDeck && now() - ownPauseMs < ownPauseGraceMs)
        {
            nextRequested = false;
            lastPrepareMs = -1e9;
            return;
        }
        if (! waitingForHandPlayedDeck)
            juce::Logger::writeToLog ("[AutoMix] Deck " + juce::String::charToString ((juce::juce_wchar) ('A' + incomingDeck))
                                      + " spielt von Hand -> kein Track darauf, warte");
        waitingForHandPlayedDeck = true;
        nextRequested = false;
        return;
    }
    waitingForHandPlayedDeck = false;

    // The request starts here, not when the library answers: a load that lands on the deck
    // from now on, before the asked track, is the user's; what the deck held before (the
    // master the set has just left) is not, however late the answer comes.
    requestDeck = incomingDeck;
    requestGeneration = audioEngine.getDeck (incomingDeck).getLoadGeneration();

    if (planOptions.plan)
    {
        if (planBuilding)
        {
            nextRequested = false;
            return;
        }
        if (! plan.empty() && loadNextPlanned (currentId))
        {
            planFresh = false;
            return;
        }
        // A plan just built that has nothing to give (every entry played, unplayable or the
        // master's own track) would only be built again and again while the master runs out:
        // the free choice follows instead, with its last resorts.
        if (planFresh)
        {
            planFresh = false;
            chooseFreely (currentId);
            return;
        }
        ++planSeed;
        nextRequested = false;
        buildPlan (false);
        return;
    }
    chooseFreely (currentId);
}

void AutoMixEngine::chooseFreely (std::int64_t currentId)
{
    const auto key = audioEngine.getDeck (masterDeck).keyText;
    queryPool ([this, currentId, key] (const TrackList& rows)
    {
        const auto candidates = candidatesOf (rows);
        int index = automix::chooseNextVaried (targetBpm, key, currentId, candidates, history, false, random.nextDouble(), 4);
        if (index < 0 && history.size() > 1)
        {
            history.clear();
            if (currentId != 0)
                history.push_back (currentId);
            index = automix::chooseNextVaried (targetBpm, key, currentId, candidates, history, false, random.nextDouble(), 4);
        }
        auto& master = audioEngine.getDeck (masterDeck);
        const bool masterPlaying = master.getState() == Deck::State::Playing;
        if (index < 0)
        {
            // Nothing else can follow. The master's own track, when it is playable, is mixed
            // into itself once its end comes near, rather than letting the set fall silent.
            const double left = master.lengthSeconds.load() - master.positionSeconds.load();
            if (! masterPlaying || left <= replayBeforeEndSeconds)
                for (size_t i = 0; i < candidates.size(); ++i)
                    if (candidates[i].id == currentId && currentId != 0 && candidates[i].bpm > 0.0)
                        index = (int) i;
        }
        if (index < 0)
        {
            nextRequested = false;
            if (! masterPlaying)
                nothingCanFollow();
            return;
        }
        const auto& chosen = candidates[(size_t) index];
        loadNextTrack (chosen.id, chosen.filePath);
    });
}

void AutoMixEngine::nothingCanFollow()
{
    juce::Logger::writeToLog ("[AutoMix] Kein spielbarer Track kann folgen -> AutoMix aus");
    setEnabled (false);
}

bool AutoMixEngine::loadNextPlanned (std::int64_t currentId)
{
    while (planCursor < (int) plan.size())
    {
        const auto entry = plan[(size_t) planCursor++];
        if (entry.trackId == currentId || std::find (history.begin(), history.end(), entry.trackId) != history.end())
            continue;
        history.push_back (entry.trackId);
        loadNextTrack (entry.trackId, entry.filePath);
        return true;
    }
    return false;
}

void AutoMixEngine::loadNextTrack (std::int64_t id, const juce::String& path)
{
    incomingTrackId = id;
    auto& incoming = audioEngine.getDeck (incomingDeck);
    requestDeck = incomingDeck;
    requestGeneration = incoming.getLoadGeneration();
    nextRequestMs = now();
    loadStage = 0;
    loadStageMs = nextRequestMs;
    const juce::File file (path);
    library.loadIntoDeck (incomingDeck, file);
    incoming.clearStems();
    stemsReady[incomingDeck] = false;
    stemsRequestedFor[incomingDeck].reset();
    if (file.existsAsFile() && ! StemEngine::hasCacheForFile (file))
        audioEngine.stemEngine.enqueueLibraryStems ({ file });
    notifyStateChanged();
}

//==============================================================================
void AutoMixEngine::buildPlan (bool startFirst)
{
    planBuilding = true;
    if (startFirst)
        state = LoadingFirst;

    setplanner::Params params;
    params.minutes = std::max (10.0, planOptions.minutes);
    params.bpmMin = planOptions.bpmMin > 0.0 ? planOptions.bpmMin : 0.0;
    params.bpmMax = planOptions.bpmMax > 0.0 ? planOptions.bpmMax : 0.0;
    params.strictBpm = false;
    params.preferredStartBpm = targetBpm;
    params.preferredEndBpm = targetBpm;
    params.reservedSix = 6.0;
    params.halfDouble = true;
    params.harmonyWeight = 0.75;
    params.curve = planOptions.dramaturgy;
    params.energyStart = 0.35;
    params.energyMax = 0.95;
    params.energyEnd = 0.7;
    params.peaks = 1;
    params.relief = 0.15;
    params.variety = 0.7;
    params.creativity = 0.5;
    params.noArtistInARow = true;
    params.minArtistDistance = 4;
    params.maxPerArtist = 3;
    params.allowKeyClashes = false;
    params.excludedIds = history;
    params.variant = planOptions.variant;
    params.seed = planSeed;

    queryPool ([this, params, startFirst] (const TrackList& rows) mutable
    {
        std::vector<setplanner::Track> pool;
        const auto candidates = candidatesOf (rows);
        for (const auto& row : rows)
            if (row.bpm > 0.0 && std::any_of (candidates.begin(), candidates.end(), [&row] (const auto& c) { return c.id == row.id; }))
                pool.push_back (setplanner::trackFromRow (row));

        auto result = setplanner::generate (params, pool);
        if (result.slots.empty() && ! params.excludedIds.empty())
        {
            // Every track has played: the history is forgotten and the whole pool planned again.
            // The seed alone only moves the planner's small jitter, which in most pools leaves
            // the order as it was, and the set would play the same order once more. So the
            // plan must not repeat the order just played; further seeds with a wider jitter are
            // tried until one differs (a pool of two can only alternate).
            const auto played = params.excludedIds;
            history.clear();
            params.excludedIds.clear();
            result = setplanner::generate (params, pool);
            const auto master = audioEngine.getDeck (masterDeck).getLoadedTrack();
            const std::int64_t currentId = master != nullptr ? master->info.trackId : 0;
            for (int attempt = 1; attempt <= 24 && repeatsOrder (result, pool, played, currentId); ++attempt)
            {
                params.seed = planSeed + attempt;
                params.creativity = 0.5 * std::exp2 (attempt / 4.0);
                result = setplanner::generate (params, pool);
            }
        }

        plan.clear();
        planCursor = 0;
        planBuilding = false;
        planFresh = true;
        for (const auto& slot : result.slots)
            if (slot.poolIndex >= 0 && slot.poolIndex < (int) pool.size())
                plan.push_back ({ pool[(size_t) slot.poolIndex].id, pool[(size_t) slot.poolIndex].filePath });

        if (startFirst)
        {
            if (plan.empty())
                beginFirstTrack();
            else
                startPlannedFirstTrack();
        }
    });
}

void AutoMixEngine::startPlannedFirstTrack()
{
    planCursor = 1;
    loadFirstTrack (plan[0].trackId, plan[0].filePath);
}
