/*
 * Drives the calibration form the way a user would and compares three things: what its controls
 * show, the calibration record held by the manager, and the saved JSON. FormRig builds the form on
 * a manager loaded from JSON, and tests reach a control by its row text. An edit in the form goes
 * to the record and from there to the saved output, while a change made directly to the record
 * reaches the controls through reloadValues. The push count tells how often the form has written.
 */
#include "tests/support/Screenshot.h"
#include "tests/vfx/editors/EditorsRig.h"
#include "vfx/editors/VfxCalibrationPanel.h"

using namespace editorstest;

namespace
{
// Values chosen to need work on loading: a rotation beyond a full turn, a 6 x 3 mesh switched on
// without any points, and a polygon of three points stored as six numbers, x before y.
const char* oneOutput = R"({"outputs":[{"id":"a","name":"A","enabled":true,"displayIndex":0,
    "calib":{"rotation":450,"meshEnabled":true,"meshCols":6,"meshRows":3,"polyPoints":[0.1,0.1,0.9,0.1,0.5,0.9]}}]})";

/** A calibration form for one output of the rig's manager. */
struct FormRig : EditorsRig
{
    explicit FormRig (const juce::String& id = "a", const juce::String& outputsJson = oneOutput) : EditorsRig ({}, outputsJson)
    {
        // Built in the body because the base must have its manager first. As a member of the
        // derived rig the form is also destroyed before the base, so it does not outlive the
        // manager it works on.
        form = std::make_unique<vfx::VfxCalibrationPanel> (manager (), id);
        form->setBounds (0, 0, 420, 640);
    }

    // Several sections share row texts, so nth picks among equal ones, counted from 0 in form
    // order. For "Aktiv" 0 is the corner pin, 1 the mesh, 2 the rectangle mask, 3 the polygon mask
    // and 4 the LUT; a new section with such a row shifts the numbers after it.
    template <typename C> C& control (const juce::String& text, int nth = 0) { return rowControl<C> (*form, text, nth); }

    // Returns a copy, so changing the result does not touch the manager. Tests that want to alter
    // the record go through findConfig instead. The output "a" must exist, as the pointer is not
    // checked.
    vfx::Calibration stored () { return manager ().findConfig ("a")->calib; }
    juce::var savedCalib () { return savedOutput ("a")["calib"]; }

    std::unique_ptr<vfx::VfxCalibrationPanel> form;
};

} // namespace

