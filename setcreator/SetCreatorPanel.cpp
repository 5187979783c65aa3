/*
 * Lets the user build a DJ set from library tracks, look through it, pre-listen to it and store it
 * as a playlist. A click on generate queries the chosen source; the reply fills pool, reads the
 * controls, and plans into plan, whose slots point into pool by index. The list shows those slots,
 * and selecting a row requests cover, contributors and waveform for the detail area. Replies
 * arrive through callbacks that hold a SafePointer, because the page may be gone by then. pool and
 * plan have to be replaced together, and previewTrackId records which track this page put into the
 * shared preview player.
 */
#include "setcreator/SetCreatorPanel.h"

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "setcreator/TrackPickerDialog.h"
#include "look/WindowPlacement.h"

#include <algorithm>
#include <iterator>

namespace
{
// The German text itself is the lookup key, so changing a literal in the code also changes the key
// under which its translation is found.
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// The defaults of the controls; "Einstellungen zurücksetzen" returns to them.
constexpr double defaultMinutes = 60.0, defaultEnergyStart = 0.35, defaultEnergyMax = 0.95, defaultEnergyEnd = 0.7,
                 defaultPeaks = 2.0, defaultRelief = 0.15, defaultArtistGap = 4.0, defaultMaxPerArtist = 3.0,
                 defaultVariety = 0.7, defaultCreativity = 0.5;

// The position ties each text to the help dot with the same index in helpDots. The constructor
// loops over helpDots.size(), so that array must not be longer than this one, and a new text
// belongs at the index of its dot.
const char* const helpTexts[12] = {
    i18n::mark ("Aus welcher Tracksammlung das Set gebaut wird: alle analysierten Tracks oder eine bestimmte Playlist/Sammlung."),
    i18n::mark ("Pflicht-Tracks kommen garantiert ins Set (an der energetisch passendsten Stelle). Ausgeschlossene Tracks werden nie verwendet. Beides optional."),
    i18n::mark ("Gewünschte Gesamtlänge des Sets in Minuten. Die Track-Anzahl ergibt sich aus der durchschnittlichen Titellänge."),
    i18n::mark ("Form der Energiekurve über die Zeit: Linearer Aufbau, Energiewellen, Peak-Time, Warm-up oder Harmonische Reise."),
    i18n::mark ("Auswahl-Charakter: Sicher = konservativ/harmonisch, Ausgewogen = Mittelweg, Kreativ = mehr Risiko und Abwechslung."),
    i18n::mark ("Erlaubtes Tempo-Fenster (min/max BPM). \"strikt\" = Tracks außerhalb werden hart ausgeschlossen, sonst nur als Strafe gewichtet."),
    i18n::mark ("Bevorzugtes Start-/End-Tempo (0 = egal). Das Set beginnt/endet möglichst nahe an diesen BPM-Werten."),
    i18n::mark ("Energie-Eckwerte der Kurve (0..1): Start, Maximum und Ende. Bestimmt, wie ruhig es beginnt, wie hoch der Peak liegt und wie es ausklingt."),
    i18n::mark ("Anzahl der Energie-Höhepunkte (Peaks) im Verlauf des Sets."),
    i18n::mark ("Wie stark die Energie zwischen zwei Peaks abfällt (Entlastung). Höher = deutlichere Verschnaufpausen."),
    i18n::mark ("Mix-Regeln: gleicher Artist nicht direkt hintereinander, Mindestabstand zwischen gleichen Artists, max. Tracks pro Artist, harmonische Key-Clashes zulassen."),
    i18n::mark ("Varietät = wie stark auf Abwechslung geachtet wird. Kreativität = wie weit die Auswahl vom sichersten Kandidaten abweichen darf."),
};

// The index is the curve number given to the planner, and the combo box id is the index plus 1:
// "Peak-Time" is index 2 and id 3. Reordering the names therefore changes which curve they select.
// A sixth name also needs the loop in the constructor, the clamp in buildParams() and the choice
// in saveAsPlaylist() extended.
const char* const curveNames[5] = {i18n::mark ("Linearer Aufbau"), i18n::mark ("Energiewellen"), i18n::mark ("Peak-Time"), i18n::mark ("Warm-up"), i18n::mark ("Harmonische Reise")};

// Shared by generate() and openTrackPicker(), so the picker offers tracks from the same source the
// plan draws on. A playlistId of 0 is what chosenPlaylist() returns for "Alle Tracks".
LibraryDatabase::Query sourceQuery (long long playlistId)
{
    LibraryDatabase::Query query;
    query.sortColumn = "title";
    query.ascending = true;
    query.playlistId = playlistId;
    return query;
}

/** The rows a plan or the picker may use: analysed and on disk, in the order received. */
std::vector<TrackRow> plannable (const TrackList& rows)
{
    std::vector<TrackRow> kept;
    // A tempo above 0 serves as the test for an analysed track; a row with a tempo whose file is
    // missing is dropped as well.
    std::copy_if (rows.begin(), rows.end(), std::back_inserter (kept), [] (const TrackRow& r) { return r.bpm > 0.0 && ! r.missing; });
    return kept;
}
} // namespace

