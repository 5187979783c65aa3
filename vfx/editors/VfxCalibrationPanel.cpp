/*
 * Builds a scrolling list of controls that edit the calibration and test pattern of one output. A
 * control writes into config, the panel's working copy, and calls commit, which carries the fields
 * that differ from written over to the stored record. Edits made elsewhere, such as by dragging in
 * the output window, thus survive. reloadValues goes the other way: it takes the stored record and
 * has each row refresh its control. Code that changes config directly must therefore commit before
 * it reloads, or the change is lost. Each row carries its own layout function, which resized calls
 * from top to bottom.
 */
#include "vfx/editors/VfxCalibrationPanel.h"

#include "look/Tokens.h"
#include "vfx/editors/EditorText.h"
#include "ui/picker/FolderPicker.h"

namespace vfx
{
namespace
{
using editortext::tr;

// Grid sizes by item position. The texts in buildRows must list the same sizes in the same order,
// and the loop bound 6 and the clamp to 5 depend on the length.
const int meshSizes[] = {2, 3, 4, 5, 6, 8};

/** The item of "Spalten" or "Zeilen" for a grid size; sizes the list lacks show "4". */
int meshSizeIndex (int size)
{
    for (int i = 0; i < 6; ++i)
        if (meshSizes[i] == size)
            return i;
    // Affects the display alone: a stored grid with 7 columns shows "4" but keeps its 7 columns
    // until an item is picked.
    return 2;
}

/** The rotation item the output renders: multiples of 90 turn the picture, others leave it. */
int rotationIndex (int degrees)
{
    // The second step makes negative angles positive, as % keeps the sign in C++. -90 becomes 270
    // and gives item 3, 450 becomes 90 and gives item 1, and 45 falls back to item 0.
    const int r = ((degrees % 360) + 360) % 360;
    return r % 90 == 0 ? r / 90 : 0;
}

// Exact comparison is right even for floats: both sides stem from the same record, so an untouched
// field is identical. A value that is not a std::array is replaced as a whole.
template <typename T> void takeChanged (const T& before, const T& after, T& into)
{
    if (!(before == after))
        into = after;
}

// Merges element by element, so that a change to one element here and to another elsewhere both
// survive. The general version has to stay above this one: for elements such as float, the call
// inside finds only functions declared before it.
template <typename T, size_t N>
void takeChanged (const std::array<T, N>& before, const std::array<T, N>& after, std::array<T, N>& into)
{
    for (size_t i = 0; i < N; ++i)
        takeChanged (before[i], after[i], into[i]);
}

/** Copies into `into` each field that differs between `before` and `after`. */
void mergeChanged (const Calibration& b, const Calibration& a, Calibration& into)
{
// Spares naming each field three times. A field missing from the list is dropped by commit: the
// edit never reaches the stored record, and config is then overwritten with the merged result. A
// new calibration field that the panel edits needs a line here.
#define KAVRO_TAKE(field) takeChanged (b.field, a.field, into.field)
    KAVRO_TAKE (fit);
    KAVRO_TAKE (overscan);
    KAVRO_TAKE (rotation);
    KAVRO_TAKE (flipH);
    KAVRO_TAKE (flipV);
    KAVRO_TAKE (cornerPin);
    KAVRO_TAKE (cornerLock);
    KAVRO_TAKE (corners);
    KAVRO_TAKE (blendLeft);
    KAVRO_TAKE (blendRight);
    KAVRO_TAKE (blendTop);
    KAVRO_TAKE (blendBottom);
    KAVRO_TAKE (blendGamma);
    KAVRO_TAKE (brightness);
    KAVRO_TAKE (contrast);
    KAVRO_TAKE (gamma);
    KAVRO_TAKE (saturation);
    KAVRO_TAKE (blackLevel);
    KAVRO_TAKE (rgbGain);
    KAVRO_TAKE (rgbOffset);
    KAVRO_TAKE (temperature);
    KAVRO_TAKE (maskEnabled);
    KAVRO_TAKE (maskX);
    KAVRO_TAKE (maskY);
    KAVRO_TAKE (maskW);
    KAVRO_TAKE (maskH);
    KAVRO_TAKE (maskFeather);
    KAVRO_TAKE (maskInvert);
    KAVRO_TAKE (meshEnabled);
    KAVRO_TAKE (meshCols);
    KAVRO_TAKE (meshRows);
    KAVRO_TAKE (meshPoints);
    KAVRO_TAKE (lutEnabled);
    KAVRO_TAKE (lutPath);
    KAVRO_TAKE (polyEnabled);
    KAVRO_TAKE (polyInvert);
    KAVRO_TAKE (polyFeather);
    KAVRO_TAKE (polyPoints);
    KAVRO_TAKE (masks);
#undef KAVRO_TAKE
}
} // namespace

// config must be loaded before buildRows, which takes the first values of the controls from it.
// With an unknown id, both copies keep their defaults and commit sends nothing.
VfxCalibrationPanel::VfxCalibrationPanel (VfxOutputManager& m, juce::String id) : manager (m), outputId (std::move (id))
{
    if (const auto* stored = manager.findConfig (outputId))
        config = *stored;
    written = config;

    launchChooser = [] (const juce::String& title, const juce::String& patterns, std::function<void (const juce::File&)> done)
    {
        filepicker::openFile (title, juce::File::getSpecialLocation (juce::File::userHomeDirectory), patterns, std::move (done));
    };

    buildRows ();
    // The false leaves ownership of content with the panel, whose member it is; the viewport must
    // not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

// Ends drag editing first, so the output does not stay in that mode after the panel closes.
VfxCalibrationPanel::~VfxCalibrationPanel ()
{
    manager.setCalibrateEdit (outputId, false);
    // The row functions hold references to the controls, so the rows go before the controls do.
    rows.clear ();
    for (auto& c : components)
        c.reset ();
    components.clear ();
    viewport.setViewedComponent (nullptr, false);
}

//==============================================================================
void VfxCalibrationPanel::buildRows ()
{
    // The addresses handed to addSlider, addToggle and addCombo point into the member config. They
    // stay usable because commit and reloadValues assign to config in place. Rows appear on screen
    // in the order they are added here.
    auto& c = config.calib;
    addHeader (tr ("Testbild"));
    addCombo (tr ("Muster"),
              {tr ("SMPTE-Balken"), tr ("Weiß"), tr ("Schwarz"), tr ("Grau"), tr ("Schachbrett"), tr ("Raster"), tr ("Kreise"),
               tr ("Safe Area"), tr ("Info (Nr./Auflösung)")},
              &config.testPatternKind);

    addHeader (tr ("Basis"));
    addRotationCombo ();
    addToggle (tr ("Horizontal spiegeln"), &c.flipH);
    addToggle (tr ("Vertikal spiegeln"), &c.flipV);
    addSlider (tr ("Overscan"), -0.25, 0.25, 0.001, &c.overscan);

    addHeader (tr ("Corner-Pin (Keystone)"));
    addToggle (tr ("Aktiv"), &c.cornerPin);
    const char* cn[] = {"TL", "TR", "BR", "BL"};
    // Corners are stored as X and Y in turn, in the order of cn: BR has i = 2 and uses elements 4
    // and 5.
    for (int i = 0; i < 4; ++i)
    {
        addSlider (juce::String (cn[i]) + " X", 0, 1, 0.001, &c.corners[(size_t) i * 2]);
        addSlider (juce::String (cn[i]) + " Y", 0, 1, 0.001, &c.corners[(size_t) i * 2 + 1]);
    }
    // Puts the four corners back but leaves the corner-pin switch as it is.
    addButton (tr ("Ecken zurücksetzen"),
               [this]
               {
                   config.calib.corners = Calibration ().corners;
                   commit ();
                   reloadValues ();
               });
    addActionToggle (tr ("Ecken am Fenster ziehen"),
                     [this] (bool on)
                     {
                         // Dragging corners shows no effect while the corner pin is off, so
                         // switching on enables it and saves that before drag editing starts.
                         // Switching off ends the dragging and keeps the corner pin on.
                         if (on)
                         {
                             config.calib.cornerPin = true;
                             commit ();
                             reloadValues ();
                         }
                         setDragEditing (on);
                     });

    addHeader (tr ("Edge-Blending"));
    addSlider (tr ("Links"), 0, 0.5, 0.001, &c.blendLeft);
    addSlider (tr ("Rechts"), 0, 0.5, 0.001, &c.blendRight);
    addSlider (tr ("Oben"), 0, 0.5, 0.001, &c.blendTop);
    addSlider (tr ("Unten"), 0, 0.5, 0.001, &c.blendBottom);
    addSlider (tr ("Blend-Gamma"), 0.2, 4, 0.01, &c.blendGamma);

    addHeader (tr ("Farbkorrektur"));
    addSlider (tr ("Helligkeit"), -1, 1, 0.001, &c.brightness);
    addSlider (tr ("Kontrast"), 0, 2, 0.001, &c.contrast);
    addSlider (tr ("Gamma"), 0.2, 3, 0.001, &c.gamma);
    addSlider (tr ("Sättigung"), 0, 2, 0.001, &c.saturation);
    addSlider (tr ("Schwarzwert"), 0, 0.5, 0.001, &c.blackLevel);
    addSlider (tr ("Temperatur"), -1, 1, 0.001, &c.temperature);
    const char* ch[] = {"R", "G", "B"};
    for (size_t i = 0; i < 3; ++i)
        addSlider (tr ("Gain ") + ch[i], 0, 2, 0.001, &c.rgbGain[i]);
    for (size_t i = 0; i < 3; ++i)
        addSlider (tr ("Offset ") + ch[i], -0.5, 0.5, 0.001, &c.rgbOffset[i]);

    addHeader (tr ("Mesh-Warp (Gitter)"));
    // Not a plain addToggle, because enabling may also have to build the points. A grid that
    // already fits its column and row counts is kept, so switching the mesh off and on does not
    // lose its shape.
    addActionToggle (
        tr ("Aktiv"),
        [this] (bool on)
        {
            config.calib.meshEnabled = on;
            if (on)
                rebuildGridIfItDoesNotFit ();
            commit ();
        },
        [this] { return config.calib.meshEnabled; });
    const juce::StringArray sizes{"2", "3", "4", "5", "6", "8"};
    // Picking a size for either axis replaces all points with a regular grid, since the old ones
    // no longer match the counts. Item 4, for example, sets 6. The clamp turns -1, no selection,
    // into item 0. Both combos keep a copy of this function, as the local one ends with buildRows.
    auto chooseSize = [this] (int& field, int item)
    {
        field = meshSizes[juce::jlimit (0, 5, item)];
        buildIdentityGrid ();
        commit ();
    };
    addComboAction (
        tr ("Spalten"), sizes, [this] { return meshSizeIndex (config.calib.meshCols); },
        [this, chooseSize] (int item) { chooseSize (config.calib.meshCols, item); });
    addComboAction (
        tr ("Zeilen"), sizes, [this] { return meshSizeIndex (config.calib.meshRows); },
        [this, chooseSize] (int item) { chooseSize (config.calib.meshRows, item); });
    // Keeps the column and row counts and straightens the points.
    addButton (tr ("Gitter zurücksetzen"),
               [this]
               {
                   buildIdentityGrid ();
                   commit ();
               });
    // The grid must be enabled, fitting and saved before the window starts to edit it. Points
    // already moved are kept.
    addActionToggle (tr ("Gitterpunkte am Fenster ziehen"),
                     [this] (bool on)
                     {
                         if (on)
                         {
                             config.calib.meshEnabled = true;
                             rebuildGridIfItDoesNotFit ();
                             commit ();
                             reloadValues ();
                         }
                         setDragEditing (on);
                     });

    addHeader (tr ("Maske (Rechteck)"));
    addToggle (tr ("Aktiv"), &c.maskEnabled);
    addToggle (tr ("Invertieren"), &c.maskInvert);
    addSlider ("X", 0, 1, 0.001, &c.maskX);
    addSlider ("Y", 0, 1, 0.001, &c.maskY);
    addSlider (tr ("Breite"), 0, 1, 0.001, &c.maskW);
    addSlider (tr ("Höhe"), 0, 1, 0.001, &c.maskH);
    addSlider (tr ("Feather"), 0, 0.5, 0.001, &c.maskFeather);

    addHeader (tr ("Polygon-Maske"));
    addToggle (tr ("Aktiv"), &c.polyEnabled);
    addToggle (tr ("Invertieren"), &c.polyInvert);
    addSlider (tr ("Feather"), 0, 0.5, 0.001, &c.polyFeather);
    // Also switches the mask on, so that the new shape takes effect at once.
    addButton (tr ("Als Viereck zurücksetzen"),
               [this]
               {
                   config.calib.polyPoints = Calibration::defaultPolygon ();
                   config.calib.polyEnabled = true;
                   commit ();
                   reloadValues ();
               });
    addActionToggle (tr ("Polygon-Punkte am Fenster ziehen"),
                     [this] (bool on)
                     {
                         if (on)
                         {
                             config.calib.polyEnabled = true;
                             // Replaces a point list with fewer than 6 entries by the default
                             // polygon; a longer one is kept as drawn.
                             if (config.calib.polyPoints.size () < 6)
                                 config.calib.polyPoints = Calibration::defaultPolygon ();
                             commit ();
                             reloadValues ();
                         }
                         setDragEditing (on);
                     });

    addHeader (tr ("3D-LUT (.cube)"));
    addToggle (tr ("Aktiv"), &c.lutEnabled);
    addButton (tr ("LUT laden…"), [this] { loadLut (); });
    // Clears the switch along with the path, so the record does not ask for a LUT it has no file
    // for.
    addButton (tr ("LUT entfernen"),
               [this]
               {
                   config.calib.lutPath = {};
                   config.calib.lutEnabled = false;
                   commit ();
                   reloadValues ();
               });
    // Covers the whole calibration, including parts without a control here, and the pattern
    // choice. Other settings of the output, such as its name and display, stay as they are.
    addButton (tr ("Alles zurücksetzen"),
               [this]
               {
                   config.calib = Calibration ();
                   config.testPatternKind = 0;
                   commit ();
                   reloadValues ();
               });
}

// Writes the limited counts back before building, so that counts and points agree. The combos
// offer 2 to 8, but a stored record can hold other numbers: 20 columns become 16. Points that were
// moved are lost, and the caller has to commit.
void VfxCalibrationPanel::buildIdentityGrid ()
{
    auto& k = config.calib;
    k.meshCols = juce::jlimit (1, 16, k.meshCols);
    k.meshRows = juce::jlimit (1, 16, k.meshRows);
    k.meshPoints = Calibration::regularGrid (k.meshCols, k.meshRows);
}

// Compares sizes only: the positions are not looked at, so a warped grid of the right size stays.
void VfxCalibrationPanel::rebuildGridIfItDoesNotFit ()
{
    if (config.calib.meshPoints.size () != config.calib.meshFloatCount ())
        buildIdentityGrid ();
}

// The corner, grid and polygon toggles all set this same state for the output. It goes straight to
// the manager and is not part of the config that commit merges.
void VfxCalibrationPanel::setDragEditing (bool on)
{
    manager.setCalibrateEdit (outputId, on);
}

void VfxCalibrationPanel::loadLut ()
{
    // The chooser may answer after the panel has been closed. The SafePointer is then null and the
    // answer is ignored.
    launchChooser (tr ("3D-LUT wählen"), "*.cube", [safe = juce::Component::SafePointer<VfxCalibrationPanel> (this)] (const juce::File& file) {
        if (safe != nullptr)
            safe->lutChosen (file);
    });
}

// An empty File changes nothing, so the current LUT stays. Otherwise the path is stored and the
// LUT switched on; the file itself is not read here.
void VfxCalibrationPanel::lutChosen (const juce::File& file)
{
    if (file == juce::File ())
        return;
    config.calib.lutPath = file.getFullPathName ();
    config.calib.lutEnabled = true;
    commit ();
    reloadValues ();
}

//==============================================================================
void VfxCalibrationPanel::commit ()
{
    const auto* stored = manager.findConfig (outputId);
    if (stored == nullptr)
        return;
    auto fresh = *stored;
    mergeChanged (written.calib, config.calib, fresh.calib);
    takeChanged (written.testPatternKind, config.testPatternKind, fresh.testPatternKind);
    manager.updateOutput (fresh);
    // Both copies move on to the merged record. If written kept the old values, the next commit
    // would count this edit as new again and could overwrite a later change made elsewhere.
    // Controls showing values from elsewhere catch up at the next reloadValues.
    config = fresh;
    written = fresh;
}

// Discards whatever in config was not committed. Without a stored record, the rows show config as
// it stands. The refresh functions set their controls without notification, so reloading does not
// trigger another commit.
void VfxCalibrationPanel::reloadValues ()
{
    if (const auto* stored = manager.findConfig (outputId))
    {
        config = *stored;
        written = config;
    }
    // Headers, buttons and the drag toggles have no refresh, as they show no stored value.
    for (auto& row : rows)
        if (row->refresh)
            row->refresh ();
}

//==============================================================================
juce::Label& VfxCalibrationPanel::addLabel (const juce::String& text)
{
    auto& label = own (std::make_unique<juce::Label> (juce::String (), text));
    label.setColour (juce::Label::textColourId, tokens::textPrimary);
    label.setFont (juce::Font (12.0f));
    return label;
}

// The caller must set layout, which resized calls unchecked; refresh may stay empty. The returned
// reference survives later additions, because rows holds pointers and the Row objects themselves
// do not move.
VfxCalibrationPanel::Row& VfxCalibrationPanel::addRow (const juce::String& text, juce::Component& control, int height)
{
    auto row = std::make_unique<Row> ();
    row->text = text;
    row->control = &control;
    row->height = height;
    rows.push_back (std::move (row));
    return *rows.back ();
}

namespace
{
/** Label at the left (40 % of the width, at most 150), control beside it. */
std::function<void (int, int, int)> labelled (juce::Component& label, juce::Component& control)
{
    return [&label, &control] (int x, int y, int width)
    {
        // At width 300 the label gets 120 and the control 176, starting 124 to the right of x.
        // From width 375 on, the label stays at 150.
        const int l = std::min (width * 40 / 100, 150);
        label.setBounds (x, y, l, 22);
        control.setBounds (x + l + 4, y, width - l - 4, 22);
    };
}

// The default limit of about a million pixels amounts to no limit.
std::function<void (int, int, int)> fullWidth (juce::Component& c, int maxWidth = 1 << 20)
{
    return [&c, maxWidth] (int x, int y, int width) { c.setBounds (x, y, std::min (width, maxWidth), 22); };
}

void styleToggle (juce::ToggleButton& t)
{
    t.setColour (juce::ToggleButton::textColourId, tokens::textPrimary);
    t.setColour (juce::ToggleButton::tickColourId, tokens::accentPrimary);
}

// Item ids start at 1, but selection goes by position from 0. A position outside the list is
// pulled to the nearest item, so items must not be empty.
void styleCombo (juce::ComboBox& box, const juce::StringArray& items, int selectedIndex)
{
    box.addItemList (items, 1);
    box.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    box.setColour (juce::ComboBox::textColourId, tokens::textPrimary);
    box.setSelectedItemIndex (juce::jlimit (0, items.size () - 1, selectedIndex), juce::dontSendNotification);
}
} // namespace

// The label is 18 high in a row of 22, which leaves some air between the heading and its first
// control.
void VfxCalibrationPanel::addHeader (const juce::String& title)
{
    auto& label = own (std::make_unique<juce::Label> (juce::String (), title));
    label.setColour (juce::Label::textColourId, tokens::accentPrimary);
    label.setFont (juce::Font (13.0f, juce::Font::bold));
    auto& row = addRow (title, label, 22);
    row.layout = [&label] (int x, int y, int width) { label.setBounds (x, y, width, 18); };
}

// target must stay valid as long as the slider does, since both functions keep the pointer.
void VfxCalibrationPanel::addSlider (const juce::String& text, double min, double max, double step, float* target)
{
    auto& label = addLabel (text);
    auto& slider = own (std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight));
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 20);
    slider.getProperties ().set ("slimSlider", true);
    // The range has to be set before the value, because the slider limits a value to its range. A
    // stored 0.3 with a maximum of 0.25 shows as 0.25, while the field keeps 0.3 until the slider
    // is moved.
    slider.setRange (min, max, step);
    slider.setValue (*target, juce::dontSendNotification);
    slider.setColour (juce::Slider::textBoxTextColourId, tokens::textPrimary);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, tokens::insetBox);
    slider.setColour (juce::Slider::textBoxOutlineColourId, tokens::borderSubtle);
    slider.onValueChange = [this, &slider, target]
    {
        *target = (float) slider.getValue ();
        commit ();
    };
    auto& row = addRow (text, slider);
    row.layout = labelled (label, slider);
    row.refresh = [&slider, target] { slider.setValue (*target, juce::dontSendNotification); };
}

