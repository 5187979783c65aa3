#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Counts the repaint requests that reach a component: the framework hands every repaint of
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
        *count = 0;
    }

    ~RepaintCounter()
    {
        for (auto& c : counted)
            if (c != nullptr)
                c->setCachedComponentImage (nullptr);
    }

    int get() const noexcept { return *count; }
    void reset() noexcept { *count = 0; }

private:
    struct Image : juce::CachedComponentImage
    {
        explicit Image (std::shared_ptr<int> c) : counter (std::move (c)) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return ++*counter, true; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++*counter, true; }
        void releaseResources() override {}
        std::shared_ptr<int> counter;
    };

    void install (juce::Component& c, bool withChildren)
    {
        c.setCachedComponentImage (new Image (count));
        counted.add (&c);
        if (withChildren)
            for (auto* child : c.getChildren())
                install (*child, true);
    }

    std::shared_ptr<int> count = std::make_shared<int> (0);
    juce::Array<juce::Component::SafePointer<juce::Component>> counted;

    JUCE_DECLARE_NON_COPYABLE (RepaintCounter)
};