//==============================================================================
SetCreatorPanel::SetCreatorPanel (LibraryService& library) : service (library)
{
    // An opaque component promises JUCE that its paint() covers the whole area, since nothing
    // behind it is drawn first.
    setOpaque (true);
    // A progress of -1 stands for "no position"; timerCallback() and updatePreviewStrip() use the
    // same value.
    previewStrip.progress = -1.0;

    titleLabel.setText (tr ("Set Creator"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);
    // Has to exist before the first setUpSlider() or setUpRangeSlider() call, because
    // adoptSlider() hands its raw pointer to the slider.
    sliderLookAndFeel = makeSliderLook();

    setUpCaption (sourceLabel, "Quelle");
    sourceBox.addItem (tr ("Alle Tracks"), 1);
    sourceBox.setSelectedId (1, juce::dontSendNotification);
    controlsCanvas.addAndMakeVisible (sourceBox);

    setUpCaption (pickLabel, "Pflicht- / Ausschluss-Tracks");
    // Both buttons open the same dialog; the flag decides whether it edits mustIds or excludeIds.
    mustButton.onClick = [this] { openTrackPicker (false); };
    excludeButton.onClick = [this] { openTrackPicker (true); };
    controlsCanvas.addAndMakeVisible (mustButton);
    controlsCanvas.addAndMakeVisible (excludeButton);

    setUpCaption (durationLabel, "Ziel-Dauer (Min.)");
    setUpSlider (durationSlider, 15.0, 300.0, 5.0, defaultMinutes, " min");
    durationSlider.onValueChange = [this] { controlsCanvas.repaint(); };

    setUpCaption (curveLabel, "Dramaturgie");
    for (int i = 0; i < 5; ++i)
        curveBox.addItem (tr (curveNames[i]), i + 1);
    curveBox.setSelectedId (1, juce::dontSendNotification);
    controlsCanvas.addAndMakeVisible (curveBox);

    setUpCaption (variantLabel, "Variante");
    variantBox.addItem (tr ("Sicher"), 1);
    variantBox.addItem (tr ("Ausgewogen"), 2);
    variantBox.addItem (tr ("Kreativ"), 3);
    variantBox.setSelectedId (2, juce::dontSendNotification);
    controlsCanvas.addAndMakeVisible (variantBox);

    setUpCaption (bpmWindowLabel, "BPM-Fenster (min / max)");
    // Starts with both thumbs at the ends of the range, which buildParams() turns into "no limit"
    // on either side.
    setUpRangeSlider (bpmWindowSlider, 60.0, 200.0, 60.0, 200.0);
    strictToggle.setButtonText (tr ("strikt"));
    controlsCanvas.addAndMakeVisible (strictToggle);
    setUpCaption (preferredBpmLabel, "Bevorzugt Start / End (0 = egal)");
    setUpRangeSlider (preferredBpmSlider, 0.0, 200.0, 0.0, 0.0);

    setUpCaption (energyLabel, "Energie Start / Max / End");
    setUpSlider (energyStartSlider, 0.0, 1.0, 0.01, defaultEnergyStart);
    setUpSlider (energyMaxSlider, 0.0, 1.0, 0.01, defaultEnergyMax);
    setUpSlider (energyEndSlider, 0.0, 1.0, 0.01, defaultEnergyEnd);
    setUpCaption (peaksLabel, "Anzahl Peaks");
    setUpSlider (peaksSlider, 1.0, 4.0, 1.0, defaultPeaks);
    setUpCaption (reliefLabel, "Entlastungstiefe");
    setUpSlider (reliefSlider, 0.0, 0.4, 0.01, defaultRelief);

    setUpCaption (rulesLabel, "Regeln");
    noArtistRepeatToggle.setButtonText (tr ("kein Artist in Folge"));
    noArtistRepeatToggle.setToggleState (true, juce::dontSendNotification);
    keyClashToggle.setButtonText (tr ("Key-Clashes erlauben"));
    controlsCanvas.addAndMakeVisible (noArtistRepeatToggle);
    controlsCanvas.addAndMakeVisible (keyClashToggle);
    setUpSlider (artistGapSlider, 0.0, 8.0, 1.0, defaultArtistGap);
    setUpSlider (maxPerArtistSlider, 1.0, 6.0, 1.0, defaultMaxPerArtist);

    setUpCaption (varietyLabel, "Varietät / Kreativität");
    setUpSlider (varietySlider, 0.0, 1.0, 0.05, defaultVariety);
    setUpSlider (creativitySlider, 0.0, 1.0, 0.05, defaultCreativity);

    for (size_t i = 0; i < helpDots.size(); ++i)
    {
        helpDots[i].setTooltip (tr (helpTexts[i]));
        controlsCanvas.addAndMakeVisible (helpDots[i]);
    }

    // The false keeps ownership here: the viewport must not delete the canvas, which is a member
    // of this page.
    controlsViewport.setViewedComponent (&controlsCanvas, false);
    controlsViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (controlsViewport);

    headerSaveButton.setButtonText (tr ("Als Playlist speichern"));
    // Both save buttons stay disabled until applyRows() has a plan with at least one slot;
    // resetToDefaults() disables them again.
    headerSaveButton.setEnabled (false);
    addAndMakeVisible (headerSaveButton);
    generateButton.setButtonText (tr ("Generieren"));
    generateButton.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary);
    generateButton.setColour (juce::TextButton::textColourOffId, tokens::backgroundPrimary);
    varyButton.setButtonText (tr ("Variieren"));
    saveButton.setButtonText (tr ("Als Playlist speichern"));
    saveButton.setEnabled (false);
    resetButton.setButtonText (tr ("Einstellungen zurücksetzen"));
    for (auto* b : {&generateButton, &varyButton, &saveButton, &resetButton})
        addAndMakeVisible (b);
    headerSaveButton.onClick = saveButton.onClick = [this] { saveAsPlaylist(); };
    // The two buttons do the same thing. A variation comes from the new seed that generate() takes
    // on every click, with the controls read afresh.
    generateButton.onClick = varyButton.onClick = [this] { generate(); };
    resetButton.onClick = [this] { resetToDefaults(); };

    statusLabel.setFont (juce::Font (12.0f));
    statusLabel.setColour (juce::Label::textColourId, ZelLookAndFeel::readableOn (tokens::textSecondary, tokens::backgroundPanelActive));
    statusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (statusLabel);

    setList.setModel (this);
    setList.setRowHeight (30);
    setList.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPrimary.withAlpha (0.45f));
    addAndMakeVisible (setList);

    previewStrip.onToggle = [this] { previewToggle(); };
    previewStrip.onSeek = [this] (double fraction) { previewSeek (fraction); };
    // Added without being shown; updatePreviewStrip() makes it visible once a track is selected
    // and the detail area has a size.
    addChildComponent (previewStrip);

    // A change of size calls resized() at once, so this comes after the child components have been
    // set up and added.
    setSize (1920, 1080);
    updateSourceCounts();
    // The playlists arrive through a callback; the box holds just "Alle Tracks" until then, which
    // is already a valid choice.
    loadSources();
    updateStatus();
    startTimerHz (25);
}