// Fits flags that need nothing but saving; where a switch has to do more, addActionToggle is used.
void VfxCalibrationPanel::addToggle (const juce::String& text, bool* target)
{
    auto& toggle = own (std::make_unique<juce::ToggleButton> (text));
    styleToggle (toggle);
    toggle.setToggleState (*target, juce::dontSendNotification);
    toggle.onClick = [this, &toggle, target]
    {
        *target = toggle.getToggleState ();
        commit ();
    };
    auto& row = addRow (text, toggle);
    row.layout = fullWidth (toggle);
    row.refresh = [&toggle, target] { toggle.setToggleState (*target, juce::dontSendNotification); };
}

// The action receives the new state and must commit by itself. shows supplies the state to
// display; without it the toggle starts off and reloadValues leaves it alone, which suits the drag
// toggles, whose state is not in the record.
void VfxCalibrationPanel::addActionToggle (const juce::String& text, std::function<void (bool)> action,
                                           std::function<bool ()> shows)
{
    auto& toggle = own (std::make_unique<juce::ToggleButton> (text));
    styleToggle (toggle);
    if (shows)
        toggle.setToggleState (shows (), juce::dontSendNotification);
    toggle.onClick = [&toggle, action] { action (toggle.getToggleState ()); };
    auto& row = addRow (text, toggle);
    row.layout = fullWidth (toggle);
    if (shows)
        row.refresh = [&toggle, shows] { toggle.setToggleState (shows (), juce::dontSendNotification); };
}

