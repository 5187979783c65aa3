#include "look/FrameTimer.h"
#include "look/OpenGLFrame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

/** The shared beat: one framework timer that calls every running FrameTimer that is due. It
    exists while any FrameTimer runs. */
class FrameBeat final : private juce::Timer
{
public:
    static void add (FrameTimer& t)
    {
        auto& beat = instance();
        if (beat == nullptr)
            beat.reset (new FrameBeat());
        auto& list = beat->timers;
        if (std::find (list.begin(), list.end(), &t) == list.end())
            list.push_back (&t);
        ++beat->running;
    }

    static void remove (FrameTimer& t)
    {
        auto& beat = instance();
        if (beat == nullptr)
            return;
        auto& list = beat->timers;
        if (auto it = std::find (list.begin(), list.end(), &t); it != list.end())
        {
            // Left as a hole while a tick walks the list, so the walk keeps its place.
            *it = nullptr;
            --beat->running;
        }
        if (beat->running == 0 && ! beat->ticking)
            beat.reset();
    }

    ~FrameBeat() override { stopTimer(); }

    static int& rate()
    {
        static int hz = FrameTimer::ticksPerSecond;
        return hz;
    }

    void restart() { startTimerHz (rate()); }

    static bool isTicking() { return get() != nullptr && get()->ticking; }

    /** Notes an area of the parent to be repainted when the current tick ends. */
    void holdBack (juce::Component& parent, juce::Rectangle<int> area)
    {
        for (auto& h : held)
            if (h.parent == &parent)
            {
                h.areas.add (area);
                return;
            }
        held.push_back ({ &parent, juce::RectangleList<int> (area) });
    }

    static FrameBeat* get() { return instance().get(); }

    /** The first tick after the current one that is a whole multiple of the period. */
    static std::uint64_t nextAligned (int period)
    {
        const auto now = get() != nullptr ? get()->tick : 0;
        return (now / (std::uint64_t) period + 1) * (std::uint64_t) period;
    }

private:
    FrameBeat() { restart(); }

    static std::unique_ptr<FrameBeat>& instance()
    {
        static std::unique_ptr<FrameBeat> beat;
        return beat;
    }

    void timerCallback() override
    {
        // At a slower beat each callback stands for several ticks of the full rate.
        tick += (std::uint64_t) (FrameTimer::ticksPerSecond / rate());
        ticking = true;
        minimised.clear();
        // Timers started by a call are appended and wait for the next tick.
        for (size_t i = 0, n = timers.size(); i < n; ++i)
        {
            auto* t = timers[i];
            if (t == nullptr || t->periodTicks <= 0 || tick < t->nextTick)
                continue;
            // Due on whole multiples of the period, so that views of related rates meet.
            const auto period = (std::uint64_t) t->periodTicks;
            t->nextTick = (tick / period + 1) * period;
            if (! t->calledWhileHidden && t->owner != nullptr && ! isShowing (*t->owner))
                continue;
            t->timerCallback();
        }
        ticking = false;
        // One repaint per parent, after every view of the tick has changed what it changes.
        auto toRepaint = std::move (held);
        held.clear();
        for (auto& h : toRepaint)
            if (h.parent != nullptr)
            {
                h.areas.consolidate();
                for (auto& r : h.areas)
                    h.parent->repaint (r);
            }
        timers.erase (std::remove (timers.begin(), timers.end(), nullptr), timers.end());
        if (running == 0)
            instance().reset(); // deletes this: nothing may follow
    }

    /** As juce::Component::isShowing, but the window system is asked whether a window is
        minimised once per tick, not once per view: every question is a round trip to the X
        server, which on a busy machine answers late, and the views asked it dozens of times a
        tick, holding the message thread for as long. */
    bool isShowing (juce::Component& view)
    {
        auto* top = &view;
        for (auto* c = &view; c != nullptr; c = c->getParentComponent())
        {
            if (! c->isVisible())
                return false;
            top = c;
        }
        auto* peer = top->getPeer();
        if (peer == nullptr)
            return false;
        for (const auto& [known, isMinimised] : minimised)
            if (known == peer)
                return ! isMinimised;
        minimised.emplace_back (peer, peer->isMinimised());
        return ! minimised.back().second;
    }

    struct Held
    {
        juce::Component::SafePointer<juce::Component> parent;
        juce::RectangleList<int> areas;
    };
    std::vector<std::pair<juce::ComponentPeer*, bool>> minimised; ///< asked during the current tick
    std::vector<Held> held;
    std::vector<FrameTimer*> timers;
    int running = 0;
    bool ticking = false;
    std::uint64_t tick = 0;
};

FrameTimer::~FrameTimer() { stopTimer(); }

void FrameTimer::startTimerHz (int timesPerSecond)
{
    if (timesPerSecond <= 0)
        stopTimer();
    else
        start (std::max (1, (int) std::lround ((double) ticksPerSecond / timesPerSecond)));
}

void FrameTimer::startTimer (int intervalMs)
{
    if (intervalMs <= 0)
        stopTimer();
    else
        start (std::max (1, (int) std::lround (intervalMs * (double) ticksPerSecond / 1000.0)));
}

