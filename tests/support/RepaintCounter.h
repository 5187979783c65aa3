#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Counts the repaint requests that reach a component, and keeps the areas they ask for: the
    framework hands every repaint of
    a component with a cached image to that image first, its own and those of its children
    (which pass through their parents). Installing replaces any cached image the components
    had and starts the count at zero (installing asks for one repaint of its own). While it
    counts, the components paint nothing: the counter takes its images out again when it
    goes, from the components still alive. Message thread. */
class RepaintCounter
{
public:
    /** Counts the component's repaints and, with withChildren, those of each child on its own
        too (a child's repaint then counts once for it and once for each counted parent). */
    explicit RepaintCounter (juce::Component& component, bool withChildren = false)
    {
        install (component, withChildren);
        reset();
    }

    ~RepaintCounter()
    {
        for (auto& c : counted)
            if (c != nullptr)
                c->setCachedComponentImage (nullptr);
    }

    int get() const noexcept { return seen->count; }
    /** The areas asked for, in the components' own coordinates; a repaint of everything adds
        an area larger than any component. */
    const juce::RectangleList<int>& getAreas() const noexcept { return seen->areas; }
    void reset() noexcept
    {
        seen->count = 0;
        seen->areas.clear();
    }

private:
    struct Seen
    {
        int count = 0;
        juce::RectangleList<int> areas;
    };

    struct Image : juce::CachedComponentImage
    {
        explicit Image (std::shared_ptr<Seen> s) : seen (std::move (s)) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate ({ 0, 0, 1 << 20, 1 << 20 }); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            ++seen->count;
            seen->areas.add (area);
            return true;
        }
        void releaseResources() override {}
        std::shared_ptr<Seen> seen;
    };

    void install (juce::Component& c, bool withChildren)
    {
        c.setCachedComponentImage (new Image (seen));
        counted.add (&c);
        if (withChildren)
            for (auto* child : c.getChildren())
                install (*child, true);
    }

    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    juce::Array<juce::Component::SafePointer<juce::Component>> counted;

    JUCE_DECLARE_NON_COPYABLE (RepaintCounter)
};
