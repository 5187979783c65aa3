// Main layout: status bar, beat-match strip, FX racks, decks around the mixer, the library
// below a splitter (docked, collapsed or floating over the decks) and the footer.
#include "app/MainComponent.h"

#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "look/FrameTimer.h"
#include "look/GeneralOptions.h"
#include "look/OpenGLFrame.h"
#include "look/SettingsFile.h"
#include "look/Tokens.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/ParallelWaveformStrip.h"
#include "ui/library/BrowserPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/FooterBar.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/StatusBar.h"

#include <algorithm>

namespace
{
constexpr int tabDepth = 26;
// The docked library never gets less than its tab bar and a page with the column header and
// a few rows: below that it would show a header cut in half and buttons over it.
constexpr int libraryMinHeight = tabDepth + LibraryPanel::minimumHeight;
constexpr int overlayTolerance = 4;

int clampInt (int v, int lo, int hi) { return std::max (lo, std::min (v, hi)); }
} // namespace

void MainComponent::resized()
{
    const int x = 0, y = 0, w = getWidth(), h = getHeight();

    const int statusH = std::min (h, 38);
    statusBar->setBounds (x, y, w, statusH);
    const int footerH = std::min (h - statusH, 24);
    footerBar->setBounds (x, y + h - footerH, w, footerH);

    const int mid = h - statusH - footerH;
    const int top = y + statusH;
    libraryMaxHeight = mid;
    libraryOverlayArea = { x, top, std::max (w - 14, 0), mid };

    const int n = deckViewCount;
    const bool four = n == 4;
    const int base = (four ? 44 : 72) * n + 16;
    int stripH = mid / 6 >= base ? std::min (mid / 6, std::max (base, 100 * n + 16)) : base;
    stripH = std::min (stripH, mid);

    const int cx = x + 8, cw = std::max (w - 16, 0);
    int cy = 0, fxH = 0, deckTop = 0, A = 0, libH = 0, libGap = 0, deckH = 0;
    const auto share = [&] {
        cy = top + stripH + 8;
        const int ch = std::max (mid - stripH - 16, 0);
        fxH = std::min (ch, 66);
        const int gap = std::min (ch - fxH, 8);
        deckTop = cy + fxH + gap;
        A = ch - fxH - gap; // shared by decks, splitter and library

        const int deckMin = four ? (62 * A <= 51999 ? 520 : std::min (62 * A / 100, 660)) : (A <= 739 ? 370 : std::min (A / 2, 435));
        const int deckFloor = four ? 568 : 370;
        const int deckCap = four ? 728 : 392;
        dockLimit = std::max (A - deckFloor - 8, libraryMinHeight);

        // A stored height taller than the window is cut once, at the first layout with room.
        if (firstLayout && mid - 8 > 0)
        {
            firstLayout = false;
            libraryHeight = std::min (libraryHeight, mid - 8);
        }

        if (libraryCollapsed)
            libH = tabDepth;
        else if (libraryHeight > 0)
            libH = clampInt (libraryHeight, libraryMinHeight, dockLimit);
        else
            libH = clampInt (std::min (tabDepth + 274, A - deckMin - 16), libraryMinHeight, dockLimit);
        if (! libraryCollapsed && A - libH - 8 > deckCap)
            libH = A - 8 - deckCap;
        libH = std::min (libH, A);

        const int deckArea = A - libH;
        libGap = std::min (deckArea, 8);
        deckH = deckArea - libGap;
    };
    share();

    // Four decks on a short window: the beat-match strip's lanes thin (to 16 px at the least)
    // before a deck gets less than it needs for its waveform and two rows of controls.
    if (four)
    {
        const int wanted = 2 * DeckPanel::shortDeckHeight + 8;
        const int thinnest = 16 * n + 16;
        if (deckH < wanted && stripH > thinnest)
        {
            stripH = std::max (thinnest, stripH - (wanted - deckH));
            share();
        }
    }
    waveformStrip->setBounds (x, top, w, stripH);

    const int mixerW0 = 23 * cw <= 27999 ? 280 : std::min (23 * cw / 100, 288);
    const int colW = std::min ((cw - mixerW0) / 2, cw);
    const int mixerX = cx + colW;
    const int mixerW = std::min (mixerW0, cw - colW);
    const int rightW0 = cw - colW - mixerW;
    const int leftW = colW - std::min (colW, 4);
    const int rightX = mixerX + mixerW + std::min (rightW0, 4);
    const int rightW = rightW0 - std::min (rightW0, 4);

    if (four)
    {
        const int half = (deckH - 8) / 2;
        const int topH = std::min (half, deckH);
        const int botH = std::min (half, deckH - topH);
        const int botY = deckTop + deckH - botH;
        deckPanels[0]->setBounds (cx, deckTop, leftW, topH);
        deckPanels[2]->setBounds (cx, botY, leftW, botH);
        deckPanels[1]->setBounds (rightX, deckTop, rightW, topH);
        deckPanels[3]->setBounds (rightX, botY, rightW, botH);
    }
    else
    {
        deckPanels[0]->setBounds (cx, deckTop, leftW, deckH);
        deckPanels[1]->setBounds (rightX, deckTop, rightW, deckH);
    }
    if (mixerPanel != nullptr)
        mixerPanel->setBounds (mixerX, deckTop, mixerW, deckH);

    const int rackW = (cw - 32) / 5;
    int rackX = cx, remaining = cw;
    for (int k = 0; k < 4; ++k)
    {
        const int wi = std::min (rackW, remaining);
        if (fxRacks[k] != nullptr)
            fxRacks[k]->setBounds (rackX, cy, wi, fxH);
        remaining -= wi;
        const int g = std::min (8, remaining);
        rackX += wi + g;
        remaining -= g;
    }
    if (fxRacks[4] != nullptr)
        fxRacks[4]->setBounds (rackX, cy, remaining, fxH);

    if (librarySplitter != nullptr)
        librarySplitter->setBounds (cx, deckTop + deckH, cw - std::min (cw, 6), libGap);
    if (libraryTabs != nullptr)
        libraryTabs->setBounds (cx, deckTop + A - libH, cw - std::min (cw, 6), libH);

    positionLibraryOverlay();
    if (shutdownOverlay != nullptr)
        shutdownOverlay->setBounds (getLocalBounds());
}

