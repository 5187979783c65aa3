#include "vfx/engine/OutputDisplays.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef KeyPress

namespace vfx
{
namespace
{
/** The X server's screen layout in a few quick requests: the outputs with their connection
    state, each active screen area and the primary output, as one text. Empty without an X
    display. The connection is the reader's own and stays open; message thread only. */
juce::String screenLayout()
{
    static ::Display* const display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto root = DefaultRootWindow (display);
    juce::String layout;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension (display, &eventBase, &errorBase))
    {
        // The current configuration as the server holds it; unlike the full query, it does not
        // probe the outputs' hardware.
        if (auto* resources = XRRGetScreenResourcesCurrent (display, root))
        {
            layout << (juce::int64) resources->configTimestamp << ";";
            for (int i = 0; i < resources->noutput; ++i)
                if (auto* output = XRRGetOutputInfo (display, resources, resources->outputs[i]))
                {
                    layout << (juce::int64) resources->outputs[i] << ":" << (int) output->connection << ":" << (juce::int64) output->crtc << ";";
                    XRRFreeOutputInfo (output);
                }
            for (int i = 0; i < resources->ncrtc; ++i)
                if (auto* crtc = XRRGetCrtcInfo (display, resources, resources->crtcs[i]))
                {
                    layout << crtc->x << "," << crtc->y << "," << (int) crtc->width << "x" << (int) crtc->height << ";";
                    XRRFreeCrtcInfo (crtc);
                }
            XRRFreeScreenResources (resources);
        }
        layout << "primary " << (juce::int64) XRRGetOutputPrimary (display, root) << ";";
    }
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, root, &attributes))
        layout << attributes.width << "x" << attributes.height;
    return layout;
}
} // namespace

std::vector<OutputDisplays::Display> OutputDisplays::current()
{
    if (provider)
        return provider();
    std::vector<Display> list;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        list.push_back ({ d.totalArea, d.isMain });
    return list;
}

void OutputDisplays::reprobe()
{
    if (provider)
        return;
    // The framework's own probe starts outside programs (to read the desktop's scale setting)
    // and waits for them on the message thread: it runs only when the screens changed.
    static juce::String lastLayout;
    const auto layout = screenLayout();
    if (layout.isNotEmpty() && layout == lastLayout)
        return;
    lastLayout = layout;
    const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
}
} // namespace vfx
