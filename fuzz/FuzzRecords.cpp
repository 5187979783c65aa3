// The visual record files (scenes, shows, outputs) read through the JSON gate into records.

#include "fuzz/FuzzFiles.h"

#include "core/BoundedJson.h"
#include "vfx/engine/OutputConfig.h"
#include "vfx/engine/VfxPlaylist.h"
#include "vfx/engine/VisualScene.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto value = boundedjson::parse (data, size, 1 << 20);
    juce::ignoreUnused (vfx::VisualScene::fromVar (value).layers.size(), vfx::VfxPlaylist::fromVar (value).toVar(),
                        vfx::OutputConfig::fromVar (value).toVar());
    return 0;
}