// Stops the timer first so that no tick reaches the parts being taken down, then silences the
// preview, because the audio engine belongs to the service and outlives this page's use of it.
SetCreatorPanel::~SetCreatorPanel()
{
    stopTimer();
    service.getAudioEngine().previewStop();
    closeTrackPicker();
    // JUCE expects a LookAndFeel to be released by its components before it is deleted, so the
    // sliders let go of it ahead of the reset below.
    for (auto* s : sliders)
        s->setLookAndFeel (nullptr);
    sliderLookAndFeel.reset();
    setList.setModel (nullptr);
}

// Used for the sliders with one thumb and a read-only text box. The range is set before the value,
// because a slider clamps and snaps a value to the range it has at that moment. The value is set
// silently, so no onValueChange runs during construction.
void SetCreatorPanel::setUpSlider (juce::Slider& s, double min, double max, double step, double value, const juce::String& suffix)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, true, 50, 18);
    s.setRange (min, max, step);
    s.setValue (value, juce::dontSendNotification);
    if (suffix.isNotEmpty())
        s.setTextValueSuffix (suffix);
    adoptSlider (s);
}

// Builds a slider with two thumbs and whole-number steps. The two-value style must come first,
// since setMinAndMaxValues() is only valid for a slider of that kind.
void SetCreatorPanel::setUpRangeSlider (juce::Slider& s, double min, double max, double low, double high)
{
    s.setSliderStyle (juce::Slider::TwoValueHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    s.setRange (min, max, 1.0);
    s.setMinAndMaxValues (low, high, juce::dontSendNotification);
    adoptSlider (s);
}

// The common last step of both slider builders. It also records the slider in sliders, the list
// the destructor walks to detach the shared look; a slider given that look by another route would
// be missed there.
void SetCreatorPanel::adoptSlider (juce::Slider& s)
{
    s.setLookAndFeel (sliderLookAndFeel.get());
    s.setColour (juce::Slider::textBoxTextColourId, tokens::textPrimary);
    s.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    sliders.push_back (&s);
    controlsCanvas.addAndMakeVisible (s);
}

// Takes the untranslated German text and translates it here, so callers must not pass it through
// tr() first.
void SetCreatorPanel::setUpCaption (juce::Label& label, const char* german)
{
    label.setText (tr (german), juce::dontSendNotification);
    label.setFont (juce::Font (11.0f));
    label.setColour (juce::Label::textColourId, ZelLookAndFeel::readableOn (tokens::textSecondary, tokens::backgroundPanel));
    controlsCanvas.addAndMakeVisible (label);
}

//==============================================================================
setplanner::Params SetCreatorPanel::buildParams() const
{
    // Takes a snapshot of the controls as they stand at the time of the call. applyRows() calls it
    // when the rows have arrived, so a control moved between the click and the reply still counts.
    setplanner::Params p;
    p.minutes = durationSlider.getValue();
    // Combo box ids start at 1 and planner numbers at 0, so id 3 becomes curve 2. With nothing
    // selected the id is 0, and the clamp turns the resulting -1 into 0.
    p.curve = juce::jlimit (0, 4, curveBox.getSelectedId() - 1);
    p.variant = juce::jlimit (0, 2, variantBox.getSelectedId() - 1);
    // The two ends of the tempo window mean "no limit" on that side.
    const double low = bpmWindowSlider.getMinValue(), high = bpmWindowSlider.getMaxValue();
    // The slider moves in steps of 1, so the half-step thresholds separate the end position from
    // its neighbour without comparing doubles for equality: 60 gives 0 (no limit) and 61 gives 61.
    // At the upper end 200 gives 0 and 199 gives 199.
    p.bpmMin = low > 60.5 ? low : 0.0;
    p.bpmMax = high < 199.5 ? high : 0.0;
    const double start = preferredBpmSlider.getMinValue(), end = preferredBpmSlider.getMaxValue();
    // The same half-step test: a thumb at 0 means no preference, while 1 and above is passed on as
    // the wished tempo.
    p.preferredStartBpm = start > 0.5 ? start : 0.0;
    p.preferredEndBpm = end > 0.5 ? end : 0.0;
    p.strictBpm = strictToggle.getToggleState();
    p.energyStart = energyStartSlider.getValue();
    p.energyMax = energyMaxSlider.getValue();
    p.energyEnd = energyEndSlider.getValue();
    // This slider and the two artist sliders below step in whole numbers from a whole minimum, so
    // the casts cut nothing off.
    p.peaks = (int) peaksSlider.getValue();
    p.relief = reliefSlider.getValue();
    p.noArtistInARow = noArtistRepeatToggle.getToggleState();
    p.allowKeyClashes = keyClashToggle.getToggleState();
    p.minArtistDistance = (int) artistGapSlider.getValue();
    p.maxPerArtist = (int) maxPerArtistSlider.getValue();
    p.variety = varietySlider.getValue();
    p.creativity = creativitySlider.getValue();
    // The ids come from sets, so they reach the planner without duplicates and in ascending order.
    p.mustIncludeIds.assign (mustIds.begin(), mustIds.end());
    p.excludedIds.assign (excludeIds.begin(), excludeIds.end());
    // A placeholder; applyRows() overwrites it with the number of the generation.
    p.seed = 0;
    return p;
}

// Puts the controls back to their start values and drops the picks, the plan and the data tied to
// it. The start values for the boxes, toggles and two-thumb sliders are repeated here from the
// constructor, so a change there has to be made in both places.
void SetCreatorPanel::resetToDefaults()
{
    // Silent changes run no change callbacks, which is why the repaints at the end are asked for
    // explicitly.
    const auto quiet = juce::dontSendNotification;
    sourceBox.setSelectedId (1, quiet);
    durationSlider.setValue (defaultMinutes, quiet);
    curveBox.setSelectedId (1, quiet);
    variantBox.setSelectedId (2, quiet);
    bpmWindowSlider.setMinAndMaxValues (60.0, 200.0, quiet);
    strictToggle.setToggleState (false, quiet);
    preferredBpmSlider.setMinAndMaxValues (0.0, 0.0, quiet);
    energyStartSlider.setValue (defaultEnergyStart, quiet);
    energyMaxSlider.setValue (defaultEnergyMax, quiet);
    energyEndSlider.setValue (defaultEnergyEnd, quiet);
    peaksSlider.setValue (defaultPeaks, quiet);
    reliefSlider.setValue (defaultRelief, quiet);
    noArtistRepeatToggle.setToggleState (true, quiet);
    keyClashToggle.setToggleState (false, quiet);
    artistGapSlider.setValue (defaultArtistGap, quiet);
    maxPerArtistSlider.setValue (defaultMaxPerArtist, quiet);
    varietySlider.setValue (defaultVariety, quiet);
    creativitySlider.setValue (defaultCreativity, quiet);

    mustIds.clear();
    excludeIds.clear();
    updateSourceCounts();
    // Silences the player and clears previewTrackId while the plan is being dropped, so the timer
    // shows no position for a track that is no longer listed.
    stopPreview();
    plan = {};
    pool.clear();
    // The caches are emptied together with their sets of requested ids. If an id stayed in the set
    // while its data was gone, it would not be requested again.
    contributorsCache.clear();
    contributorsRequested.clear();
    waveformCache.clear();
    waveformRequested.clear();
    selectedIndex = -1;
    statusText.clear();
    emptyText.clear();

    saveButton.setEnabled (false);
    headerSaveButton.setEnabled (false);
    // Comes after the plan has been emptied, because the list asks getNumRows() again here and
    // must get 0.
    setList.updateContent();
    setList.deselectAllRows();
    updatePreviewStrip();
    updateStatus();
    controlsCanvas.repaint();
    repaint();
}

//==============================================================================
long long SetCreatorPanel::chosenPlaylist() const
{
    // Id 1 is "Alle Tracks" and playlists start at id 2, so id 4 is sources[2]. The result is 0
    // for id 1, for no selection and for an id beyond the list.
    const int k = sourceBox.getSelectedId();
    if (k < 2 || (size_t) (k - 2) >= sources.size())
        return 0;
    return sources[(size_t) (k - 2)].id;
}

void SetCreatorPanel::generate()
{
    // One counter for every page, so each generation of the process plans with its own seed.
    static int counter = 0;
    // Taken at the click and carried through the query, so the seed belongs to the request and not
    // to the moment the rows arrive. The first generation gets 1.
    const int generation = ++counter;
    service.queryTracks (sourceQuery (chosenPlaylist()),
                         [safe = juce::Component::SafePointer<SetCreatorPanel> (this), generation] (TrackList rows) {
                             if (safe != nullptr)
                                 safe->applyRows (rows, generation);
                         });
}

// Turns the queried rows into a new plan and brings the list, buttons and status in line with it.
// The order matters: pool is filled before planning, and plan and selectedIndex are set before the
// list is refreshed, since the list calls back into this page.
void SetCreatorPanel::applyRows (const TrackList& rows, int generation)
{
    const bool noRows = rows.empty();
    const auto kept = plannable (rows);
    // Slots refer to tracks by their index in pool, so from here until the new plan is assigned
    // the old slots must not be looked up.
    pool.clear();
    pool.reserve (kept.size());
    for (const auto& r : kept)
        pool.push_back (setplanner::trackFromRow (r));

    auto params = buildParams();
    params.seed = generation;
    plan = setplanner::generate (params, pool);

    // Tells the reasons for an empty plan apart, from the outside in: the source had no rows, it
    // had rows but none passed plannable(), or tracks were there and the planner still placed
    // none. With 300 rows and no tempo among them, the second text appears.
    if (! plan.slots.empty())
        emptyText.clear();
    else if (noRows)
        emptyText = tr ("Die gewählte Quelle enthält keine Tracks.");
    else if (pool.empty())
        emptyText = tr ("Kein Track der Quelle ist analysiert (BPM fehlt) - zuerst analysieren.");
    else
        emptyText = tr ("Kein Set möglich - Parameter/Regeln zu streng gewählt.");

    stopPreview();
    selectedIndex = plan.slots.empty() ? -1 : 0;
    const auto now = juce::Time::getCurrentTime();
    // Hours stay unpadded and minutes get two digits, so five past nine reads 9:05.
    statusText = tr ("Set generiert") + juce::String::fromUTF8 ("  \xc2\xb7  ") + juce::String (now.getHours()) + ":"
                 + juce::String (now.getMinutes()).paddedLeft ('0', 2);

    setList.updateContent();
    // Clearing the selection first matters when row 0 was already selected: the list reports a
    // selection only when it changes, and the new first track would otherwise not be announced to
    // selectedRowsChanged().
    setList.deselectAllRows();
    // Selecting row 0 asks for the first track's cover, contributors and stripe.
    if (! plan.slots.empty())
        setList.selectRow (0, false, true);
    // Set once more because clearing the selection above may have called selectedRowsChanged()
    // with -1.
    selectedIndex = plan.slots.empty() ? -1 : 0;
    saveButton.setEnabled (! plan.slots.empty());
    headerSaveButton.setEnabled (! plan.slots.empty());
    updatePreviewStrip();
    updateStatus();
    repaint();
}

// Fills the source box from the stored playlists. sources and the box entries are replaced in the
// same callback, because chosenPlaylist() finds a playlist by its position in sources.
void SetCreatorPanel::loadSources()
{
    service.listPlaylists ([safe = juce::Component::SafePointer<SetCreatorPanel> (this)] (std::vector<LibraryDatabase::PlaylistInfo> list) {
        if (safe == nullptr)
            return;
        safe->sources = std::move (list);
        auto& box = safe->sourceBox;
        box.clear (juce::dontSendNotification);
        box.addItem (tr ("Alle Tracks"), 1);
        for (size_t i = 0; i < safe->sources.size(); ++i)
        {
            const auto& info = safe->sources[i];
            const auto prefix = juce::String::fromUTF8 (info.kind == 1 ? "\xf0\x9f\x93\x81 " : "\xe2\x99\xab ");
            // The id is the position plus 2, leaving 1 for "Alle Tracks"; chosenPlaylist() undoes
            // this offset.
            box.addItem (prefix + info.name, (int) i + 2);
        }
        // clear() removed the former selection, so the choice returns to "Alle Tracks".
        box.setSelectedId (1, juce::dontSendNotification);
    });
}

void SetCreatorPanel::updateSourceCounts()
{
    // Shows the plain prompt without picks and a count otherwise: three required tracks give
    // "Pflicht (3)", in the current language.
    mustButton.setButtonText (mustIds.empty() ? tr ("Pflicht-Tracks…") : tr ("Pflicht") + " (" + juce::String ((int) mustIds.size()) + ")");
    excludeButton.setButtonText (excludeIds.empty() ? tr ("Ausschließen…") : tr ("Aus") + " (" + juce::String ((int) excludeIds.size()) + ")");
}

// A plan with slots shows statusText, which holds the time of generation or the result of saving.
// Without slots the reason in emptyText is shown, and the prompt appears when there is none, as at
// the start and after a reset.
void SetCreatorPanel::updateStatus()
{
    if (! plan.slots.empty())
        statusLabel.setText (statusText, juce::dontSendNotification);
    else if (emptyText.isNotEmpty())
        statusLabel.setText (emptyText, juce::dontSendNotification);
    else
        statusLabel.setText (tr ("Parameter wählen und \"Generieren\"."), juce::dontSendNotification);
}

//==============================================================================
void SetCreatorPanel::saveAsPlaylist()
{
    if (plan.slots.empty())
        return;
    // The same mapping as in curveNames, id minus 1; no selection falls back to the first name.
    const int curveId = curveBox.getSelectedId();
    const char* curve = curveId == 2 ? curveNames[1] : curveId == 3 ? curveNames[2] : curveId == 4 ? curveNames[3]
                                                     : curveId > 4  ? curveNames[4] : curveNames[0];
    // Rounded for the proposed name alone: 59.6 minutes with the first curve gives "Set – Linearer
    // Aufbau (60 min)".
    const auto minutes = (int) std::round (plan.minutes);
    const auto proposed = tr ("Set") + juce::String::fromUTF8 (" \xe2\x80\x93 ") + tr (curve) + " ("
                          + juce::String (minutes) + " min)";

    auto* dialog = new juce::AlertWindow (tr ("Als Playlist speichern"), tr ("Name der neuen Playlist:"), juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor ("name", proposed, {}, false);
    dialog->addButton (tr ("Speichern"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    windowplacement::showModal (*dialog,
                                juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<SetCreatorPanel> (this), dialog] (int result) {
                                    const auto name = dialog->getTextEditorContents ("name").trim();
                                    // The dialog answers later, so the page may be gone. Cancel
                                    // and Escape return 0, and a name that is blank after trimming
                                    // is dropped without saving.
                                    if (safe != nullptr && result == 1 && name.isNotEmpty())
                                        safe->doSavePlaylist (name);
                                }),
                                true, "name");
}

void SetCreatorPanel::doSavePlaylist (const juce::String& name)
{
    // Checked again because the plan can change between opening the dialog and its answer.
    if (plan.slots.empty())
        return;
    std::vector<long long> ids;
    ids.reserve (plan.slots.size());
    // The ids follow the slots, so the playlist receives the tracks in the order of the set.
    for (const auto& slot : plan.slots)
        ids.push_back (pool[(size_t) slot.poolIndex].id);
    service.createPlaylistWithTracks (name, ids, [safe = juce::Component::SafePointer<SetCreatorPanel> (this)] (long long id) {
        if (safe == nullptr)
            return;
        // An id below 1 is the sign of failure. The text goes into statusText, so it replaces the
        // time of generation in the status line while a plan is shown.
        safe->statusText = id >= 1 ? tr ("Als Playlist gespeichert.") : tr ("Speichern fehlgeschlagen.");
        safe->updateStatus();
        safe->repaint();
    });
}

//==============================================================================
void SetCreatorPanel::openTrackPicker (bool exclude)
{
    // The dialog is opened from the reply, when the rows to offer are known, and not by the click
    // itself.
    service.queryTracks (sourceQuery (chosenPlaylist()),
                         [safe = juce::Component::SafePointer<SetCreatorPanel> (this), exclude] (TrackList rows) {
                             if (safe == nullptr)
                                 return;
                             // Closes an earlier picker before opening the next, so pickerWindow
                             // has one window to track at a time.
                             safe->closeTrackPicker();
                             auto* page = safe.getComponent();
                             // Replaces the whole set with what the dialog hands over, so a track
                             // unticked there is removed too. The callback lives in the dialog and
                             // holds a SafePointer, as the page may be deleted first.
                             auto apply = [safe, exclude] (std::set<long long> ids) {
                                 if (safe == nullptr)
                                     return;
                                 (exclude ? safe->excludeIds : safe->mustIds) = std::move (ids);
                                 safe->updateSourceCounts();
                             };
                             auto close = [safe] {
                                 if (safe != nullptr)
                                     safe->closeTrackPicker();
                             };
                             auto dialog = std::make_unique<TrackPickerDialog> (
                                 exclude ? tr ("Diese Tracks werden NIE ins Set aufgenommen (optional).")
                                         : tr ("Diese Tracks kommen GARANTIERT ins Set — an der energetisch passendsten Stelle (optional)."),
                                 plannable (rows), exclude ? page->excludeIds : page->mustIds, apply, close);

                             juce::DialogWindow::LaunchOptions options;
                             // release() passes the dialog to the options, which give it to the
                             // window; from here on the window deletes it.
                             options.content.setOwned (dialog.release());
                             options.dialogTitle = exclude ? tr ("Tracks ausschließen") : tr ("Pflicht-Tracks wählen");
                             options.dialogBackgroundColour = tokens::backgroundPanel;
                             options.escapeKeyTriggersCloseButton = true;
                             options.useNativeTitleBar = false;
                             options.resizable = true;
                             options.useBottomRightCornerResizer = false;
                             options.componentToCentreAround = nullptr;
                             auto* window = options.launchAsync();
                             if (window != nullptr)
                             {
                                 window->setResizeLimits (380, 420, 900, 1400);
                                 windowplacement::fitToScreen (*window);
                             }
                             page->pickerWindow = window;
                         });
}

void SetCreatorPanel::closeTrackPicker()
{
    if (pickerWindow == nullptr)
        return;
    // Deleting is posted: the request may come from a button inside that window.
    juce::Component::SafePointer<juce::Component> window = pickerWindow;
    // Cleared before the deletion is posted, so a second close request returns at the check above.
    // The local SafePointer becomes null if the window is deleted by other means first, and
    // deleting null does nothing.
    pickerWindow = nullptr;
    juce::MessageManager::callAsync ([window] { delete window.getComponent(); });
}

//==============================================================================
const setplanner::Track* SetCreatorPanel::slotTrack (int slot) const
{
    // The checked way from a list row to its track, through the slot's index into pool. It returns
    // null for -1, for a row past the end and for an index outside pool; a negative index becomes
    // a huge size_t and fails the same test. The pointer is valid until pool changes, so it must
    // not be kept.
    if (slot < 0 || (size_t) slot >= plan.slots.size())
        return nullptr;
    const auto index = (size_t) plan.slots[(size_t) slot].poolIndex;
    return index < pool.size() ? &pool[index] : nullptr;
}

void SetCreatorPanel::stopPreview()
{
    // Goes with previewTrackId = 0: the next play or seek then loads its file again, even for the
    // same track.
    service.getAudioEngine().previewStop();
    previewTrackId = 0;
}

int SetCreatorPanel::getNumRows() { return (int) plan.slots.size(); }

void SetCreatorPanel::selectedRowsChanged (int lastRowSelected)
{
    // The list passes -1 when the selection is cleared; slotTrack() then returns null, nothing is
    // requested and the strip is hidden.
    selectedIndex = lastRowSelected;
    // Selecting a row ends the running preview but loads nothing; the new file is opened on the
    // first play or seek.
    stopPreview();
    if (const auto* track = slotTrack (selectedIndex))
    {
        requestCover (track->id);
        requestContributors (track->id);
        requestWaveform (track->id);
    }
    updatePreviewStrip();
    repaint (detailBounds);
}

void SetCreatorPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (const auto* track = slotTrack (row))
    {
        const juce::File file (track->filePath);
        // A file that has been moved or deleted since the query is ignored, and the deck keeps
        // what it has.
        if (file.existsAsFile())
            service.loadIntoDeck (0, file);
    }
}

void SetCreatorPanel::timerCallback()
{
    // Runs 25 times a second, so it does nothing while the strip is hidden.
    if (! previewStrip.isVisible())
        return;
    auto& engine = service.getAudioEngine();
    const double length = engine.previewGetLengthSeconds();
    // An id of 0 means this page has loaded nothing, so the state of the player is not shown as
    // the position of the selected track. The length test also keeps the division below from
    // dividing by 0.
    if (previewTrackId != 0 && length > 0.0)
    {
        previewStrip.playing = engine.previewIsPlaying();
        previewStrip.progress = engine.previewGetPosition() / length;
    }
    else
    {
        previewStrip.playing = false;
        previewStrip.progress = -1.0;
    }
    previewStrip.repaint();
}

// Loads the selected track into the player unless it is already there, which keeps the position
// when play is pressed again. It reports no failure itself: callers compare previewTrackId with
// the selected track's id, which differ when the file was not found.
void SetCreatorPanel::previewEnsureLoaded()
{
    const auto* track = slotTrack (selectedIndex);
    if (track == nullptr || track->id == previewTrackId)
        return;
    const juce::File file (track->filePath);
    if (! file.existsAsFile())
        return;
    service.getAudioEngine().previewLoad (file, 0.0, false);
    previewTrackId = track->id;
}

void SetCreatorPanel::previewToggle()
{
    previewEnsureLoaded();
    // A slot whose file is gone is never pre-listened with the track the player still holds.
    const auto* track = slotTrack (selectedIndex);
    if (track == nullptr || track->id != previewTrackId)
        return;
    service.getAudioEngine().previewTogglePlay();
}

void SetCreatorPanel::previewSeek (double fraction)
{
    previewEnsureLoaded();
    const auto* track = slotTrack (selectedIndex);
    if (track == nullptr || track->id != previewTrackId)
        return;
    // The length can be asked for only now, after the load above, and a length of 0 leaves the
    // player untouched.
    auto& engine = service.getAudioEngine();
    const double length = engine.previewGetLengthSeconds();
    if (length <= 0.0)
        return;
    // The fraction is clamped first, so a drag past the edge lands on the start or end: 0.25 of a
    // 240 s track is 60 s, and 1.2 gives 240 s.
    engine.previewSetPosition (length * juce::jlimit (0.0, 1.0, fraction));
    // Checked because the call toggles: a seek starts a paused preview but must not pause a
    // running one.
    if (! engine.previewIsPlaying())
        engine.previewTogglePlay();
}

// Brings the strip in line with the selected track. It is called on a new selection, a new plan, a
// reset and the arrival of a waveform, and it reads the cache without requesting anything.
void SetCreatorPanel::updatePreviewStrip()
{
    const auto* track = slotTrack (selectedIndex);
    if (track == nullptr)
    {
        previewStrip.setVisible (false);
        return;
    }
    previewStrip.setVisible (detailBounds.getWidth() >= 1 && detailBounds.getHeight() > 0);
    const auto cached = waveformCache.find (track->id);
    if (cached != waveformCache.end() && cached->second.isValid())
    {
        previewStrip.waveform = cached->second;
    }
    else
    {
        // Clears the former track's picture so it is not shown for this one; the strip stays
        // visible and is filled when requestWaveform() gets its image.
        previewStrip.waveform = {};
        previewStrip.playing = false;
        previewStrip.progress = -1.0;
    }
    previewStrip.repaint();
}

void SetCreatorPanel::requestCover (long long trackId)
{
    if (trackId <= 0 || coverCache.count (trackId) != 0)
        return;
    // The empty image marks the cover as requested, so selecting the track again before the reply
    // sends no second request. It also stays when the reply brings no picture.
    coverCache[trackId] = {};
    service.getCoverThumbnail (trackId, [safe = juce::Component::SafePointer<SetCreatorPanel> (this), trackId] (juce::Image image) {
        if (safe == nullptr)
            return;
        safe->coverCache[trackId] = image;
        safe->repaint (safe->detailBounds);
    });
}

void SetCreatorPanel::requestWaveform (long long trackId)
{
    // insert() reports whether the id is new, so the test and the marking happen in one step. An
    // id stays marked after a reply without a valid image and is not requested again until
    // resetToDefaults() clears the set.
    if (trackId <= 0 || ! waveformRequested.insert (trackId).second)
        return;
    service.getWaveformStripe (trackId, 236, 44, [safe = juce::Component::SafePointer<SetCreatorPanel> (this), trackId] (juce::Image image) {
        if (safe == nullptr)
            return;
        if (image.isValid())
            safe->waveformCache[trackId] = image;
        // Looks up the track selected now, not the one that was requested, so a late reply for an
        // earlier row fills the cache without changing the picture on the strip.
        safe->updatePreviewStrip();
        safe->repaint (safe->detailBounds);
    });
}

void SetCreatorPanel::requestContributors (long long trackId)
{
    if (trackId <= 0 || ! contributorsRequested.insert (trackId).second)
        return;
    service.getTrackContributors (trackId, [safe = juce::Component::SafePointer<SetCreatorPanel> (this), trackId] (power::Contributors c, bool ok) {
        if (safe == nullptr)
            return;
        // A failed lookup stores nothing, which keeps it distinct from a track whose contributors
        // are known to be empty. The id stays in contributorsRequested, so it is not tried again
        // before a reset.
        if (ok)
            safe->contributorsCache[trackId] = c;
        safe->repaint (safe->detailBounds);
    });
}
