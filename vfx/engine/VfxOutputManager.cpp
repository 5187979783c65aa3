/*
 * Keeps a list of outputs in step with a JSON file and with one window for each enabled output
 * whose display exists. Edits change the list first; refreshWindows then creates, moves or drops
 * windows, copies the settings into their views and ends with pushScenes, while save writes the
 * list back. A view shows its output's override if there is one, else a library scene or the
 * program scene, resolved on a copy. A one-second timer compares the display layout and refreshes
 * the windows when it differs. Edits made inside a view return through handlers that change the
 * stored calibration.
 */
#include "vfx/engine/VfxOutputManager.h"

#include "core/BoundedJson.h"
#include "look/Localization.h"
#include "vfx/engine/JsonFields.h"
#include "vfx/engine/OutputDisplays.h"

#include <set>
#include <utility>

namespace vfx
{
using namespace jsonfields;

VfxOutputManager::VfxOutputManager (const juce::File& file) : outputsFile (file)
{
    load();
    // Taken before the timer starts, so the first tick compares with the layout at construction
    // and reports no change that did not happen.
    lastDisplaySignature = displaySignature();
    startTimer (1000);
}

VfxOutputManager::~VfxOutputManager()
{
    stopTimer();
    windows.clear();
    // The close handlers hold weak references; once this is cleared, a call still waiting in the
    // message queue finds null and does nothing.
    masterReference.clear();
}

//==============================================================================
void VfxOutputManager::load()
{
    if (! outputsFile.existsAsFile())
        return;
    const auto root = boundedjson::parseFile (outputsFile);
    if (! isObject (root))
        return;
    const auto canvas = root["canvas"];
    // Set back to the defaults before reading, so a second load does not keep the canvas of the
    // first when the file has no canvas object. A missing file or a root that is no object has
    // returned earlier and leaves everything as it was.
    canvasEnabled = false;
    canvasWidth = 3840;
    canvasHeight = 1080;
    if (isObject (canvas))
    {
        read (canvas, "enabled", canvasEnabled);
        readIfPresent (canvas, "width", canvasWidth);
        readIfPresent (canvas, "height", canvasHeight);
    }
    outputs = readList<OutputConfig> (root["outputs"]);
    // Replaced ids live in memory only until the next save writes them.
    repairIds();
}

void VfxOutputManager::repairIds()
{
    // An empty or repeated id would make two outputs share one window.
    std::set<juce::String> seen;
    // The first holder keeps its id: for "a", "a" and "" the first stays "a", and the other two
    // get new ones.
    for (auto& o : outputs)
    {
        if (o.id.isEmpty() || seen.count (o.id) != 0)
            o.id = juce::Uuid().toString();
        seen.insert (o.id);
    }
}

void VfxOutputManager::save()
{
    // Both objects are reference counted and pass to a juce::var, which frees them, so there is no
    // delete here.
    auto* canvas = new juce::DynamicObject();
    canvas->setProperty ("enabled", canvasEnabled);
    canvas->setProperty ("width", canvasWidth);
    canvas->setProperty ("height", canvasHeight);
    auto* root = new juce::DynamicObject();
    root->setProperty ("canvas", juce::var (canvas));
    root->setProperty ("outputs", writeList (outputs));
    if (! writeJsonFile (outputsFile, juce::var (root)))
        juce::Logger::writeToLog (juce::String::fromUTF8 ("VFX: Ausgänge nicht gespeichert: ") + outputsFile.getFullPathName());
}

void VfxOutputManager::switchAllOff()
{
    bool changed = false;
    // The exchange stands left of the || so that it runs for each output. The other way round, the
    // first enabled output would end the evaluation and leave the later ones on.
    for (auto& o : outputs)
        changed = std::exchange (o.enabled, false) || changed;
    if (changed)
        save();
}

//==============================================================================
juce::String VfxOutputManager::displaySignature() const
{
    // One entry per display, such as "1920x1080@0,0;". Size, position and order count; a change of
    // the primary display alone does not show.
    juce::String s;
    for (const auto& d : OutputDisplays::current())
        s << d.area.getWidth() << "x" << d.area.getHeight() << "@" << d.area.getX() << "," << d.area.getY() << ";";
    return s;
}

std::vector<VfxOutputManager::DisplayInfo> VfxOutputManager::displays() const
{
    std::vector<DisplayInfo> list;
    int i = 0;
    for (const auto& d : OutputDisplays::current())
        list.push_back ({ "Display " + juce::String (++i), d.area.getWidth(), d.area.getHeight(), d.isPrimary });
    return list;
}

double VfxOutputManager::programAspect() const
{
    // The canvas wins over the displays: 3840 x 1080 gives about 3.56. The cast comes before the
    // division, which would otherwise be cut to a whole number.
    if (canvasEnabled && canvasHeight > 0)
        return (double) canvasWidth / canvasHeight;
    const auto list = displays();
    for (const auto& o : outputs)
        if (o.enabled && o.displayIndex >= 0 && o.displayIndex < (int) list.size() && list[(size_t) o.displayIndex].height > 0)
            return (double) list[(size_t) o.displayIndex].width / list[(size_t) o.displayIndex].height;
    return 16.0 / 9.0;
}

// The pointer goes into the outputs vector, so adding or removing an output or loading again makes
// it invalid.
OutputConfig* VfxOutputManager::findConfig (const juce::String& id)
{
    for (auto& o : outputs)
        if (o.id == id)
            return &o;
    return nullptr;
}

VfxOutputManager::OutputStats VfxOutputManager::statsForDisplay (int displayIndex)
{
    for (const auto& o : outputs)
    {
        // The first enabled output on the display decides, even when it has no window; a second
        // one on the same display is not looked at.
        if (o.displayIndex != displayIndex || ! o.enabled)
            continue;
        const auto it = windows.find (o.id);
        if (it == windows.end() || it->second == nullptr)
            return {};
        const auto& view = *it->second->view;
        return { true, view.hasError.load(), view.fps.load(), view.frameMs.load() };
    }
    return {};
}

void VfxOutputManager::setCalibrateEdit (const juce::String& id, bool on)
{
    // Reaches an open window only and is not stored; pushSettings does not carry it, so a window
    // that is opened again has to be told again.
    const auto it = windows.find (id);
    if (it != windows.end() && it->second != nullptr)
        it->second->view->calibrateEdit = on;
}

//==============================================================================
void VfxOutputManager::pushScenes()
{
    ++pushCount;
    for (const auto& o : outputs)
    {
        const auto it = windows.find (o.id);
        if (it == windows.end() || it->second == nullptr)
            continue;
        VisualScene scene;
        if (const auto found = sceneOverrides.find (o.id); found != sceneOverrides.end())
            scene = found->second;
        else if (o.source != 0)
        {
            const auto* library = sceneLookup ? sceneLookup (o.sceneId) : nullptr;
            if (library == nullptr)
                continue; // the view keeps the scene it has
            scene = *library;
        }
        else
            scene = programScene;
        // The resolver works on the local copy, so the override, the library scene and the program
        // scene stay unresolved and can be resolved afresh at the next push.
        if (sceneResolver)
            sceneResolver (scene);
        it->second->view->setScene (scene);
    }
}

void VfxOutputManager::transitionOutputScene (const juce::String& id, const VisualScene& scene, TransitionType type, double seconds)
{
    // Stored even when no window is open, so the scene appears as soon as refreshWindows creates
    // one and pushes the scenes.
    sceneOverrides[id] = scene;
    const auto it = windows.find (id);
    if (it == windows.end() || it->second == nullptr)
    {
        pushScenes();
        return;
    }
    auto copy = scene;
    if (sceneResolver)
        sceneResolver (copy);
    it->second->view->beginTransition (copy, type, seconds);
}

void VfxOutputManager::refreshWindows()
{
    const auto n = (int) OutputDisplays::current().size();
    auto shown = [n] (const OutputConfig* o) { return o != nullptr && o->enabled && o->displayIndex >= 0 && o->displayIndex < n; };

    // The loop has no step of its own: erase already returns the next entry. A window whose output
    // is gone has no config and is closed as well.
    for (auto it = windows.begin(); it != windows.end();)
        it = shown (findConfig (it->first)) ? std::next (it) : windows.erase (it);

    for (const auto& o : outputs)
    {
        if (! shown (&o))
            continue;
        auto& slot = windows[o.id];
        if (slot == nullptr)
        {
            // The handler takes a weak reference and a copy of the id, not the config, because the
            // outputs vector may move or lose that entry while the window is open.
            juce::WeakReference<VfxOutputManager> weak (this);
            const auto id = o.id;
            auto onClose = [weak, id] {
                if (auto* self = weak.get())
                {
                    if (auto* config = self->findConfig (id))
                        config->enabled = false;
                    // Put off to a later message because refreshWindows destroys the very window
                    // that is calling, and with it this handler. The output is already marked as
                    // off, so that refresh drops it.
                    juce::MessageManager::callAsync ([weak] {
                        if (auto* me = weak.get())
                        {
                            me->refreshWindows();
                            me->save();
                            if (me->onOutputsChanged)
                                me->onOutputsChanged();
                        }
                    });
                }
            };
            slot = std::make_unique<VfxOutputWindow> (o.name, o.displayIndex, o.borderless, onClose, snapshotProvider);
            installEditHandlers (*slot->view, o.id);
        }
        auto& window = *slot;
        window.setName (o.name);
        // Limited to a changed border style or a window off the desktop, so an ordinary settings
        // update does not take the keyboard focus.
        if (o.borderless != window.borderless || ! window.isOnDesktop())
        {
            window.borderless = o.borderless;
            window.applyTitleBarState();
            window.placeOnDisplay();
            window.resized();
            window.grabKeyboardFocus();
        }
        window.displayIndex = o.displayIndex;
        // Done on every refresh, since a changed layout can move the display behind an unchanged
        // index.
        window.placeOnDisplay();
        pushSettings (window, o);
    }
    pushScenes();
}

void VfxOutputManager::pushSettings (VfxOutputWindow& window, const OutputConfig& o)
{
    auto& view = *window.view;
    view.blackout = o.blackout;
    view.testPattern = o.testPattern;
    view.testPatternKind = o.testPatternKind;
    view.useSlice = o.useSlice;
    view.sliceX = o.sliceX;
    view.sliceY = o.sliceY;
    view.sliceW = o.sliceW;
    view.sliceH = o.sliceH;
    view.canvasWidth = std::max (1, canvasWidth);
    view.canvasHeight = std::max (1, canvasHeight);
    view.displayIndex = o.displayIndex;
    view.setCalibration (o.calib);
    view.renderScalePct = o.renderScalePct;
}

void VfxOutputManager::refreshOutputWindow (const juce::String& id)
{
    windows.erase (id);
    refreshWindows();
}

//==============================================================================
juce::String VfxOutputManager::addOutput (int displayIndex)
{
    OutputConfig o;
    o.id = juce::Uuid().toString();
    o.name = i18n::Localization::get().translate ("Ausgang %1").replace ("%1", juce::String ((int) outputs.size() + 1));
    o.enabled = true;
    // A negative index becomes 0. The number in the name is the list size plus one, so names can
    // repeat after a removal; the id is what tells outputs apart.
    o.displayIndex = std::max (0, displayIndex);
    outputs.push_back (o);
    refreshWindows();
    save();
    if (onOutputsChanged)
        onOutputsChanged();
    return o.id;
}

// An unknown id changes no output. Unlike addOutput and removeOutput, this does not call
// onOutputsChanged.
void VfxOutputManager::updateOutput (const OutputConfig& config)
{
    if (auto* existing = findConfig (config.id))
        *existing = config;
    refreshWindows();
    save();
}

void VfxOutputManager::removeOutput (const juce::String& id)
{
    // Window and override leave with the output, so no refresh is needed and no scene stays behind
    // under a dead id.
    windows.erase (id);
    sceneOverrides.erase (id);
    outputs.erase (std::remove_if (outputs.begin(), outputs.end(), [&id] (const OutputConfig& o) { return o.id == id; }),
                   outputs.end());
    save();
    if (onOutputsChanged)
        onOutputsChanged();
}

//==============================================================================
void VfxOutputManager::timerCallback()
{
    OutputDisplays::reprobe();
    const auto signature = displaySignature();
    if (signature == lastDisplaySignature)
        return;
    lastDisplaySignature = signature;
    refreshWindows();
    if (onOutputsChanged)
        onOutputsChanged();
}

// The handlers hold a plain this, which holds because the views belong to windows that the
// destructor closes first. Each edit also switches its correction on, so a dragged shape takes
// effect.
void VfxOutputManager::installEditHandlers (VfxOutputView& view, const juce::String& id)
{
    view.onCornersEdited = [this, id] (std::array<float, 8> corners) {
        writeBack (id, [&corners] (Calibration& c) {
            c.corners = corners;
            c.cornerPin = true;
        });
    };
    view.onMeshEdited = [this, id] (std::vector<float> points) {
        writeBack (id, [&points] (Calibration& c) {
            c.meshPoints = points;
            c.meshEnabled = true;
        });
    };
    view.onPolygonEdited = [this, id] (std::vector<float> points) {
        writeBack (id, [&points] (Calibration& c) {
            c.polyPoints = points;
            c.polyEnabled = true;
        });
    };
}

void VfxOutputManager::writeBack (const juce::String& id, const std::function<void (Calibration&)>& change)
{
    auto* config = findConfig (id);
    if (config == nullptr)
        return;
    // Nothing is pushed back to the view: its mouseDrag has already changed its own copy before it
    // calls the handler.
    change (config->calib);
    save();
    if (onOutputsChanged)
        onOutputsChanged();
}
} // namespace vfx
