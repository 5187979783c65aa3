/*
 * Checks how a pair of tracks is sent to a stem blend, an EQ blend or a plain crossfade, and how a
 * planned transition is scored. Most decision tests start from readyPair, which qualifies for
 * stems, and change only a few fields to tip decide into another mode. A new condition in decide
 * therefore has to be met in readyPair too, or those tests no longer show what tipped the
 * decision. previewScore stands apart and is fed constant signals.
 */
#include "automix/MixDecision.h"

#include <gtest/gtest.h>

namespace
{
automixdecide::In readyPair ()
{
    automixdecide::In in;
    in.gridA = in.gridB = in.downbeatA = in.downbeatB = true;
    in.tempoInRange = true;
    in.keyCost = 0.0;
    in.stemsAvailable = true;
    in.gridConfidenceA = in.gridConfidenceB = in.downbeatConfidenceA = in.downbeatConfidenceB = 1.0;
    in.consensusChecked = true;
    in.beatsAgree = in.downbeatsAgree = true;
    in.sectionQuality = 0.8;
    in.alignmentQuality = 0.7;
    in.mixHarmony = 0.9;
    return in;
}
} // namespace

TEST (MixDecision, AConfidentPairWithStemsBlendsStems)
{
    const auto d = automixdecide::decide (readyPair ());
    EXPECT_NEAR (d.confidence, 10.05 / 11.0, 1e-12); // 0.914
    EXPECT_EQ (d.mode, automixdecide::Stems);
    EXPECT_EQ (d.reason, "Stem-Drop");
    EXPECT_NEAR (d.stemScore, 0.032 + 0.12 + 0.126 + 0.126 + 0.1 + 0.07 + 0.203, 1e-12);
}

TEST (MixDecision, DoubtsFallBackToEqBlending)
{
    struct Case
    {
        const char* name;
        void (*change) (automixdecide::In&);
    };
    // Each case changes one field of a fresh pair, so no doubt carries over to the next. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    const Case cases[] = {
        {"harmony clash at the mix point", [] (automixdecide::In& in) { in.mixHarmony = 0.2; }},
        {"no stems", [] (automixdecide::In& in) { in.stemsAvailable = false; }},
        {"unsure grids", [] (automixdecide::In& in) { in.gridConfidenceA = 0.3; }},
    };
    for (const auto& c : cases)
    {
        auto in = readyPair ();
        c.change (in);
        const auto d = automixdecide::decide (in);
        EXPECT_EQ (d.mode, automixdecide::Eq) << c.name;
        EXPECT_EQ (d.reason, "EQ-Blend") << c.name;
        // An EQ blend still carries a stem score, whereas the crossfade in the next test reports
        // -1.
        EXPECT_GE (d.stemScore, 0.0) << c.name;
    }

    auto unknownHarmony = readyPair ();
    unknownHarmony.mixHarmony = -1.0; // unknown: the key decides, and does not block
    EXPECT_EQ (automixdecide::decide (unknownHarmony).mode, automixdecide::Stems);
}

TEST (MixDecision, MissingGridsOrTempoGiveASafeCrossfadeWithTheReasonsInOrder)
{
    auto in = readyPair ();
    in.downbeatB = false;
    in.tempoInRange = false;
    const auto d = automixdecide::decide (in);
    EXPECT_EQ (d.mode, automixdecide::SafeCrossfade);
    EXPECT_EQ (d.stemScore, -1.0);
    // Both reasons are listed, parted by a comma. fromUTF8 is needed for the ß, as juce::String's
    // constructor from a char pointer expects plain ASCII.
    EXPECT_EQ (d.reason, juce::String::fromUTF8 ("B: kein Downbeat, BPM außer Reichweite"));

    // Beats that the analysis could not confirm are never blended on the beat.
    auto unconfirmed = readyPair ();
    unconfirmed.beatsAgree = false;
    const auto u = automixdecide::decide (unconfirmed);
    EXPECT_EQ (u.mode, automixdecide::SafeCrossfade);
    EXPECT_EQ (u.reason, juce::String::fromUTF8 ("Grid nicht bestätigt"));
    unconfirmed.consensusChecked = false; // nothing checked: the grids' presence decides
    EXPECT_EQ (automixdecide::decide (unconfirmed).mode, automixdecide::Stems);

    const auto nothing = automixdecide::decide ({});
    // A default In brings out the full list: grids, then downbeats, then tempo, with A before B.
    EXPECT_EQ (nothing.reason, juce::String::fromUTF8 ("A: kein Grid, B: kein Grid, A: kein Downbeat, B: kein Downbeat, "
                                                       "BPM außer Reichweite"));
    EXPECT_GE (nothing.confidence, 0.0);
    EXPECT_LE (nothing.confidence, 1.0);
}

TEST (PreviewScore, ClippingAndDipsLowerTheScore)
{
    // Peaks above 1.0 clip: below, 1.25 takes 0.3 off the score and 1.6 takes 0.6, while 0.5
    // leaves headroom.
    const std::vector<float> silence (400, 0.0f), loud (400, 1.25f), steady (400, 0.5f);

    EXPECT_EQ (automixdecide::previewScore (silence, silence, 0.0, 0.45, 0.5), 1.0);
    // 15 samples are too few to judge: even at a level of 2.0 they score 1.0, as an empty excerpt
    // does.
    EXPECT_EQ (automixdecide::previewScore (std::vector<float> (15, 2.0f), loud, 0.0, 0.45, 0.5), 1.0);
    EXPECT_EQ (automixdecide::previewScore ({}, loud, 0.0, 0.45, 0.5), 1.0);

    // The outgoing fader never moves and the incoming excerpt is silent: a steady peak of 1.25.
    EXPECT_NEAR (automixdecide::previewScore (loud, silence, 0.0, 1.0, 0.5), 0.7, 1e-12);
    // A peak of more than 1.5 costs the most.
    EXPECT_NEAR (automixdecide::previewScore (std::vector<float> (400, 1.6f), silence, 0.0, 1.0, 0.5), 0.4, 1e-12);

    // A clean hand-over of two steady signals keeps its level.
    EXPECT_GT (automixdecide::previewScore (steady, steady, 0.0, 0.45, 0.5), 0.9);
    // The outgoing track fades to nothing before the incoming one starts: a deep dip.
    EXPECT_LT (automixdecide::previewScore (steady, silence, 0.0, 0.0, 0.5), 0.7);
    EXPECT_GE (automixdecide::previewScore (steady, silence, 0.0, 0.0, 0.5), 0.0);
}
