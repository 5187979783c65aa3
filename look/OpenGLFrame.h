#pragma once

#include <juce_opengl/juce_opengl.h>

#include <optional>

/** Writing finished pixels straight into the picture an OpenGL context keeps of the component
    it is attached to, and presenting only what changed of it.

    The framework's OpenGL renderer draws a picture of a component as quads of a shader, one
    quad per line of the clip region when the clip is not a rectangle; and every frame copies
    its picture of the whole component into the window through a blending shader. On a GPU
    both cost nothing; on a software rasteriser they cost more than painting the pixels in
    software did. A view that already holds its pixels in a picture of its own can instead
    copy the lines that changed into the context's picture, and the window can be given the
    areas that changed, not the box around them.

    All functions run on the context's renderer thread while it paints (inside paint calls). */
namespace openglframe
{
/** Where a component lands in the picture the current OpenGL context paints. */
struct Target
{
    GLuint texture = 0;      // the picture's texture
    int height = 0;          // the picture's height in pixels (its rows run bottom up)
    juce::Point<int> origin; // the component's top left in the picture
};

/** The texture the bound frame buffer draws into: 0 for the window's own buffer. */
GLuint boundFrameTexture();

/** The picture g paints into, when g is the current OpenGL context's painting of `component`
    at scale 1 straight into the context's picture of its target: not through a layer of
    its own, a transform or a see-through parent. Nothing otherwise. */
std::optional<Target> targetFor (juce::Graphics& g, const juce::Component& component);

/** Makes everything drawn so far through g reach OpenGL, so that what is written into the
    picture next lands above it. False, doing nothing, when no pixel of `within` is inside
    g's clip. */
bool flushDrawing (juce::Graphics& g, juce::Rectangle<int> within);

/** Copies an area of `picture` (the component's pixels at its own top left) into the
    target's picture. False, writing nothing, when a pixel of the area is see-through: that
    needs blending over what lies behind it. */
bool write (const Target& target, const juce::Image& picture, juce::Rectangle<int> area);

/** Tiles of at most `tile` pixels that together cover g's clip region and little more. */
juce::RectangleList<int> clipCover (juce::Graphics& g, int tile);

/** Copies these areas of the picture bound as the current frame buffer into the window's
    back buffer (frame buffer 0), whose height in pixels is `height`. */
void copyToWindow (const juce::RectangleList<int>& areas, int height);
} // namespace openglframe
