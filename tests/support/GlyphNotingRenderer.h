#pragma once

#include "look/ShapedTypeface.h"

#include <juce_graphics/juce_graphics.h>

/** The software renderer, telling the text layer of every glyph it draws, so that the layer's
    notes of cut texts also see a text drawn with fewer glyphs than it has letters. */
struct GlyphNotingRenderer final : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        ShapedTypeface::noteDrawnGlyph ();
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }
};
