// Monitor tiles of the live workspace and the operations that steer their outputs.
#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/engine/Isf.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/live/VfxLiveWorkspace.h"

namespace vfx
{
namespace
{
// Translates a UI text. The German wording itself is the lookup key, so rewording a literal here
// also changes what is looked up.
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// Shared by the power button text, the status dot and the frame-time readout, so "live and fast
// enough" has one colour.
const juce::Colour liveGreen (0xff3ddc84);

/** The last layer's instance of an output's override, or null. */
const VisualInstance* overrideInstance (const VfxOutputManager& m, const juce::String& outputId)
{
    const auto it = m.sceneOverrides.find (outputId);
    if (it == m.sceneOverrides.end() || it->second.layers.empty())
        return nullptr;
    // Points into the stored scene, so use it before that override or its layers change.
    return &it->second.layers.back().instance;
}
} // namespace

//==============================================================================
VfxLiveWorkspace::TileGrid VfxLiveWorkspace::layoutTiles (int n, int width, int height)
{
    // Sizes one cell for all tiles, then places them row by row with 12 px gaps. Example: 3 tiles
    // in 812 x 600 give 2 columns, 2 rows and cells of 400 x 255, at (0, 0), (412, 0) and (0,
    // 267).
    TileGrid grid;
    const int W = std::max (1, width), H = std::max (1, height);
    if (n <= 0)
    {
        grid.contentHeight = H;
        return grid;
    }
    // One column for a single tile, two up to 4, three up to 9, then four however many follow;
    // further tiles only add rows.
    const int c = n == 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4;
    int w = (W - 12 * (c - 1)) / c;
    // Integer division rounded up, so a partly filled last row counts: 10 tiles in 4 columns make
    // 3 rows.
    const int r = (n + c - 1) / c;
    const int a = (H - 12 * (r - 1)) / r;
    // The picture is 16:9 and 30 px are added for the button strip, the same 30 px that
    // Tile::resized and Tile::paint take off the bottom. Width 400 gives 225 + 30 = 255.
    int h = (int) (w * 9 * 0.0625) + 30;
    // Tiles shrink to fit the height only while a row still gets more than 70 px; otherwise they
    // keep their size and the content scrolls. At 812 x 400 each row gets 194 px, so h = 194 and w
    // = 164 * 16 / 9 = 291. At height 120 a row would get 54 px, so h stays 255.
    if (h > a && a > 70)
    {
        h = a;
        w = std::min (w, (int) ((a - 30) * 16 / 9));
    }
    // Centres the columns when the height limit made them narrower than the viewport: two cells of
    // 291 and one gap in 812 px start at x = 109.
    const int x0 = std::max (0, (W - (c * w + 12 * (c - 1))) / 2);
    for (int k = 0; k < n; ++k)
        grid.bounds.emplace_back (x0 + (k % c) * (w + 12), (k / c) * (h + 12), w, h);
    // Never less than the viewport height; a larger value is what makes the grid scroll.
    grid.contentHeight = std::max (H, r * h + 12 * (r - 1));
    return grid;
}

void VfxLiveWorkspace::layoutTileGrid()
{
    // The scroll bar's width is taken off even while no bar shows, so tiles don't change width
    // when one appears.
    const int W = std::max (1, tilesViewport.getWidth() - tilesViewport.getScrollBarThickness());
    const auto grid = layoutTiles ((int) tiles.size(), W, tilesViewport.getHeight());
    // layoutTiles was given tiles.size(), so bounds holds one rectangle for each tile.
    for (size_t k = 0; k < tiles.size(); ++k)
        tiles[k]->setBounds (grid.bounds[k]);
    tilesContent.setSize (W, grid.contentHeight);
}

// Recreates the tiles from the current display list, which also drops their live previews. The
// selected monitor and the live-preview choices are kept by display index in the workspace, so
// they outlive the tiles and apply again to the new ones.
void VfxLiveWorkspace::rebuildMonitors()
{
    tiles.clear();
    const auto displays = outputs.displays();
    for (size_t i = 0; i < displays.size(); ++i)
    {
        auto tile = std::make_unique<Tile> (*this, (int) i);
        // The content component holds a plain pointer to the tile. Moving the unique_ptr into the
        // vector afterwards leaves the tile itself in place, so that pointer stays good.
        tilesContent.addAndMakeVisible (*tile);
        tiles.push_back (std::move (tile));
    }
    // Noted together with the rebuild so it describes the display set these tiles were made for.
    monitorSignature = displaySignature();
    refreshMonitorInfo();
    layoutTileGrid();
}

// Finds the first output on a display, enabled or not; further outputs on the same display are
// passed over. The pointer leads into the manager's own list, so callers change a copy and hand it
// to updateOutput.
OutputConfig* VfxLiveWorkspace::outputForDisplay (int displayIndex) const
{
    for (auto& o : outputs.outputs)
        if (o.displayIndex == displayIndex)
            return &o;
    return nullptr;
}

// Condenses what the tiles show of the outputs into one number. It covers id, display, the three
// switches and the script of the last override layer, but not render scale or parameter values, so
// a change to only those leaves it the same.
juce::uint64 VfxLiveWorkspace::outputsSignature() const
{
    juce::uint64 h = 14695981039346656037ull;
    // XOR followed by a multiplication makes the result depend on order, so the same outputs in
    // another order give another value. Overflow simply wraps, as the type is unsigned.
    const auto mix = [&h] (juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    for (const auto& o : outputs.outputs)
    {
        mix ((juce::uint64) o.id.hashCode64());
        mix ((juce::uint64) o.displayIndex);
        // One bit for each switch: enabled with a test pattern gives 1 | 4 = 5.
        mix ((o.enabled ? 1u : 0u) | (o.blackout ? 2u : 0u) | (o.testPattern ? 4u : 0u));
        const auto* inst = overrideInstance (outputs, o.id);
        // An output without an override still mixes a zero, so each output contributes the same
        // number of steps.
        mix (inst != nullptr ? (juce::uint64) inst->scriptId.hashCode64() : 0u);
    }
    return h;
}

// Copies output and display state into the existing tiles, so paint can work from the tile's
// fields. It also creates, feeds or removes each tile's live preview, and is called after the
// operations below change an output.
void VfxLiveWorkspace::refreshMonitorInfo()
{
    shownOutputs = outputsSignature();
    const auto displays = outputs.displays();
    for (auto& tilePtr : tiles)
    {
        auto& tile = *tilePtr;
        const int i = tile.displayIndex;
        // The display list can be shorter than the tile list until the tiles are rebuilt; such a
        // tile gets a numbered name and no size.
        const bool known = i < (int) displays.size();
        tile.displayName = known ? displays[(size_t) i].name : "Monitor " + juce::String (i + 1);
        tile.sizeText = known ? juce::String (displays[(size_t) i].width) + juce::String::fromUTF8 ("\xc3\x97") + juce::String (displays[(size_t) i].height)
                              : juce::String();
        // Cleared first, because a display without an output, or a script the repository doesn't
        // find, must not keep the previous text.
        tile.scriptName.clear();
        tile.scriptId.clear();
        tile.outputState = 0;
        tile.outputEnabled = false;
        if (const auto* o = outputForDisplay (i))
        {
            tile.outputEnabled = o->enabled;
            if (const auto* inst = overrideInstance (outputs, o->id))
            {
                tile.scriptId = inst->scriptId;
                if (const auto* s = engine.repository->findConst (tile.scriptId))
                    tile.scriptName = s->name;
            }
            // State 0 is off, 1 live, 2 blackout, 3 test pattern. Blackout is tested first, so it
            // wins when both switches are set.
            tile.outputState = ! o->enabled ? 0 : o->blackout ? 2 : o->testPattern ? 3 : 1;
        }
        // The label names what a click will do, not the present state: an enabled output offers
        // "Aus".
        tile.powerButton.setButtonText (tile.outputEnabled ? tr ("Aus") : tr ("An"));
        tile.powerButton.setColour (juce::TextButton::textColourOffId, tile.outputEnabled ? liveGreen : tokens::textSecondary);

        juce::String source;
        juce::var params;
        // A running preview needs the user's choice from the tile menu and a display whose first
        // output is plainly live. The search then takes the first enabled output here that has a
        // non-empty override.
        if (livePreviewDisplays.count (i) != 0 && tile.outputEnabled && tile.outputState == 1)
            for (const auto& o : outputs.outputs)
                if (o.displayIndex == i && o.enabled)
                    if (const auto it = outputs.sceneOverrides.find (o.id); it != outputs.sceneOverrides.end() && ! it->second.layers.empty())
                    {
                        // Resolved on a copy, so the stored override stays as it was. The layers
                        // are checked again afterwards because resolving works on that copy, and
                        // the last layer is the one previewed.
                        auto scene = it->second;
                        engine.resolveScene (scene);
                        if (! scene.layers.empty())
                        {
                            source = scene.layers.back().instance.isfSource;
                            params = scene.layers.back().instance.params;
                        }
                        break;
                    }
        if (source.isNotEmpty())
        {
            // Created once and kept across refreshes; later passes only hand it the new source and
            // values.
            if (tile.livePreview == nullptr)
            {
                tile.livePreview = std::make_unique<VfxPreviewComponent>();
                tile.livePreview->featureProvider = snapshotSource;
                // Clicks fall through to the tile, which its menu and selection depend on: mouseUp
                // accepts only events that started on the tile itself.
                tile.livePreview->setInterceptsMouseClicks (false, false);
                tile.addAndMakeVisible (*tile.livePreview);
                // The preview gets its bounds only in Tile::resized, which wouldn't run by itself
                // as the tile's size hasn't changed.
                tile.resized();
            }
            showVisual (*tile.livePreview, source, params);
        }
        else
            tile.livePreview.reset();
        tile.repaint();
    }
}

//==============================================================================
VisualScene VfxLiveWorkspace::buildNodeScene (const juce::String& scriptId, const juce::var& params, const juce::String& outputId,
                                              const juce::String& source) const
{
    // Wraps one script into a single-layer scene. The scene id is fixed for each output, while
    // layer and instance get new ids on every call, so two scenes built from the same script are
    // still told apart.
    VisualScene scene;
    scene.id = "live:" + outputId;
    scene.name = "Live";
    VisualLayer layer;
    layer.id = juce::Uuid().toDashedString();
    layer.instance.id = juce::Uuid().toDashedString();
    layer.instance.scriptId = scriptId;
    layer.instance.params = params;
    layer.instance.isfSource = source;
    // Pinned only when the caller supplies a source. assignToOutput passes none, so its instance
    // names the script by id alone.
    layer.instance.pinnedSource = source.isNotEmpty();
    scene.layers.push_back (std::move (layer));
    return scene;
}

// Makes sure the display has an output that is enabled, with neither blackout nor test pattern,
// and returns its id. An output already in that state is left alone, without an update call.
juce::String VfxLiveWorkspace::makeOutputLive (int displayIndex)
{
    if (auto* o = outputForDisplay (displayIndex))
    {
        if (! o->enabled || o->blackout || o->testPattern)
        {
            auto copy = *o;
            copy.enabled = true;
            copy.blackout = false;
            copy.testPattern = false;
            outputs.updateOutput (copy);
            // Taken from the copy, as the pointer into the manager's list may no longer be good
            // after the update.
            return copy.id;
        }
        return o->id;
    }
    return outputs.addOutput (displayIndex);
}

void VfxLiveWorkspace::assignToOutput (const juce::String& key, int displayIndex)
{
    // Runs later from the message loop, so a drop handler returns before any output changes. The
    // workspace may be gone by then, hence the weak reference.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<VfxLiveWorkspace> (this), key, displayIndex] {
        if (safe == nullptr)
            return;
        auto& ws = *safe;
        // Must be read before makeOutputLive, which enables the output and would make this true
        // every time.
        bool wasLive = false;
        for (const auto& o : ws.outputs.outputs)
            wasLive = wasLive || (o.displayIndex == displayIndex && o.enabled);
        const auto id = ws.makeOutputLive (displayIndex);
        if (id.isEmpty())
            return;
        // Replaces the output's whole override, including any further layers. The scene takes
        // effect with pushScenes, and the tiles are refreshed last so they read the new entry.
        ws.outputs.sceneOverrides[id] = ws.buildNodeScene (key, {}, id, {});
        ws.outputs.pushScenes();
        ws.refreshMonitorInfo();
        // Only an output that was off or absent gets a second window refresh after 350 ms. The
        // weak reference is checked again, since the workspace can close during the wait.
        if (! wasLive)
            juce::Timer::callAfterDelay (350, [safe, id] {
                if (safe == nullptr)
                    return;
                safe->outputs.refreshOutputWindow (id);
                safe->refreshMonitorInfo();
            });
    });
}

