#include "audio/PluginSlot.h"

void PluginSlot::collectRetired() {}

void PluginSlot::prepare (double, int) {}

void PluginSlot::process (float*, float*, int) noexcept {}