void FrameTimer::setBeatRate (int ticksPerSecondWanted)
{
    auto& hz = FrameBeat::rate();
    const int wanted = ticksPerSecondWanted == 30 ? 30 : ticksPerSecond;
    if (hz == wanted)
        return;
    hz = wanted;
    if (auto* beat = FrameBeat::get())
        beat->restart();
}

int FrameTimer::getBeatRate() noexcept { return FrameBeat::rate(); }

void FrameTimer::start (int ticks)
{
    if (owner == nullptr)
        owner = dynamic_cast<juce::Component*> (this);
    jassert (owner != nullptr); // the view deriving from FrameTimer must be a component
    if (periodTicks <= 0)
        FrameBeat::add (*this);
    periodTicks = ticks;
    nextTick = FrameBeat::nextAligned (ticks);
}

void FrameTimer::stopTimer() noexcept
{
    if (periodTicks <= 0)
        return;
    periodTicks = 0;
    FrameBeat::remove (*this);
}

int FrameTimer::getTimerInterval() const noexcept { return periodTicks > 0 ? (int) std::lround (periodTicks * 1000.0 / ticksPerSecond) : 0; }

namespace
{
/** A component drawn from a picture of itself: only what was marked stale is painted into the
    picture again, and the marks made during a tick of the beat reach the window when it ends. */
class BufferedOnBeat final : public juce::CachedComponentImage
{
public:
    explicit BufferedOnBeat (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto local = owner.getLocalBounds();
        const auto width = std::max (1, juce::roundToInt ((float) local.getWidth() * scale));
        const auto height = std::max (1, juce::roundToInt ((float) local.getHeight() * scale));
        const auto format = owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB;
        if (picture.isNull() || picture.getWidth() != width || picture.getHeight() != height || picture.getFormat() != format)
        {
            picture = juce::Image (format, width, height, true);
            stale = local;
            unshown = local;
            fresh = true;
        }

        stale.clipTo (local);
        if (! stale.isEmpty())
        {
            juce::Graphics into (picture);
            into.addTransform (juce::AffineTransform::scale (scale));
            into.reduceClipRegion (stale);
            if (! owner.isOpaque())
            {
                // What shows through a see-through component is drawn anew behind it.
                into.setColour (juce::Colours::transparentBlack);
                into.getInternalContext().fillRect (local, true);
                into.setColour (juce::Colours::black);
            }
            owner.paintEntireComponent (into, true);
            stale.clear();
        }

        const juce::Graphics::ScopedSaveState state (g);
        // A new picture (a first frame, a resize) goes up as a texture in one piece.
        if (auto target = openglframe::targetFor (g, owner); target && ! fresh)
            writeUnshown (g, *target);
        unshown.clear();
        fresh = false;
        if (g.getClipBounds().isEmpty())
            return;
        g.setOpacity (owner.getAlpha());
        g.drawImageTransformed (picture,
                                juce::AffineTransform::scale ((float) local.getWidth() / (float) width, (float) local.getHeight() / (float) height),
                                false);
    }

    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        stale.add (area);
        unshown.add (area);
        auto* parent = owner.getParentComponent();
        if (parent == nullptr || ! FrameBeat::isTicking() || ! owner.isVisible())
            return true;
        FrameBeat::get()->holdBack (*parent, parent->getLocalArea (&owner, area.getIntersection (owner.getLocalBounds())));
        return false;
    }

    void releaseResources() override
    {
        picture = {};
        stale.clear();
        unshown.clear();
    }

private:
    /** Painting into an OpenGL context's picture of the window: copies the areas changed since
        the last frame straight into it and leaves the rest of the clip (areas another view
        changed, see-through pixels) to be drawn from the picture as a texture. Drawn as a
        texture, a picture that changed is uploaded whole and drawn as one quad per line of
        the clip: on a software rasteriser several times the cost of copying the lines. */
    void writeUnshown (juce::Graphics& g, const openglframe::Target& target)
    {
        juce::RectangleList<int> areas (unshown);
        areas.clipTo (g.getClipBounds());
        if (areas.isEmpty())
            return;
        areas.consolidate();
        // What was drawn behind the component (its parent's background) must land first.
        if (! openglframe::flushDrawing (g, areas.getBounds()))
            return;
        for (const auto& r : areas)
            if (openglframe::write (target, picture, r))
                g.excludeClipRegion (r);
    }

    juce::Component& owner;
    juce::Image picture;
    juce::RectangleList<int> stale;   // local areas the picture no longer shows right
    juce::RectangleList<int> unshown; // local areas changed since the window last showed them
    bool fresh = false;               // the picture was made for this paint
};
} // namespace

void FrameTimer::setBufferedOnBeat (juce::Component& component, bool shouldBuffer)
{
    const bool buffered = dynamic_cast<BufferedOnBeat*> (component.getCachedComponentImage()) != nullptr;
    if (buffered == shouldBuffer)
        return;
    if (shouldBuffer)
        component.setBufferedToImage (false);
    component.setCachedComponentImage (shouldBuffer ? new BufferedOnBeat (component) : nullptr);
}