TEST (CalibrationForm, RowsInOrderWithTheirRanges)
{
    FormRig rig;
    struct Expect
    {
        const char* text;
        // Left at 0 and 0 for rows without a range, such as headings, toggles, buttons and combo
        // boxes.
        double min = 0, max = 0;
    };
    const Expect expected[] = {
        {"Testbild"},
        {"Muster"},
        {"Basis"},
        {"Rotation"},
        {"Horizontal spiegeln"},
        {"Vertikal spiegeln"},
        {"Overscan", -0.25, 0.25},
        {"Corner-Pin (Keystone)"},
        {"Aktiv"},
        {"TL X", 0, 1},
        {"TL Y", 0, 1},
        {"TR X", 0, 1},
        {"TR Y", 0, 1},
        {"BR X", 0, 1},
        {"BR Y", 0, 1},
        {"BL X", 0, 1},
        {"BL Y", 0, 1},
        {"Ecken zurücksetzen"},
        {"Ecken am Fenster ziehen"},
        {"Edge-Blending"},
        {"Links", 0, 0.5},
        {"Rechts", 0, 0.5},
        {"Oben", 0, 0.5},
        {"Unten", 0, 0.5},
        {"Blend-Gamma", 0.2, 4},
        {"Farbkorrektur"},
        {"Helligkeit", -1, 1},
        {"Kontrast", 0, 2},
        {"Gamma", 0.2, 3},
        {"Sättigung", 0, 2},
        {"Schwarzwert", 0, 0.5},
        {"Temperatur", -1, 1},
        {"Gain R", 0, 2},
        {"Gain G", 0, 2},
        {"Gain B", 0, 2},
        {"Offset R", -0.5, 0.5},
        {"Offset G", -0.5, 0.5},
        {"Offset B", -0.5, 0.5},
        {"Mesh-Warp (Gitter)"},
        {"Aktiv"},
        {"Spalten"},
        {"Zeilen"},
        {"Gitter zurücksetzen"},
        {"Gitterpunkte am Fenster ziehen"},
        {"Maske (Rechteck)"},
        {"Aktiv"},
        {"Invertieren"},
        {"X", 0, 1},
        {"Y", 0, 1},
        {"Breite", 0, 1},
        {"Höhe", 0, 1},
        {"Feather", 0, 0.5},
        {"Polygon-Maske"},
        {"Aktiv"},
        {"Invertieren"},
        {"Feather", 0, 0.5},
        {"Als Viereck zurücksetzen"},
        {"Polygon-Punkte am Fenster ziehen"},
        {"3D-LUT (.cube)"},
        {"Aktiv"},
        {"LUT laden…"},
        {"LUT entfernen"},
        {"Alles zurücksetzen"},
    };
    const auto& rows = rig.form->getRows ();
    // Stops the test on a different count, because the loop uses one index for both lists.
    ASSERT_EQ (rows.size (), std::size (expected));
    for (size_t i = 0; i < rows.size (); ++i)
    {
        EXPECT_EQ (rows[i]->text, juce::String::fromUTF8 (expected[i].text)) << i;
        // The cast also gives null for a row without a control, which then takes the else branch.
        // There a range in the table fails the test, so a slider replaced by another control does
        // not go unnoticed.
        if (auto* slider = dynamic_cast<juce::Slider*> (rows[i]->control))
        {
            EXPECT_EQ (slider->getMinimum (), expected[i].min) << expected[i].text;
            EXPECT_EQ (slider->getMaximum (), expected[i].max) << expected[i].text;
        }
        else
            EXPECT_EQ (expected[i].max, 0.0) << expected[i].text << " is no slider";
    }

    writeScreenshot (paintToImage (*rig.form), "calibration-top");
    // Relies on the viewport being the form's first child; a child added before it would make this
    // cast null.
    auto& viewport = *dynamic_cast<juce::Viewport*> (rig.form->getChildComponent (0));
    viewport.setViewPosition (0, rig.control<juce::ToggleButton> ("Aktiv", 1).getY () - 30); // the warp grid's section
    writeScreenshot (paintToImage (*rig.form), "calibration-mesh");
}

TEST (CalibrationForm, UnknownOutputShowsDefaultsAndNeverWrites)
{
    // The manager knows only "a", so the form finds no record for its id and has to fall back on
    // default values.
    FormRig rig ("nope");
    const auto before = rig.file ().loadFileAsString ();
    EXPECT_EQ (rig.control<juce::ComboBox> ("Muster").getText (), "SMPTE-Balken");
    EXPECT_EQ (rig.control<juce::ComboBox> ("Rotation").getText (), juce::String::fromUTF8 ("0°"));
    EXPECT_DOUBLE_EQ (rig.control<juce::Slider> ("Blend-Gamma").getValue (), 2.2);
    for (auto* gain : {"Gain R", "Gain G", "Gain B", "Kontrast", "Gamma", "Höhe"})
        EXPECT_DOUBLE_EQ (rig.control<juce::Slider> (juce::String::fromUTF8 (gain)).getValue (), 1.0) << gain;
    EXPECT_EQ (rig.control<juce::ComboBox> ("Spalten").getText (), "4");
    EXPECT_EQ (rig.control<juce::ComboBox> ("Zeilen").getText (), "4");

    // Both the push count and the file text are compared, so an edit may neither reach the manager
    // nor be saved. The synchronous notification runs the slider's callback before setValue
    // returns, which is why no waiting is needed before the check.
    const int pushes = rig.manager ().getPushCount ();
    rig.control<juce::Slider> ("Overscan").setValue (0.1, juce::sendNotificationSync);
    click (rig.control<juce::ToggleButton> ("Horizontal spiegeln"));
    click (rig.control<juce::TextButton> (juce::String::fromUTF8 ("Alles zurücksetzen")));
    EXPECT_EQ (rig.manager ().getPushCount (), pushes);
    EXPECT_EQ (rig.file ().loadFileAsString (), before);
}