void MainComponent::positionLibraryOverlay()
{
    if (libraryTabs == nullptr || librarySplitter == nullptr)
        return;

    const auto area = libraryOverlayArea;
    const bool overlaid = ! libraryCollapsed && (splitterDragging || libraryHeight > dockLimit + overlayTolerance)
                          && area.getWidth() > 0 && area.getHeight() > 0;
    if (! overlaid)
    {
        showLibrarySeeThrough (false);
        applyPanelLayers();
        return;
    }

    // The overlay grows upward from the footer over racks, strip and decks, which keep
    // their docked layout underneath.
    const int overlayH = std::min (libraryHeight, area.getHeight() - 8);
    const int overlayY = area.getY() + area.getHeight() - overlayH;
    librarySplitter->setBounds (area.getX(), overlayY - 8, area.getWidth(), 8);
    libraryTabs->setBounds (area.getX(), overlayY, area.getWidth(), overlayH);
    librarySplitter->toFront (false);
    libraryTabs->toFront (false);

    // Translucent only at rest: while dragging the library must be readable.
    showLibrarySeeThrough (! splitterDragging && libraryopts::overlayTransparent.load());
    applyPanelLayers();
}

void MainComponent::showLibrarySeeThrough (bool seeThrough)
{
    // Only the library's background lets the decks show through, at 80 %: the tables, lists and
    // fields of its pages stay opaque, so no deck text runs through a row.
    libraryTabs->setAlpha (1.0f);
    libraryTabs->setColour (juce::TabbedComponent::backgroundColourId, tokens::backgroundPanel.withAlpha (seeThrough ? 0.8f : 1.0f));
    for (int i = 0; i < libraryTabs->getNumTabs(); ++i)
        libraryTabs->setTabBackgroundColour (i, seeThrough ? juce::Colours::transparentBlack : tokens::backgroundPanel);
    if (libraryPanel != nullptr)
        libraryPanel->seeThrough = seeThrough;
    if (browserPanel != nullptr)
        browserPanel->seeThrough = seeThrough;
    libraryTabs->repaint();
}