// Flips only the enabled switch: blackout and test pattern keep their values, so an output
// switched off in blackout comes back in blackout. A display without an output gets a new one.
void VfxLiveWorkspace::togglePower (int displayIndex)
{
    if (auto* o = outputForDisplay (displayIndex))
    {
        auto copy = *o;
        copy.enabled = ! copy.enabled;
        outputs.updateOutput (copy);
    }
    else
        outputs.addOutput (displayIndex);
    refreshMonitorInfo();
}

// Applies a change to a copy of the display's first output and hands it to the manager. Without an
// output the change function is not called, yet the tiles are still refreshed.
void VfxLiveWorkspace::changeOutput (int displayIndex, const std::function<void (OutputConfig&)>& change)
{
    if (auto* o = outputForDisplay (displayIndex))
    {
        auto copy = *o;
        change (copy);
        outputs.updateOutput (copy);
    }
    refreshMonitorInfo();
}

void VfxLiveWorkspace::toggleBlackout (int displayIndex)
{
    changeOutput (displayIndex, [] (OutputConfig& c) {
        c.blackout = ! c.blackout;
        // Set whichever way blackout flips, so pressing the button on a switched-off output also
        // turns it on.
        c.enabled = true;
    });
}

void VfxLiveWorkspace::toggleTest (int displayIndex)
{
    changeOutput (displayIndex, [] (OutputConfig& c) {
        // Leaves blackout untouched; while that is set too, the tile goes on showing state 2.
        c.testPattern = ! c.testPattern;
        c.enabled = true;
    });
}