TEST (CalibrationForm, SliderWritesOncePerValueAndKeepsDragEditsMadeMeanwhile)
{
    FormRig rig;
    auto& overscan = rig.control<juce::Slider> ("Overscan");
    struct Step
    {
        double value;
        int writes;
    };
    // The second 0.02 equals the current value, so juce::Slider sends no change and nothing is
    // written. The other steps differ from the value before them and cost one write each.
    for (const auto& step : {Step{0.01, 1}, Step{0.02, 1}, Step{0.02, 0}, Step{0.03, 1}})
    {
        const int pushes = rig.manager ().getPushCount ();
        overscan.setValue (step.value, juce::sendNotificationSync);
        EXPECT_EQ (rig.manager ().getPushCount (), pushes + step.writes) << step.value;
        EXPECT_NEAR ((double) rig.savedCalib ()["overscan"], step.value, 1e-6);
    }
    // A value typed into the text box: one write.
    const int pushes = rig.manager ().getPushCount ();
    overscan.setValue (overscan.getValueFromText ("-0.2"), juce::sendNotificationSync);
    EXPECT_EQ (rig.manager ().getPushCount (), pushes + 1);

    // Drags on the output window write the stored record behind the form's back.
    rig.manager ().findConfig ("a")->calib.corners[0] = 0.3f;
    rig.manager ().findConfig ("a")->calib.meshPoints.assign (rig.stored ().meshFloatCount (), 0.5f);
    rig.control<juce::Slider> ("TL Y").setValue (0.2, juce::sendNotificationSync);
    // The tolerance covers the step from float to double: 0.3f is about 0.30000001 as a double.
    EXPECT_NEAR ((double) rig.savedCalib ()["corners"][0], 0.3, 1e-6);
    EXPECT_NEAR ((double) rig.savedCalib ()["corners"][1], 0.2, 1e-6);
    EXPECT_NEAR ((double) rig.savedCalib ()["meshPoints"][0], 0.5, 1e-6);
}

TEST (CalibrationForm, RotationPatternAndGridSizesShowWhatIsStored)
{
    struct Case
    {
        int stored;
        const char* shown;
    };
    // Whole turns are taken off or added: 450 - 360 = 90 and -90 + 360 = 270. 45 is no quarter
    // turn and shows as 0°.
    for (const auto& c : {Case{450, "90°"}, Case{-90, "270°"}, Case{45, "0°"}, Case{180, "180°"}})
    {
        FormRig rig ("a", R"({"outputs":[{"id":"a","calib":{"rotation":)" + juce::String (c.stored) + "}}]}");
        EXPECT_EQ (rig.control<juce::ComboBox> ("Rotation").getText (), juce::String::fromUTF8 (c.shown)) << c.stored;
    }
    // A kind outside the list still shows an entry instead of an empty box; -3 shows the same one
    // as kind 0.
    for (const auto& c : {Case{12, "Info (Nr./Auflösung)"}, Case{-3, "SMPTE-Balken"}})
    {
        FormRig rig ("a", R"({"outputs":[{"id":"a","testPatternKind":)" + juce::String (c.stored) + "}]}");
        EXPECT_EQ (rig.control<juce::ComboBox> ("Muster").getText (), juce::String::fromUTF8 (c.shown)) << c.stored;
    }

    FormRig rig; // mesh on, 6 x 3: the toggle and both boxes show it
    EXPECT_TRUE (rig.control<juce::ToggleButton> ("Aktiv", 1).getToggleState ());
    EXPECT_EQ (rig.control<juce::ComboBox> ("Spalten").getText (), "6");
    EXPECT_EQ (rig.control<juce::ComboBox> ("Zeilen").getText (), "3");
    // The items are quarter turns, so index 2 is stored as 2 * 90 = 180 degrees.
    rig.control<juce::ComboBox> ("Rotation").setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ ((int) rig.savedCalib ()["rotation"], 180);

    click (rig.control<juce::TextButton> (juce::String::fromUTF8 ("Alles zurücksetzen")));
    EXPECT_FALSE (rig.control<juce::ToggleButton> ("Aktiv", 1).getToggleState ());
    EXPECT_EQ (rig.control<juce::ComboBox> ("Spalten").getText (), "4");
}