// Stores the item position, counted from 0, so the order of items is part of the saved meaning and
// must not change.
void VfxCalibrationPanel::addCombo (const juce::String& text, const juce::StringArray& items, int* target)
{
    auto& label = addLabel (text);
    auto& box = own (std::make_unique<juce::ComboBox> ());
    styleCombo (box, items, *target);
    box.onChange = [this, &box, target]
    {
        *target = box.getSelectedItemIndex ();
        commit ();
    };
    auto& row = addRow (text, box);
    row.layout = labelled (label, box);
    // A position past the end shows the last item: with nine items, 12 selects position 8. The
    // field itself is not altered.
    row.refresh = [&box, target]
    { box.setSelectedItemIndex (juce::jlimit (0, box.getNumItems () - 1, *target), juce::dontSendNotification); };
}

// Needs its own version because the field holds degrees, not a position: item 3 stores 270. A
// stored angle such as 45 shows as 0° and is left alone until an item is chosen.
void VfxCalibrationPanel::addRotationCombo ()
{
    const auto text = tr ("Rotation");
    auto& label = addLabel (text);
    auto& box = own (std::make_unique<juce::ComboBox> ());
    styleCombo (box,
                {juce::String::fromUTF8 ("0°"), juce::String::fromUTF8 ("90°"), juce::String::fromUTF8 ("180°"),
                 juce::String::fromUTF8 ("270°")},
                rotationIndex (config.calib.rotation));
    box.onChange = [this, &box]
    {
        config.calib.rotation = box.getSelectedItemIndex () * 90;
        commit ();
    };
    auto& row = addRow (text, box);
    row.layout = labelled (label, box);
    row.refresh = [this, &box] { box.setSelectedItemIndex (rotationIndex (config.calib.rotation), juce::dontSendNotification); };
}

