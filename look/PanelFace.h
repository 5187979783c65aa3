#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The face of the mixer's, the FX racks' and the deck panels in the current render style:
    the raised bevel of style 1, flat fills with the style's corners, or the panel gradient,
    and the one-pixel frame (accent rim in style 4), which a panel framing itself leaves out.

    The face is painted once into an image and taken apart into rectangles of one colour
    each (a gradient is a stack of bands of one colour); a repaint fills those rectangles,
    which costs a fraction of filling the gradient or blending the image again. The face is
    made again when the size, the screen scale, the render style, the corner radius or one
    of its colours changes, so a resize or a new theme shows at the next repaint. Message
    thread. */
class PanelFace
{
public:
    /** Paints the face over the whole of bounds, with or without its frame. */
    void paint (juce::Graphics& g, juce::Rectangle<int> bounds, bool withFrame = true);

    /** How often the face was made, for tests and benchmarks. */
    int getRebuilds() const noexcept { return rebuilds; }

    /** Paints the face straight into g, as it was made before it was kept. */
    static void paintFace (juce::Graphics& g, juce::Rectangle<float> bounds, bool withFrame = true);

    /** The nearest shade of a colour that reads on the whole face as the current style paints
        it: on both ends of a gradient face, on the flat colour otherwise. */
    static juce::Colour readableOn (juce::Colour colour);

private:
    struct Key
    {
        int width = 0, height = 0, style = -1;
        bool withFrame = true;
        float scale = 0.0f, radius = 0.0f;
        juce::uint32 colours[5] {};
        bool operator== (const Key&) const;
    };
    static Key currentKey (juce::Rectangle<int> bounds, float scale, bool withFrame);

    /** A rectangle of the face whose pixels are all of one colour. */
    struct Patch
    {
        juce::Rectangle<int> area;
        juce::Colour colour;
    };
    void rebuild (const Key& wanted, juce::Rectangle<int> bounds, float scale);
    /** Makes the patches from the image. */
    void takeApart();

    juce::Image image;          // the face at a screen scale other than 1
    std::vector<Patch> patches; // the face at scale 1 as rectangles of one colour
    Key key;
    int rebuilds = 0;
};