void VfxLiveWorkspace::setOutputQuality (int displayIndex, int percent)
{
    changeOutput (displayIndex, [percent] (OutputConfig& c) { c.renderScalePct = percent; });
}

void VfxLiveWorkspace::showTileMenu (int displayIndex)
{
    const auto* o = outputForDisplay (displayIndex);
    // The value 0 stands for the global setting and is also used when the display has no output,
    // so "Global" is ticked then.
    const int quality = o != nullptr ? o->renderScalePct : 0;
    const bool live = livePreviewDisplays.count (displayIndex) != 0;
    juce::PopupMenu menu, qualityMenu;
    menu.addSectionHeader (tr ("Kachel-Vorschau"));
    menu.addItem (1, tr ("Standbild (~2-4 fps)"), true, ! live);
    menu.addItem (2, tr ("Live (GL, flüssig)"), true, live);
    qualityMenu.addItem (10, tr ("Global (Einstellungen)"), true, quality == 0);
    qualityMenu.addItem (11, tr ("100 % (scharf)"), true, quality == 100);
    qualityMenu.addItem (12, "75 %", true, quality == 75);
    qualityMenu.addItem (13, tr ("50 % (sparsam)"), true, quality == 50);
    menu.addSubMenu (tr ("Ausgabequalität (Monitor)"), qualityMenu);
    // The menu returns at once and reports its choice later, when the workspace may be gone.
    // Dismissing it reports 0, which runTileMenuItem ignores.
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::WeakReference<VfxLiveWorkspace> (this), displayIndex] (int item) {
        if (safe != nullptr)
            safe->runTileMenuItem (displayIndex, item);
    });
}

