#pragma once

#include "automix/SetPlanner.h"
#include "library/LibraryDatabase.h"
#include "library/PowerScore.h"
#include "library/TrackList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

class LibraryService;

/** Small pure helpers of the set creator page, shared by its table, energy curve and detail
    pane. Any thread. */
namespace setcreator
{
/** The page's green for good values. */
inline const juce::Colour kGood { 0xff3ddc84 };
/** The colour of slot role texts (amber). */
inline const juce::Colour roleColour { 0xffd8a44a };

/** Minutes, a colon and two-digit seconds of the rounded seconds ("3:07", "62:00"). */
juce::String fmtDuration (double seconds);
/** Energy 0..1 as a level 1..10 (values outside 0..1 clamp to the ends). */
int energyLevel (double energy);
/** Cool blue at level 1 to red at level 10. */
juce::Colour levelColour (int level);
/** The untranslated word of a level ("Ruhig" .. "Eskalation"). */
juce::String levelWord (int level);

/** The transition score 0..100 of two neighbouring slots and the colour it is shown in: 60 %
    key (the mixing key cost) and 40 % tempo (12 BPM apart scores nothing). */
struct TransitionScore
{
    int score = 100;
    juce::Colour colour;
};
TransitionScore transitionScore (const setplanner::Track& from, const setplanner::Track& to);

/** The statistics of a planned set; with no slots every number is 0 and every text empty. */
struct Stats
{
    int trackCount = 0;
    double totalMinutes = 0.0;
    double avgBpm = 0.0;
    double avgEnergy = 0.0;
    juce::String mainKey;
    int harmony = 0;
    juce::String harmonyWord;
    int keyClashes = 0;
    int artistRepeats = 0;
    juce::String varietyWord;
};

/** Condenses the plan over its pool: means, the most frequent Camelot code (ties go to the
    code that sorts first as text), a harmony score of the transitions with its word, key
    clashes, neighbouring tracks of one artist (case ignored) and the artist variety. */
Stats computeStats (const setplanner::Result& plan, const std::vector<setplanner::Track>& pool);

/** The translated word of a harmony score. */
juce::String harmonyWord (int harmony);
} // namespace setcreator

/** The set creator page: plans a DJ set from the library's analysed tracks with an energy curve
    and mixing rules, shows it as a table with statistics, an energy curve and the selected
    track's details, pre-listens its tracks on the engine's preview player and saves it as a
    playlist. Message thread only; library answers reach it through a weak reference, so they
    do nothing once the page is gone.

    The controls and the planned state are public for the window that hosts the page and for
    the tests that drive it like a user. */