TEST (CalibrationForm, IdentityGridFollowsTheSizes)
{
    struct Case
    {
        const char* what;
        int cols, rows;
        bool meshOn;
        std::function<void (FormRig&)> act;
        int storedCols;
        // Count of floats in the grid: one more point than cells in each direction, two numbers
        // per point. 4 x 4 cells give 5 * 5 * 2 = 50.
        size_t numbers;
        bool meshAfter;
    };
    // Only the "Aktiv" case ends with the mesh on; resetting the grid or choosing a size builds
    // the points but leaves the switch alone. Zero columns become one, which gives 2 * 3 * 2 = 12
    // numbers with two rows.
    const Case cases[] = {
        {"Aktiv, empty grid 4 x 4", 4, 4, false, [] (FormRig& r) { click (r.control<juce::ToggleButton> ("Aktiv", 1)); }, 4, 50,
         true},
        {"reset with 7 columns", 7, 2, false,
         [] (FormRig& r) { click (r.control<juce::TextButton> (juce::String::fromUTF8 ("Gitter zurücksetzen"))); }, 7, 8 * 3 * 2,
         false},
        {"reset with 0 columns", 0, 2, false,
         [] (FormRig& r) { click (r.control<juce::TextButton> (juce::String::fromUTF8 ("Gitter zurücksetzen"))); }, 1, 2 * 3 * 2,
         false},
        {"\"6\" while off", 4, 4, false,
         [] (FormRig& r) { r.control<juce::ComboBox> ("Spalten").setSelectedItemIndex (4, juce::sendNotificationSync); }, 6,
         7 * 5 * 2, false},
    };
    for (const auto& c : cases)
    {
        FormRig rig ("a", R"({"outputs":[{"id":"a"}]})");
        auto* stored = rig.manager ().findConfig ("a");
        stored->calib.meshCols = c.cols; // sizes the file could not hold
        stored->calib.meshRows = c.rows;
        // The sizes above went straight into the record, so the form has to read them again before
        // the action runs.
        rig.form->reloadValues ();
        c.act (rig);
        const auto calib = rig.stored ();
        EXPECT_EQ (calib.meshCols, c.storedCols) << c.what;
        // Must stop here on a wrong size, since the check of the first points reads four floats.
        ASSERT_EQ (calib.meshPoints.size (), c.numbers) << c.what;
        EXPECT_EQ (calib.meshEnabled, c.meshAfter) << c.what;
        // The points run along the first row, x before y: (0, 0), then (1 / columns, 0), so x is
        // 1/7 with seven columns. The stored count is used, which is 1 and not 0 in the zero case,
        // so the division holds.
        EXPECT_EQ (std::vector<float> (calib.meshPoints.begin (), calib.meshPoints.begin () + 4),
                   (std::vector<float>{0, 0, 1.0f / (float) calib.meshCols, 0}))
            << c.what;
    }

    FormRig rig; // a grid that fits 6 x 3 stays, warped points included
    // 7 * 4 * 2 = 56 numbers are just what 6 x 3 cells need. Equal points at 0.5 are far from an
    // identity grid, so a rebuild on switching the mesh on would be seen.
    const std::vector<float> points (7 * 4 * 2, 0.5f);
    rig.manager ().findConfig ("a")->calib.meshPoints = points;
    rig.manager ().findConfig ("a")->calib.meshEnabled = false;
    rig.form->reloadValues ();
    click (rig.control<juce::ToggleButton> ("Aktiv", 1));
    EXPECT_EQ (rig.stored ().meshPoints, points);
}

