#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <vector>

namespace vfx
{
/** Attaches a view's own context that renders continuously with OpenGL 3.2, the view
    itself being the renderer; the framework paints none of its components. */
inline void attachViewContext (juce::OpenGLContext& context, juce::Component& view, juce::OpenGLRenderer& renderer)
{
    context.setRenderer (&renderer);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (true);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.attachTo (view);
}

/** A side of a view's frame in pixels: the component's side at the rendering scale, at
    least 1 (a view being resized to nothing may still draw a frame). */
inline int viewPixelSide (int componentSide, double scale)
{
    return std::max (1, juce::roundToInt (componentSide * scale));
}

/** Swaps the list's selected item with the one delta rows away (limited to the list) and
    selects it there; false, changing nothing, without a selected item or at the ends. */
template <typename Item>
bool moveSelectedRow (std::vector<Item>& items, juce::ListBox& list, int delta)
{
    const int row = list.getSelectedRow(), count = (int) items.size();
    if (row < 0 || row >= count)
        return false;
    const int target = juce::jlimit (0, count - 1, row + delta);
    if (target == row)
        return false;
    std::swap (items[(size_t) row], items[(size_t) target]);
    list.updateContent();
    list.selectRow (target);
    return true;
}
} // namespace vfx