class SetCreatorPanel : public juce::Component,
                        public juce::ListBoxModel,
                        public juce::Timer
{
public:
    using Stats = setcreator::Stats;

    explicit SetCreatorPanel (LibraryService& library);
    ~SetCreatorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void timerCallback() override;

    /** The planner parameters the controls stand for (the seed is left 0). */
    setplanner::Params buildParams() const;
    /** Puts every control back to its default and forgets the plan and the track data
        (covers excepted). */
    void resetToDefaults();

    /** Plans a set from the chosen source with a new seed; the library answers later. */
    void generate();
    /** Opens the dialog that names the new playlist; nothing without a plan. */
    void saveAsPlaylist();
    /** Stores the plan's tracks in play order as a new playlist of that name. */
    void doSavePlaylist (const juce::String& name);
    /** Opens the must-include (false) or the exclude (true) track picker once the source's
        tracks have arrived; replaces a picker that is open. */
    void openTrackPicker (bool exclude);
    void closeTrackPicker();

    Stats computeStats() const { return setcreator::computeStats (plan, pool); }

    /** Lays out the control sections for a canvas width; returns the content height. */
    int layoutControls (int width);
    void controlsMouseDown (juce::Point<int> position);

    // Pre-listening and track data of the selected slot.
    void previewEnsureLoaded();
    void previewToggle();
    void previewSeek (double fraction);
    void updatePreviewStrip();
    void requestCover (long long trackId);
    void requestWaveform (long long trackId);
    void requestContributors (long long trackId);

    //==============================================================================
    /** Play button and mini waveform of the selected track, inside the detail pane. */
    class PreviewStrip : public juce::Component
    {
    public:
        std::function<void (double)> onSeek;
        std::function<void()> onToggle;
        juce::Image waveform;
        double progress = -1.0;
        bool playing = false;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void seekAt (float x);
    };

    /** The scrolled child that carries the controls and paints the section boxes. */
    class ControlsCanvas : public juce::Component
    {
    public:
        explicit ControlsCanvas (SetCreatorPanel& owner) : page (owner) {}
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        SetCreatorPanel& page;
    };

    /** A "?" marker carrying a section's help text as tooltip; a click shows it in a bubble. */
    class HelpDot : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        HelpDot();
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    //==============================================================================
    LibraryService& service;

    juce::Label titleLabel;
    juce::Label sourceLabel, durationLabel, curveLabel, variantLabel, bpmWindowLabel, preferredBpmLabel, energyLabel,
        peaksLabel, reliefLabel, rulesLabel, varietyLabel;
    juce::ComboBox sourceBox, curveBox, variantBox;
    juce::Slider durationSlider, bpmWindowSlider, preferredBpmSlider;
    juce::ToggleButton strictToggle;
    juce::Slider energyStartSlider, energyMaxSlider, energyEndSlider, peaksSlider, reliefSlider;
    juce::ToggleButton noArtistRepeatToggle, keyClashToggle;
    juce::Slider artistGapSlider, maxPerArtistSlider, varietySlider, creativitySlider;
    juce::Label pickLabel;
    juce::TextButton mustButton, excludeButton;
    std::set<long long> mustIds, excludeIds;
    juce::TooltipWindow tooltipWindow { this, 500 };
    std::array<HelpDot, 12> helpDots;
    juce::TextButton headerSaveButton, generateButton, varyButton, saveButton, resetButton;
    juce::Label statusLabel;
    juce::ListBox setList;
    juce::Viewport controlsViewport;
    ControlsCanvas controlsCanvas { *this };
    juce::Component::SafePointer<juce::Component> pickerWindow;
    PreviewStrip previewStrip;
    long long previewTrackId = 0;

    std::vector<LibraryDatabase::PlaylistInfo> sources;
    std::vector<setplanner::Track> pool;
    setplanner::Result plan;
    std::map<long long, juce::Image> coverCache;
    std::map<long long, juce::Image> waveformCache;
    std::set<long long> waveformRequested;
    std::map<long long, power::Contributors> contributorsCache;
    std::set<long long> contributorsRequested;
    int selectedIndex = -1;
    juce::String statusText, emptyText;
    std::array<bool, 8> sectionCollapsed {};

    juce::Rectangle<int> headerBounds, energyBounds, cardsBounds, tableHeaderBounds, detailBounds, bottomBarBounds;
    std::array<juce::Rectangle<int>, 8> sectionHeaderBounds, sectionBounds;

private:
    void updateSourceCounts();
    void loadSources();
    void updateStatus();
    void applyRows (const TrackList& rows, int generation);
    long long chosenPlaylist() const;
    /** The pool track of a slot, null for an index outside the plan. */
    const setplanner::Track* slotTrack (int slot) const;
    void stopPreview();

    void setUpSlider (juce::Slider&, double min, double max, double step, double value, const juce::String& suffix = {});
    void setUpRangeSlider (juce::Slider&, double min, double max, double low, double high);
    /** The page's slider look and colours; registered for detaching and put on the canvas. */
    void adoptSlider (juce::Slider&);
    void setUpCaption (juce::Label&, const char* german);
    /** The controls of a section, in row order (help dots included). */
    std::vector<juce::Component*> sectionControls (int section);

    void paintHeader (juce::Graphics&, juce::Rectangle<int>);
    void paintBottomBar (juce::Graphics&, juce::Rectangle<int>);
    void paintEnergyPanel (juce::Graphics&, juce::Rectangle<int>);
    void paintStatCards (juce::Graphics&, juce::Rectangle<int>);
    void paintTableHeader (juce::Graphics&, juce::Rectangle<int>);
    void paintDetail (juce::Graphics&, juce::Rectangle<int>);
    void paintControls (juce::Graphics&);

    static std::unique_ptr<juce::LookAndFeel_V4> makeSliderLook();

    std::unique_ptr<juce::LookAndFeel_V4> sliderLookAndFeel;
    std::vector<juce::Slider*> sliders;

    JUCE_DECLARE_NON_COPYABLE (SetCreatorPanel)
};
