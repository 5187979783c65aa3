#include "updates/UpdateService.h"

namespace kavro::updates
{
UpdateInfo UpdateService::checkForUpdate (const juce::String&)
{
    UpdateInfo info;
    info.error = "Update-Server nicht erreichbar";
    return info;
}
} // namespace kavro::updates
