#include "look/OpenGLFrame.h"

#include <vector>

using namespace juce::gl;

namespace openglframe
{
namespace
{
/** A pixel of r inside the clip, found by halving r. Exact for the rectangle lists a window's
    frame is clipped to; a clip made from a path answers by its bounds. */
std::optional<juce::Point<int>> pixelInClip (juce::LowLevelGraphicsContext& context, juce::Rectangle<int> r)
{
    if (r.isEmpty() || ! context.clipRegionIntersects (r))
        return {};
    if (r.getWidth() == 1 && r.getHeight() == 1)
        return r.getPosition();
    const auto halves = r.getWidth() >= r.getHeight() ? std::pair { r.withWidth (r.getWidth() / 2), r.withTrimmedLeft (r.getWidth() / 2) }
                                                      : std::pair { r.withHeight (r.getHeight() / 2), r.withTrimmedTop (r.getHeight() / 2) };
    if (auto p = pixelInClip (context, halves.first))
        return p;
    return pixelInClip (context, halves.second);
}

/** Adds, left to right, the tiles of one band of rows that meet the clip. */
void coverBand (juce::LowLevelGraphicsContext& context, juce::Rectangle<int> r, int tile, std::vector<juce::Rectangle<int>>& runs)
{
    if (r.isEmpty() || ! context.clipRegionIntersects (r))
        return;
    if (r.getWidth() <= tile)
    {
        if (! runs.empty() && runs.back().getRight() == r.getX())
            runs.back().setRight (r.getRight());
        else
            runs.push_back (r);
        return;
    }
    // Halves on whole tiles, so that the tiles of neighbouring bands line up.
    const int left = std::max (tile, (r.getWidth() / 2) / tile * tile);
    coverBand (context, r.withWidth (left), tile, runs);
    coverBand (context, r.withTrimmedLeft (left), tile, runs);
}

GLint boundTexture()
{
    GLint bound = 0;
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &bound);
    return bound;
}
} // namespace

GLuint boundFrameTexture()
{
    GLint frameBuffer = 0, type = 0, texture = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &frameBuffer);
    if (frameBuffer == 0)
        return 0;
    glGetFramebufferAttachmentParameteriv (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    glGetFramebufferAttachmentParameteriv (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
    return type == GL_TEXTURE ? (GLuint) texture : 0;
}

std::optional<Target> targetFor (juce::Graphics& g, const juce::Component& component)
{
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr || ! juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
        return {};
    auto* root = context->getTargetComponent();
    if (root == nullptr || ! root->isParentOf (&component) || root->isTransformed())
        return {};
    // A see-through parent paints its children into a layer of its own.
    for (auto* c = &component; c != root; c = c->getParentComponent())
        if (c->isTransformed() || c->getAlpha() < 1.0f)
            return {};

    const auto texture = boundFrameTexture();
    if (texture == 0)
        return {};

    // The context's picture has the size of its component; a layer has the size of its area.
    const auto bound = boundTexture();
    GLint width = 0, height = 0;
    glBindTexture (GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv (GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv (GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture (GL_TEXTURE_2D, (GLuint) bound);
    if (width != root->getWidth() || height != root->getHeight())
        return {};
    return Target { texture, height, root->getLocalPoint (&component, juce::Point<int>()) };
}

bool flushDrawing (juce::Graphics& g, juce::Rectangle<int> within)
{
    const auto pixel = pixelInClip (g.getInternalContext(), within.getIntersection (g.getClipBounds()));
    if (! pixel)
        return false;
    // The renderer sends what it has queued before it draws a picture: one see-through pixel.
    static const juce::Image clear (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.drawImageAt (clear, pixel->x, pixel->y);
    return true;
}

bool write (const Target& target, const juce::Image& picture, juce::Rectangle<int> area)
{
    area = area.getIntersection (picture.getBounds());
    if (area.isEmpty())
        return true;
    const juce::Image::BitmapData pixels (picture, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const int w = area.getWidth(), h = area.getHeight();

    // The picture's rows run bottom up; the component's pixels are blue, green, red (alpha).
    static thread_local std::vector<juce::uint8> rows;
    rows.resize ((size_t) (w * h * 4));
    const bool withAlpha = picture.getFormat() == juce::Image::ARGB;
    if (! withAlpha && picture.getFormat() != juce::Image::RGB)
        return false;
    for (int y = 0; y < h; ++y)
    {
        const auto* from = pixels.getLinePointer (y);
        auto* to = rows.data() + (size_t) ((h - 1 - y) * w * 4);
        for (int x = 0; x < w; ++x, from += pixels.pixelStride, to += 4)
        {
            const juce::uint8 alpha = withAlpha ? from[3] : 255;
            if (alpha != 255)
                return false;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    }

    const auto bound = boundTexture();
    GLint alignment = 4, rowLength = 0;
    glGetIntegerv (GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv (GL_UNPACK_ROW_LENGTH, &rowLength);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture (GL_TEXTURE_2D, target.texture);
    const auto at = target.origin + area.getPosition();
    glTexSubImage2D (GL_TEXTURE_2D, 0, at.x, target.height - at.y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindTexture (GL_TEXTURE_2D, (GLuint) bound);
    glPixelStorei (GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, rowLength);
    return true;
}

juce::RectangleList<int> clipCover (juce::Graphics& g, int tile)
{
    tile = std::max (1, tile);
    const auto bounds = g.getClipBounds();
    // Runs of tiles per band of rows; a run that continues one of the band above exactly
    // lengthens it. (The list's own consolidation is quadratic in its rectangles.)
    std::vector<juce::Rectangle<int>> done, above, runs;
    for (int y = bounds.getY(); y < bounds.getBottom(); y += tile)
    {
        runs.clear();
        coverBand (g.getInternalContext(), { bounds.getX(), y, bounds.getWidth(), std::min (tile, bounds.getBottom() - y) }, tile, runs);
        for (auto& run : runs)
            for (auto& last : above)
                if (last.getX() == run.getX() && last.getWidth() == run.getWidth() && last.getBottom() == run.getY())
                {
                    run.setTop (last.getY());
                    last = {};
                    break;
                }
        for (auto& last : above)
            if (! last.isEmpty())
                done.push_back (last);
        std::swap (above, runs);
    }
    done.insert (done.end(), above.begin(), above.end());
    juce::RectangleList<int> cover;
    cover.ensureStorageAllocated ((int) done.size());
    for (auto& r : done)
        cover.addWithoutMerging (r);
    return cover;
}

void copyToWindow (const juce::RectangleList<int>& areas, int height)
{
    GLint frameBuffer = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &frameBuffer);
    const bool scissor = glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE;
    glDisable (GL_SCISSOR_TEST);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) frameBuffer);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, 0);
    for (const auto& r : areas)
    {
        const int y = height - r.getBottom();
        glBlitFramebuffer (r.getX(), y, r.getRight(), y + r.getHeight(), r.getX(), y, r.getRight(), y + r.getHeight(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) frameBuffer);
    if (scissor)
        glEnable (GL_SCISSOR_TEST);
}
} // namespace openglframe