// The numbers must match the item ids given in showTileMenu. Items 1 and 2 change only how the
// tile is drawn, items 10 to 13 change the output.
void VfxLiveWorkspace::runTileMenuItem (int displayIndex, int item)
{
    switch (item)
    {
        case 1: livePreviewDisplays.erase (displayIndex); refreshMonitorInfo(); break;
        case 2: livePreviewDisplays.insert (displayIndex); refreshMonitorInfo(); break;
        case 10: setOutputQuality (displayIndex, 0); break;
        case 11: setOutputQuality (displayIndex, 100); break;
        case 12: setOutputQuality (displayIndex, 75); break;
        case 13: setOutputQuality (displayIndex, 50); break;
        default: break;
    }
}

void VfxLiveWorkspace::identifyMonitors()
{
    // Closes labels still open from an earlier call before new ones appear.
    identifyWindows.clear();
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    for (int n = 0; n < displays.size(); ++n)
    {
        const auto& d = displays.getReference (n);
        auto* label = new juce::Label ({}, "Display " + juce::String (n + 1) + (d.isMain ? tr ("\n(Primär)") : juce::String()));
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::backgroundColourId, tokens::accentPrimary.withAlpha (0.9f));
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        // About a quarter of the display's height, within limits: 900 px gives 216, while 1080 px
        // would give 259 and is held at 240.
        label->setFont (juce::Font (juce::jlimit (48.0f, 240.0f, 0.24f * (float) d.userArea.getHeight()), juce::Font::bold));
        auto window = std::make_unique<juce::DocumentWindow> ("Identify", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        // The window takes ownership of the label, so it isn't deleted here. The false keeps the
        // window from sizing itself to the label; setBounds then fills the display's user area.
        window->setContentOwned (label, false);
        window->setBounds (d.userArea);
        window->setAlwaysOnTop (true);
        window->setVisible (true);
        identifyWindows.push_back (std::move (window));
    }
    juce::Timer::callAfterDelay (2500, [safe = juce::WeakReference<VfxLiveWorkspace> (this)] {
        if (safe != nullptr)
            safe->identifyWindows.clear();
    });
}

