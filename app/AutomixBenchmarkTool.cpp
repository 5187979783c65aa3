#include "app/CommandLineTools.h"

namespace tools
{
// The analysis and compatibility check this tool runs are not part of the program yet.
Result automixBenchmark (const juce::File&)
{
    return {"AUTOMIX-BENCHMARK: Werkzeug nicht gebaut", false};
}
} // namespace tools