// For fields whose change needs more than saving: shows translates the current value to an item
// position, and action receives the chosen position and must commit by itself.
void VfxCalibrationPanel::addComboAction (const juce::String& text, const juce::StringArray& items, std::function<int ()> shows,
                                          std::function<void (int)> action)
{
    auto& label = addLabel (text);
    auto& box = own (std::make_unique<juce::ComboBox> ());
    styleCombo (box, items, shows ());
    box.onChange = [&box, action] { action (box.getSelectedItemIndex ()); };
    auto& row = addRow (text, box);
    row.layout = labelled (label, box);
    row.refresh = [&box, shows] { box.setSelectedItemIndex (shows (), juce::dontSendNotification); };
}

void VfxCalibrationPanel::addButton (const juce::String& text, std::function<void ()> action)
{
    auto& button = own (std::make_unique<juce::TextButton> (text));
    button.setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
    button.setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
    button.onClick = action;
    auto& row = addRow (text, button);
    // Buttons stop at 200 pixels, however wide the panel is.
    row.layout = fullWidth (button, 200);
}

//==============================================================================
void VfxCalibrationPanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
}

// Places the rows by running their layout functions, then sizes content to match, which tells the
// viewport how far it can scroll. Hence it must run again if rows are added later.
void VfxCalibrationPanel::resized ()
{
    viewport.setBounds (getLocalBounds ());
    // The width left for content inside the viewport, at least 10.
    const int w = std::max (10, viewport.getMaximumVisibleWidth ());
    int y = 4;
    for (auto& row : rows)
    {
        // Rows start 4 from the left and end 8 before the right edge: at w = 300 they are 288
        // wide. Each moves y on by its height plus 3, so a header of 22 at y = 4 puts the next row
        // at 29.
        row->layout (4, y, w - 12);
        y += row->height + 3;
    }
    content.setSize (w, y + 6);
}
} // namespace vfx