//==============================================================================
VfxLiveWorkspace::Tile::Tile (VfxLiveWorkspace& owner, int index) : workspace (owner), displayIndex (index)
{
    // The table holds the German keys; translation happens in the loop when the text is set.
    // refreshMonitorInfo later replaces the power button's text to suit the state.
    const std::pair<juce::TextButton*, const char*> buttons[] = { { &powerButton, i18n::mark ("An") }, { &blackoutButton, i18n::mark ("Blackout") }, { &testButton, i18n::mark ("Testbild") } };
    for (auto [button, text] : buttons)
    {
        button->setButtonText (tr (text));
        button->setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
        button->setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
        addAndMakeVisible (*button);
    }
    powerButton.onClick = [this] { workspace.togglePower (displayIndex); };
    blackoutButton.onClick = [this] { workspace.toggleBlackout (displayIndex); };
    testButton.onClick = [this] { workspace.toggleTest (displayIndex); };
}

VfxLiveWorkspace::Tile::~Tile() = default;

void VfxLiveWorkspace::Tile::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        workspace.showTileMenu (displayIndex);
}

void VfxLiveWorkspace::Tile::mouseUp (const juce::MouseEvent& e)
{
    // Selection happens on release and only for a real click: drags, right clicks and events from
    // child components are left out.
    if (! e.mouseWasClicked() || e.mods.isRightButtonDown() || e.eventComponent != this)
        return;
    workspace.selectedMonitor = displayIndex;
    // All tiles repaint, because the one selected before has to lose its frame.
    for (auto& t : workspace.tiles)
        t->repaint();
}

// Splits the bottom strip among three buttons, with blackout taking what the other two leave. For
// 400 x 255: power is 46 wide at x = 6, test 60 wide at x = 334, and blackout 278 wide at x = 52,
// ending 4 px before test. Narrow tiles shrink all three, and the clamps keep sizes from going
// negative.
void VfxLiveWorkspace::Tile::resized()
{
    const int w = getWidth(), h = getHeight();
    const int s = std::min (30, h);
    const int bh = std::max (0, s - 8), by = h - s + 4;
    const int u = std::max (0, w - 12);
    const int p = std::min (46, u / 3);
    const int t = std::min (60, (u - p) / 2);
    const int rest = u - p - t;
    powerButton.setBounds (6, by, p, bh);
    testButton.setBounds (6 + u - t, by, t, bh);
    blackoutButton.setBounds (6 + p, by, rest - std::min (4, rest), bh);
    // Children are painted over their parent, so the preview starts 24 px down to keep the name
    // line and status dot visible, and ends above the button strip.
    if (livePreview != nullptr)
        livePreview->setBounds (0, 24, w, std::max (0, std::max (0, h - 30) - 24));
}