void MainComponent::adjustLibraryHeight (int delta)
{
    if (libraryCollapsed)
        return;
    const int start = libraryHeight > 0 ? libraryHeight : (libraryTabs != nullptr && libraryTabs->getHeight() > 0 ? libraryTabs->getHeight() : 300);
    const int upper = libraryMaxHeight > 0 ? libraryMaxHeight : getHeight();
    const int newH = start - delta;
    libraryHeight = newH < 60 ? 60 : std::min (newH, upper);
    positionLibraryOverlay();
}

void MainComponent::setLibraryCollapsed (bool collapsed, bool persist)
{
    libraryCollapsed = collapsed;
    showCollapseStateOnSplitter();
    resized();
    if (persist)
        saveLibraryLayout();
}

void MainComponent::showCollapseStateOnSplitter()
{
    if (librarySplitter == nullptr)
        return;
    librarySplitter->libraryCollapsed = libraryCollapsed;
    // Up while the library is collapsed, down while it is open.
    librarySplitter->toggleButton.setButtonText (juce::String::fromUTF8 (libraryCollapsed ? "\xe2\x96\xb4" : "\xe2\x96\xbe"));
}

void MainComponent::setDeckViewCount (int count, bool persist)
{
    deckViewCount = count == 2 ? 2 : 4;
    if (waveformStrip != nullptr)
        waveformStrip->setVisibleDecks (deckViewCount);
    for (int d = 0; d < 4; ++d)
        if (deckPanels[d] != nullptr)
        {
            deckPanels[d]->setVisible (d < deckViewCount);
            deckPanels[d]->setVisibleDeckCount (deckViewCount);
        }
    if (libraryPanel != nullptr)
        libraryPanel->visibleDeckCount = juce::jlimit (2, 4, deckViewCount);
    if (browserPanel != nullptr)
        browserPanel->visibleDeckCount = juce::jlimit (2, 4, deckViewCount);
    if (mixerPanel != nullptr)
        mixerPanel->setVisibleDeckCount (deckViewCount);
    for (int k = 0; k < 5; ++k)
        if (fxRacks[k] != nullptr)
            fxRacks[k]->setDeckActive (! (deckViewCount == 2 && (k == 2 || k == 3)));

    if (auto* file = settings(); persist && file != nullptr)
    {
        file->setValue ("deckView", deckViewCount);
        settingsfile::saveIfNeeded (*file);
    }
    resized();
}

void MainComponent::applyGpuAcceleration()
{
    const bool wanted = perfopts::gpuAcceleration.load();
    const bool attached = openGLContext.getTargetComponent() != nullptr;
    // Without a GPU, Mesa rasterises OpenGL on the CPU: a frame then costs several times what
    // the software renderer spends on the same pixels, and the context's renderer thread holds
    // the message thread's lock while it waits for the rasteriser's own threads, which on a
    // busy machine wait for a core: the window stood still for 100 ms and more. The context
    // finds out what it is when it is made; the window then goes back to the software renderer.
    const bool cpuRasteriser = glFrames.softwareRasteriser.load() && ! openGLOnSoftwareRasteriser.load();
    if (wanted && ! cpuRasteriser && ! attached)
    {
        // Frames are drawn when a view asks for one. Drawing continuously redraws an unchanged
        // window as fast as the renderer goes: whole cores on a software renderer.
        openGLContext.setContinuousRepainting (false);
        openGLContext.setRenderer (&glFrames);
        // Room for the panels' pictures of a 4K window besides covers and artwork, so that
        // none of them is dropped and uploaded again every frame.
        openGLContext.setImageCacheSize (64 * 1024 * 1024);
        openGLContext.attachTo (*this);
        juce::Logger::writeToLog ("Renderer: OpenGL (vsync) aktiviert");
        applyPanelLayers();
    }
    else if (attached && (! wanted || cpuRasteriser))
    {
        openGLContext.detach();
        juce::Logger::writeToLog (wanted ? "Renderer: nativ (OpenGL nur als Software-Rasterizer)" : "Renderer: nativ (kein OpenGL)");
        applyPanelLayers();
        repaint();
    }
}

