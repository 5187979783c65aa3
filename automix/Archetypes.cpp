/*
 * Rates how well each transition type suits a pair of cues, and supplies the type's name and stem
 * need. Both public functions first map the type into the known range; the score then cleans the
 * context's numbers and multiplies weights for tempo stretch, cue quality, harmony, energy and
 * section kinds. Nothing is kept between calls, so the result depends on the arguments alone.
 */
#include "automix/Archetypes.h"

#include "automix/Sections.h"

#include <algorithm>
#include <cmath>

namespace archetypes
{
namespace
{
// Anything outside the enum's range becomes EchoOut, which keeps the name lookup in describe()
// within its table.
transcand::Type normalised (transcand::Type type)
{
    return type >= transcand::StandardPhraseBlend && type <= transcand::LoopExtension ? type : transcand::EchoOut;
}

bool needsStems (transcand::Type type)
{
    return type == transcand::DoubleDrop || type == transcand::VocalHandoff || type == transcand::StemReplacement;
}

double unit (double v)
{
    // NaN is caught first because std::clamp would let it through into the score.
    return std::isnan (v) ? 0.0 : std::clamp (v, 0.0, 1.0);
}

bool isIntro (int kind)
{
    return kind == sections::Intro || kind == sections::IntroBeat;
}

bool isDrop (int kind)
{
    // VocalDrop counts here and in isVocal(), so one section can favour both DropHandoff and
    // VocalHandoff.
    return kind == sections::Drop || kind == sections::VocalDrop;
}

bool isVocal (int kind)
{
    return kind == sections::Vocal || kind == sections::VocalDrop;
}

bool isEnding (int kind)
{
    return kind == sections::Breakdown || kind == sections::Groove || kind == sections::Outro || kind == sections::OutroBeat;
}

double dropFactor (int out, int in)
{
    // The pair is tested before the single kinds; otherwise drop into drop would stop at 0.45.
    if (isDrop (out) && isDrop (in))
        return 1.0;
    if (isDrop (in))
        return 0.45;
    if (isDrop (out) && isIntro (in))
        return 0.7;
    return 0.15;
}

double breakdownFactor (int out, int in, double eo, double ei)
{
    // Rewards a fall in energy: from 0.7 to 0.5 gives x = 0.4 and r = 0.64; a fall of 0.8 or more
    // gives the full 1.
    const double x = eo - ei + 0.2;
    const double r = x < 0.0 ? 0.4 : x > 1.0 ? 1.0 : 0.4 + 0.6 * x;
    if (isIntro (in))
        return r * (isEnding (out) ? 1.0 : 0.7);
    return r * (isEnding (out) ? 0.6 : 0.4);
}

double vocalFactor (int out, int in)
{
    if (isVocal (out) && isVocal (in))
        return 0.85;
    if (isVocal (in))
        return 0.55;
    if (isVocal (out))
        return 0.45;
    return 0.3;
}
} // namespace

Info describe (transcand::Type type)
{
    // Indexed by the enum value, so the order must follow transcand::Type.
    static const char* const names[] = {"Standard Phrase Blend", "Bass Swap",          "Drop Handoff",
                                        "Double Drop",           "Breakdown to Intro", "Vocal Handoff",
                                        "Stem Replacement",      "Loop Extension",     "Echo Out"};
    type = normalised (type);
    return {names[type], needsStems (type)};
}

double suitability (transcand::Type type, const Context& ctx)
{
    type = normalised (type);
    if (needsStems (type) && !ctx.stemsAvailable)
        return 0.0;

    const double eo = unit (ctx.energyOut), ei = unit (ctx.energyIn), h = unit (ctx.harmony), c = unit (ctx.cueScore);
    // Falls linearly to 0 at 4 percent either way: 2 percent gives 0.5, the unknown value 100
    // gives 0.
    const double st = std::isnan (ctx.stretchPercent) ? 0.0 : std::max (0.0, 1.0 - std::abs (ctx.stretchPercent) / 4.0);
    const int ko = ctx.kindOut, ki = ctx.kindIn;

    switch (type)
    {
        case transcand::StandardPhraseBlend:
            return (0.6 + 0.4 * st) * (0.6 + 0.4 * c) * (0.45 + 0.3 * h + 0.2 * (1.0 - std::abs (eo - ei)));
        case transcand::BassSwap:
            // The energy share follows the quieter side and stops growing at about 0.71.
            return (0.4 + 0.6 * st) * (0.4 + 0.6 * c) * (0.3 + 0.35 * h + std::min (0.3, 0.42 * std::min (eo, ei)));
        case transcand::DropHandoff:
            return (0.6 + 0.4 * st) * (0.6 + 0.4 * c) * (0.7 + 0.15 * (eo + ei)) * dropFactor (ko, ki) * (0.85 + 0.15 * h);
        case transcand::DoubleDrop:
            if (!isDrop (ko) || !isDrop (ki))
                return 0.0;
            // Cue score and harmony must both exceed 0.6: c = 0.8, h = 0.9 and st = 1 give 0.95 x
            // 0.5 x 0.75, about 0.36.
            return 0.95 * std::max (0.0, (c - 0.6) / 0.4) * std::max (0.0, (h - 0.6) / 0.4) * st;
        case transcand::BreakdownToIntro:
            return (0.7 + 0.3 * h) * breakdownFactor (ko, ki, eo, ei) * (0.6 + 0.4 * c);
        case transcand::VocalHandoff:
            return (0.6 + 0.4 * st) * (0.5 + 0.5 * c) * (0.5 + 0.5 * h) * vocalFactor (ko, ki);
        case transcand::StemReplacement:
            return (0.5 + 0.5 * st) * (0.5 + 0.5 * c) * (0.35 + 0.35 * h + std::min (0.25, 0.325 * std::min (eo, ei)));
        case transcand::LoopExtension:
            return (0.5 + 0.5 * st) * (0.5 + 0.5 * c) * (0.7 + 0.3 * h) * (isEnding (ko) ? 0.45 : 0.3);
        case transcand::EchoOut:
        default:
            // Stays above zero even with every input at 0 (about 0.08), so this type remains
            // usable in any context.
            return (0.8 + 0.2 * h) * (isEnding (ko) ? 0.3 : 0.2) * (0.7 + 0.3 * c) * (0.7 + 0.3 * st);
    }
}
} // namespace archetypes