// Draws back to front: picture, texts, the dimming for "off", frame times, dot, button strip and
// frame. The order matters, as the dimming has to cover picture and texts but not the dot.
void VfxLiveWorkspace::Tile::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int s = std::min (30, h);
    const auto top = juce::Rectangle<int> (0, 0, w, h - s);
    const int m = std::max (0, top.getHeight() - 14);
    g.setColour (juce::Colour (0xff05060a));
    g.fillRect (top);

    // A still picture is needed only for a live output without a running preview; blackout and
    // test pattern stay on the dark background.
    if (outputEnabled && outputState == 1 && livePreview == nullptr)
    {
        if (const auto thumb = workspace.thumbFor (scriptId); thumb.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (thumb, top.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        }
        else
        {
            // Without a thumbnail the script's name picks the colours, so a script keeps its
            // gradient between repaints. The unsigned cast keeps the remainder positive for
            // negative hashes. A remainder of 950 gives hue 0.95, and the second colour wraps
            // round to 0.05.
            const float hue = (float) ((juce::uint32) scriptName.hashCode() % 1000u) / 1000.0f;
            g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.5f, 0.5f, 1.0f), top.getTopLeft().toFloat(),
                                                     juce::Colour::fromHSV (std::fmod (hue + 0.1f, 1.0f), 0.6f, 0.2f, 1.0f),
                                                     top.getBottomRight().toFloat(), false));
            g.fillRect (top);
        }
    }
    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (displayName, 9, 7, std::max (0, w - 18), std::min (16, m), juce::Justification::topLeft, true);
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.setFont (juce::Font (10.5f));
    // The second line sits at y = 25 on a tall tile (7 + 32 - 14) and moves up when room is short:
    // with m = 20 it is at 7 + 20 - 14 = 13.
    g.drawText (sizeText + (scriptName.isNotEmpty() ? "   " + scriptName : juce::String()), 9, 7 + std::min (32, m) - std::min (14, m),
                std::max (0, w - 18), std::min (14, m), juce::Justification::topLeft, true);
    if (! outputEnabled)
    {
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (top);
        g.setColour (tokens::textSecondary);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (tr ("AUS"), top, juce::Justification::centred, false);
    }
    if (outputEnabled && outputState == 1)
    {
        const auto stats = workspace.outputs.statsForDisplay (displayIndex);
        if (stats.valid && stats.fps > 0.5f)
        {
            // Below 8 ms is green, below 16 ms a warning, anything longer danger; 12.5 ms shows as
            // a warning.
            g.setColour (stats.frameMs < 8.0f ? liveGreen : stats.frameMs < 16.0f ? tokens::accentWarning : tokens::accentDanger);
            g.setFont (juce::Font (10.0f, juce::Font::bold));
            // The text ends 27 px before the right edge, which leaves room for the dot that begins
            // at 17 px.
            g.drawText (juce::String (juce::roundToInt (stats.fps)) + " fps  " + juce::String (stats.frameMs, 1) + " ms", 9, 6,
                        std::max (0, std::max (0, w - 18) - 18), std::min (14, std::max (0, top.getHeight() - 12)), juce::Justification::topRight,
                        false);
        }
    }
    const juce::Colour dot = outputState == 1   ? liveGreen
                             : outputState == 2 ? tokens::textSecondary
                             : outputState == 3 ? tokens::accentWarning
                                                : tokens::textSecondary.withAlpha (0.3f);
    g.setColour (dot);
    g.fillEllipse ((float) (w - 17), 8.0f, 9.0f, 9.0f);
    g.setColour (tokens::backgroundPanel);
    g.fillRect (0, h - s, w, s);
    if (displayIndex == workspace.selectedMonitor || dragOver)
    {
        // Selection wins over hovering: a selected tile keeps the full colour while something is
        // dragged over it.
        g.setColour (displayIndex == workspace.selectedMonitor ? tokens::accentPrimary : tokens::accentPrimary.withAlpha (0.6f));
        g.drawRect (1, 1, std::max (0, w - 2), std::max (0, h - 2), 2);
    }
}

bool VfxLiveWorkspace::Tile::isInterestedInDragSource (const SourceDetails& d) { return d.description.toString().isNotEmpty(); }

void VfxLiveWorkspace::Tile::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void VfxLiveWorkspace::Tile::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void VfxLiveWorkspace::Tile::itemDropped (const SourceDetails& d)
{
    // JUCE need not call itemDragExit after a drop, so the highlight is cleared here, even when
    // the key turns out to be empty.
    dragOver = false;
    const auto key = d.description.toString();
    if (key.isEmpty())
        return;
    auto& ws = workspace;
    const int index = displayIndex;
    ws.selectScript (key);
    ws.selectedMonitor = index;
    // Only queues the assignment, so the outputs are still unchanged when the repaint below is
    // requested; the queued part refreshes the tiles itself.
    ws.assignToOutput (key, index);
    repaint();
}
} // namespace vfx