// The framework's OpenGL renderer turns every path, glyph and gradient into runs of quads that
// the GPU fills; a software rasteriser (Mesa's llvmpipe) fills them at a multiple of what the
// software renderer spends on the same pixels. Drawn in software into one picture per panel,
// a frame costs what it costs without OpenGL, plus one upload of each panel drawn again and
// one textured quad over what changed, which a GPU does in no time. Only the panels of the
// main component: windows of their own and the visuals' GL views are not part of it.
void MainComponent::applyPanelLayers()
{
    const bool layered = openGLContext.getTargetComponent() == this;
    std::vector<juce::Component*> panels { statusBar.get(), waveformStrip.get(), mixerPanel.get(), librarySplitter.get(), footerBar.get() };
    for (auto& panel : deckPanels)
        panels.push_back (panel.get());
    for (auto& rack : fxRacks)
        panels.push_back (rack.get());
    for (auto* panel : panels)
        if (panel != nullptr)
            FrameTimer::setBufferedOnBeat (*panel, layered);
    // The see-through library overlay is drawn from a picture with or without OpenGL.
    if (libraryTabs != nullptr)
        FrameTimer::setBufferedOnBeat (*libraryTabs, layered || (libraryPanel != nullptr && libraryPanel->seeThrough));
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    if (juce::OpenGLContext::getCurrentContext() == &openGLContext)
        glFrames.limitFrameCopy (g, getLocalBounds(), (float) openGLContext.getRenderingScale());
}

void MainComponent::GlFrameCounter::openGLContextClosing()
{
    // Drawn by the software renderer in place of a CPU rasteriser, the views keep its pace.
    const int rate = softwareRasteriser.load() && ! openGLOnSoftwareRasteriser.load() ? 30 : FrameTimer::ticksPerSecond;
    juce::MessageManager::callAsync ([rate] { FrameTimer::setBeatRate (rate); });
}

void MainComponent::GlFrameCounter::renderOpenGL()
{
    frames.fetch_add (1, std::memory_order_relaxed);
    // A frame in which nothing is painted again (a repaint of an area already drawn, or one
    // the context asked for itself) copies nothing where the back buffer keeps the last frame,
    // and the whole picture elsewhere. When something is painted, the context clears its
    // scissor before the painting and limitFrameCopy sets it after.
    using namespace juce::gl;
    if (keepsBackBuffer.load())
    {
        glEnable (GL_SCISSOR_TEST);
        glScissor (0, 0, 0, 0);
    }
    else
    {
        glDisable (GL_SCISSOR_TEST);
    }
}