TEST (CalibrationForm, CornerPolygonLutAndResetActions)
{
    FormRig rig;
    // Order is TL, TR, BR, BL with x before y, as in the form's rows. Only the first three numbers
    // are off the full square.
    rig.manager ().findConfig ("a")->calib.corners = {0.1f, 0.1f, 0.9f, 0, 1, 1, 0, 1};
    rig.form->reloadValues ();
    click (rig.control<juce::TextButton> (juce::String::fromUTF8 ("Ecken zurücksetzen")));
    EXPECT_EQ (rig.stored ().corners, vfx::Calibration ().corners);
    EXPECT_FALSE (rig.stored ().cornerPin);
    EXPECT_DOUBLE_EQ (rig.control<juce::Slider> ("TL X").getValue (), 0.0);

    // Three stored points stay; two become the square, and the toggle shows the mask on.
    auto& polyDrag = rig.control<juce::ToggleButton> ("Polygon-Punkte am Fenster ziehen");
    click (polyDrag);
    EXPECT_EQ (rig.stored ().polyPoints.size (), 6u);
    // Switches dragging off again, so that the click after the reload switches it on and the point
    // count is looked at anew.
    click (polyDrag);
    // Two points enclose no area, so the form replaces them with the default polygon. The three
    // points before were enough to be kept.
    rig.manager ().findConfig ("a")->calib.polyPoints = {0.1f, 0.1f, 0.2f, 0.2f};
    rig.form->reloadValues ();
    click (polyDrag);
    EXPECT_EQ (rig.stored ().polyPoints, vfx::Calibration::defaultPolygon ());
    EXPECT_TRUE (rig.control<juce::ToggleButton> ("Aktiv", 3).getToggleState ());

    // The LUT dialog: cancelled changes nothing, a file is taken.
    std::function<void (const juce::File&)> completion;
    // Replaces the file dialog: the test keeps the callback and later calls it with the file a
    // user would have picked.
    rig.form->launchChooser = [&] (const juce::String&, const juce::String&, std::function<void (const juce::File&)> done) { completion = done; };
    auto& load = rig.control<juce::TextButton> (juce::String::fromUTF8 ("LUT laden…"));
    click (load);
    // Calling an empty std::function throws, so the test ends here if the button did not ask for a
    // file.
    ASSERT_TRUE (completion != nullptr);
    const auto before = rig.file ().loadFileAsString ();
    // An empty File stands for a cancelled dialog.
    completion (juce::File ());
    EXPECT_EQ (rig.file ().loadFileAsString (), before);
    click (load);
    // Nothing here creates warm.cube; the form takes the path and switches the LUT on all the
    // same.
    const auto lut = rig.home.get ().getChildFile ("warm.cube");
    completion (lut);
    EXPECT_EQ (rig.savedCalib ()["lutPath"].toString (), lut.getFullPathName ());
    EXPECT_TRUE ((bool) rig.savedCalib ()["lutEnabled"]);
    EXPECT_TRUE (rig.control<juce::ToggleButton> ("Aktiv", 4).getToggleState ());

    // Gives the reset a pattern to undo. testPatternKind lies beside "calib" in the saved output,
    // not inside it, so clearing the calibration alone would leave it at 4.
    rig.control<juce::ComboBox> ("Muster").setSelectedItemIndex (4, juce::sendNotificationSync);
    click (rig.control<juce::TextButton> (juce::String::fromUTF8 ("Alles zurücksetzen")));
    const auto calib = rig.stored ();
    EXPECT_TRUE (calib.lutPath.isEmpty ());
    EXPECT_FALSE (calib.lutEnabled);
    EXPECT_TRUE (calib.polyPoints.empty ());
    EXPECT_TRUE (calib.meshPoints.empty ());
    // An empty path is left out of the saved JSON rather than stored as an empty string.
    EXPECT_FALSE (rig.savedCalib ().hasProperty ("lutPath"));
    EXPECT_EQ ((int) rig.savedOutput ("a")["testPatternKind"], 0);
    EXPECT_EQ (rig.control<juce::ComboBox> ("Muster").getText (), "SMPTE-Balken");
    EXPECT_FALSE (rig.control<juce::ToggleButton> ("Aktiv", 3).getToggleState ());
    EXPECT_FALSE (rig.control<juce::ToggleButton> ("Aktiv", 4).getToggleState ());
    EXPECT_EQ (rig.control<juce::ComboBox> ("Rotation").getText (), juce::String::fromUTF8 ("0°"));
}
