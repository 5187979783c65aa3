/*
 * Starts stem generation for library tracks and brings its progress, and that of the track
 * analysis, into the panel: status line, cancel button and the rows of the tracks in work. A
 * selection, the whole library or a confirmed question all end in startStemBatch, which hands the
 * files to the stem engine. The two update methods compare the engines' progress with what was
 * last shown, so a call that finds no change repaints no row.
 */
#include "ui/library/LibraryPanel.h"

#include "analysis/AnalysisEngine.h"
#include "audio/AudioEngine.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"

#include <cmath>

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

} // namespace

void LibraryPanel::startStemBatch (const std::vector<juce::File>& files)
{
    // Without files, the button and the status would announce a batch that has nothing to do.
    if (files.empty())
        return;
    engine.stemEngine.enqueueLibraryStems (files);
    cancelButton.setVisible (true);
    setStatus (tr ("Stems werden generiert…"));
}

void LibraryPanel::generateStemsForSelection (const std::vector<TrackTarget>& tracks)
{
    std::vector<juce::File> files;
    for (const auto& t : tracks)
        if (! t.missing)
            files.emplace_back (t.path);
    startStemBatch (files);
}

void LibraryPanel::generateStemsForAllMissing()
{
    LibraryDatabase::Query query;
    query.sortColumn = "title";
    // The answer can arrive after the panel is gone, so the lambda holds a SafePointer and checks
    // it before touching the panel.
    service.queryTracks (query, [safe = juce::Component::SafePointer<LibraryPanel> (this)] (TrackList answer) {
        if (safe == nullptr)
            return;
        std::vector<juce::File> files;
        for (const auto& r : answer)
            if (! r.missing && ! isUnplayable (r))
                files.emplace_back (r.filePath);
        safe->startStemBatch (files);
    });
}

void LibraryPanel::askThenGenerateStems (std::vector<juce::File> files)
{
    // With generation on analysis switched on, neither the question nor the batch happens.
    if (files.empty() || stemopts::generateOnAnalysis.load())
        return;
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (tr ("Stems generieren?"))
                       .withMessage (tr ("Für ") + juce::String ((int) files.size())
                                     + tr (" Track(s) jetzt auch Stems generieren?\n\nRechenintensiv, läuft im Hintergrund; bereits vorhandene werden übersprungen."))
                       .withButton (tr ("Ja"))
                       .withButton (tr ("Nein"));
    // The box returns at once, so the lambda keeps its own copy of the files. Result 1 is the
    // first button, "Ja".
    juce::AlertWindow::showAsync (options, [safe = juce::Component::SafePointer<LibraryPanel> (this), files] (int result) {
        if (result == 1 && safe != nullptr)
            safe->startStemBatch (files);
    });
}

void LibraryPanel::updateStemBatchStatus()
{
    // An import keeps the status line to itself. A batch that ends meanwhile is still noticed
    // afterwards, because stemBatchActive stays set.
    if (service.importRunning.load())
        return;
    const auto p = engine.stemEngine.getBatchProgress();
    if (p.running)
    {
        stemBatchActive = true;
        cancelButton.setVisible (true);
        // The row is searched by path only when the engine moves to another file. The id stays 0
        // if the file is in none of the panel's rows.
        if (p.currentPath != stemBatchPath)
        {
            stemBatchPath = p.currentPath;
            const auto previous = stemBatchTrackId;
            stemBatchTrackId = 0;
            for (const auto& r : rows)
                if (r.filePath == stemBatchPath)
                {
                    stemBatchTrackId = r.id;
                    break;
                }
            stemBatchProgress = p.currentProgress;
            // The track just left may have stems now, so what was remembered about it is dropped
            // before its row is repainted.
            if (previous > 0)
            {
                stemFlags.erase (previous);
                pendingStemFlags.erase (previous);
            }
            repaintRowForTrack (previous);
            repaintRowForTrack (stemBatchTrackId);
        }
        else if (progressMoved (stemBatchProgress, p.currentProgress))
        {
            stemBatchProgress = p.currentProgress;
            repaintRowForTrack (stemBatchTrackId);
        }
        auto text = tr ("Stems: ") + juce::String (p.done) + " / " + juce::String (p.total);
        if (p.currentName.isNotEmpty())
            text << juce::String::fromUTF8 ("  ·  ") << p.currentName << " (" << percentOf (p.currentProgress) << "%)";
        setStatus (text);
        return;
    }
    // The end is handled once, on the first call after a batch was seen running.
    if (! stemBatchActive)
        return;
    stemBatchActive = false;
    cancelButton.setVisible (false);
    // The id is kept aside because the batch state is reset first; the row is then repainted
    // without progress.
    const auto finished = stemBatchTrackId;
    stemBatchTrackId = 0;
    stemBatchPath.clear();
    stemBatchProgress = 0.0;
    repaintRowForTrack (finished);
    auto text = tr ("Stems fertig: ") + juce::String (p.separated) + tr (" erzeugt, ") + juce::String (p.cached) + tr (" gecacht");
    if (p.failed >= 1)
        text << ", " << p.failed << tr (" Fehler");
    setStatus (text);
    // Tracks may have passed between two calls without being noticed here, so all flags go at once
    // and the whole table is redrawn.
    stemFlags.clear();
    pendingStemFlags.clear();
    table.repaint();
}

void LibraryPanel::updateAnalysisIndicator()
{
    AnalysisEngine::Progress p;
    if (auto* analysis = service.getAnalysisEngine())
        p = analysis->getProgress();
    const bool running = p.done < p.total;
    // Id 0 stands for no track in work.
    const long long current = running ? p.currentTrackId : 0;
    if (current == analysingTrackId)
    {
        if (current != 0 && (progressMoved (analysisProgress, p.fraction) || p.stage != analysisStage))
        {
            analysisProgress = p.fraction;
            analysisStage = p.stage;
            repaintRowForTrack (current);
        }
        return;
    }
    // The new state is stored before both rows are repainted, so the old row loses its progress
    // and the new one gains it.
    const auto previous = analysingTrackId;
    analysingTrackId = current;
    analysisStage = p.stage;
    analysisProgress = p.fraction;
    repaintRowForTrack (previous);
    repaintRowForTrack (current);
    if (current != 0)
        reorderAnalysisToVisible();
}

void LibraryPanel::reorderAnalysisToVisible()
{
    auto* analysis = service.getAnalysisEngine();
    if (analysis == nullptr || analysis->getPendingJobCount() <= 0)
        return;
    // The ids are those of all rows the panel holds, in table order, not just the ones scrolled
    // into view.
    std::vector<long long> ids;
    ids.reserve (rows.size());
    for (const auto& r : rows)
        ids.push_back (r.id);
    analysis->reprioritize (ids);
}