// Each frame the context copies its picture of the whole window into the window's back buffer
// and presents that: on a software rasteriser the copy of a 1440 x 900 window costs about
// 13 ms of CPU, whatever little changed. The picture is copied pixel for pixel, so nearest
// sampling gives the same pixels as the framework's linear filter at a fraction of the cost;
// and where the back buffer keeps the last frame, only the areas drawn again are copied:
// copied here, without blending, when the frame painted into the picture is all there is
// to show; else the framework's copy is cut to the box around them. Both are GL state this
// frame's copy inherits: nothing the framework draws after the component's painting sets a
// scissor or the picture's filter.
void MainComponent::GlFrameCounter::limitFrameCopy (juce::Graphics& g, juce::Rectangle<int> whole, float scale)
{
    const auto drawn = g.getClipBounds();
    using namespace juce::gl;
    const auto texture = openglframe::boundFrameTexture();
    if (texture != 0 && juce::approximatelyEqual (scale, 1.0f))
    {
        GLint bound = 0;
        glGetIntegerv (GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture (GL_TEXTURE_2D, (GLuint) bound);
    }

    if (! keepsBackBuffer.load() || drawn.contains (whole))
        return;
    if (juce::approximatelyEqual (scale, 1.0f) && texture != 0)
    {
        // Tiles of 16 pixels cover the frame's areas with a few more pixels than they have.
        const auto areas = openglframe::clipCover (g, 16);
        if (openglframe::flushDrawing (g, drawn))
        {
            openglframe::copyToWindow (areas, whole.getHeight());
            glEnable (GL_SCISSOR_TEST);
            glScissor (0, 0, 0, 0);
            return;
        }
    }
    const auto area = (drawn.toFloat() * scale).getSmallestIntegerContainer().expanded (1);
    const int height = juce::roundToInt ((float) whole.getHeight() * scale);
    glEnable (GL_SCISSOR_TEST);
    glScissor (area.getX(), height - area.getBottom(), area.getWidth(), area.getHeight());
}

void MainComponent::GlFrameCounter::newOpenGLContextCreated()
{
    const auto text = [] (GLenum name) {
        const auto* chars = reinterpret_cast<const char*> (juce::gl::glGetString (name));
        return chars != nullptr ? juce::String (chars) : juce::String ("?");
    };
    const auto renderer = text (juce::gl::GL_RENDERER);
    // Mesa's software rasterisers present a frame by copying their back buffer, which they
    // keep, into the window; a GPU driver may swap buffers and hand back an older one.
    const bool software = renderer.startsWith ("llvmpipe") || renderer.startsWith ("softpipe") || renderer.startsWith ("Software Rasterizer");
    keepsBackBuffer = software;
    softwareRasteriser = software;
    static std::atomic<bool> logged { false };
    if (! logged.exchange (true))
        juce::Logger::writeToLog ("OpenGL-Kontext: " + renderer + ", OpenGL " + text (juce::gl::GL_VERSION));
    // On a software rasteriser every frame costs the CPU: the views move at the 30 frames a
    // second they move at without OpenGL, not at the 60 a GPU draws for free; and the window
    // goes back to the software renderer (see applyGpuAcceleration).
    if (software)
        juce::MessageManager::callAsync ([window = owner] {
            FrameTimer::setBeatRate (30);
            if (auto* main = window.getComponent())
                main->applyGpuAcceleration();
        });
}

void MainComponent::applyTransportOptions()
{
    if (audioEngine == nullptr)
        return;
    const int startMode = juce::jlimit (0, 1, transportopts::startMode.load());
    const int stopMode = juce::jlimit (0, 2, transportopts::stopMode.load());
    const double startSeconds = juce::jlimit (0.05, 5.0, transportopts::startTimeSec.load());
    const double stopSeconds = juce::jlimit (0.05, 8.0, transportopts::stopTimeSec.load());
    for (int d = 0; d < 4; ++d)
    {
        auto& deck = audioEngine->getDeck (d);
        deck.startMode.exchange (startMode);
        deck.stopMode.exchange (stopMode);
        deck.startRampSeconds.exchange (startSeconds);
        deck.stopRampSeconds.exchange (stopSeconds);
    }
}

void MainComponent::syncAutoMixStemView()
{
    if (autoMix == nullptr)
        return;
    const bool active = autoMix->enabled && autoMix->transitionUsesStems;
    if (active == stemViewMonitoring)
        return;
    stemViewMonitoring = active;

    for (int d = 0; d < 2; ++d)
    {
        auto* panel = deckPanels[d].get();
        if (panel == nullptr)
            continue;
        if (active)
        {
            savedDeckModes[d] = panel->deckMode;
            panel->setStemMonitorMode (true);
            panel->setDeckMode (2, false);
        }
        else
        {
            panel->setDeckMode (savedDeckModes[d], false);
            panel->setStemMonitorMode (false);
        }
    }
}
