#include "audio/AudioEngine.h"
#include "look/Localization.h"
#include "look/ShapedTypeface.h"
#include "setcreator/SetCreatorPanel.h"
#include "tests/app/MainRig.h"
#include "tests/support/GlyphNotingRenderer.h"
#include "tests/support/Screenshot.h"
#include "ui/settings/SettingsPanel.h"
#include "vfx/live/VfxStudioWindow.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>

namespace i18n
{
void PrintTo (Lang lang, std::ostream* out) { *out << Localization::toCode (lang); }
} // namespace i18n

using i18n::Lang;
using i18n::Localization;

namespace
{
// The texts each view cut, with an ellipsis or by leaving letters out ("main 1920x1080" → texts).
using Cuts = std::map<juce::String, std::set<juce::String>>;

struct ElisionScope
{
    ElisionScope()
    {
        ShapedTypeface::takeElidedTexts();
        ShapedTypeface::noteElidedTexts (true);
    }
    ~ElisionScope() { ShapedTypeface::noteElidedTexts (false); }
};

std::set<juce::String> cutsOf (juce::Component& view, const juce::String& screenshot)
{
    const ElisionScope scope;
    const auto image = paintToImageThrough<GlyphNotingRenderer> (view);
    if (screenshot.isNotEmpty())
        writeScreenshot (image, screenshot);
    std::set<juce::String> cut;
    for (const auto& text : ShapedTypeface::takeElidedTexts())
        cut.insert (text);
    return cut;
}

// Paints the main window at the default size and at 1920×1080, every settings page, the set
// creator and the VFX studio in a language, and collects what each cut.
Cuts captureEveryView (Lang lang)
{
    const juce::String code (Localization::toCode (lang));
    Cuts cuts;
    {
        MainRig rig ([code] (juce::PropertiesFile& f) { f.setValue ("language", code); });
        auto& main = rig.main();
        EXPECT_TRUE (rig.waitForLibrary());
        for (const auto size : { juce::Point<int> (1440, 900), juce::Point<int> (1920, 1080) })
        {
            main.setSize (size.x, size.y);
            const auto name = juce::String (size.x) + "x" + juce::String (size.y);
            cuts["main " + name] = cutsOf (main, "language-" + code + "-main-" + name);
        }

        for (int page = 0; page <= SettingsPanel::installPage; ++page)
        {
            SettingsPanel settings (0, &main.getAudioEngine()->deviceManager, nullptr, page, 2);
            settings.setSize (1100, 820);
            cuts["settings page " + juce::String (page)] = cutsOf (settings, page == 0 ? "language-" + code + "-settings" : juce::String());
        }

        SetCreatorPanel setCreator (*main.getLibraryService());
        setCreator.setSize (1400, 890);
        cuts["set creator"] = cutsOf (setCreator, "language-" + code + "-set-creator");

        main.showVfxStudio();
        if (auto* studio = main.getVfxStudioWindow(); studio != nullptr && studio->getContentComponent() != nullptr)
        {
            pumpMessages (200);
            cuts["vfx studio"] = cutsOf (*studio->getContentComponent(), "language-" + code + "-vfx-studio");
            studio->closeButtonPressed();
            pumpMessagesUntil ([&] { return main.getVfxStudioWindow() == nullptr; });
        }
        else
            ADD_FAILURE() << "no VFX studio";
    }
    Localization::get().setLanguage (Lang::de);
    return cuts;
}

class LanguageCapture : public ::testing::TestWithParam<Lang>
{
};
} // namespace

// No view cuts a translated text where its German text fits: a translation longer than the
// room its view gives must be shortened. Screenshots of every language go to build/screens.
TEST_P (LanguageCapture, NoViewCutsAText)
{
    const auto lang = GetParam();
    const auto german = captureEveryView (Lang::de);
    if (lang == Lang::de)
        return;
    const auto translated = captureEveryView (lang);

    // From a translated text back to its German one; texts left as they are count too.
    std::multimap<juce::String, juce::String> sources;
    for (const auto& [source, text] : Localization::get().table (lang))
        sources.emplace (text, source);

    for (const auto& [view, cut] : translated)
        for (const auto& text : cut)
        {
            const auto range = sources.equal_range (text);
            if (range.first == range.second)
                continue; // not a text of the tables: a track's title, a number
            const auto& germanCuts = german.at (view);
            const bool germanCutToo = std::any_of (range.first, range.second, [&] (const auto& entry) { return germanCuts.count (entry.second) > 0; });
            EXPECT_TRUE (germanCutToo) << view << " cuts \"" << text << "\" (German \"" << range.first->second << "\" fits)";
        }
}

INSTANTIATE_TEST_SUITE_P (EveryLanguage, LanguageCapture,
                          ::testing::ValuesIn ([] {
                              std::vector<Lang> langs;
                              for (const auto& row : Localization::all())
                                  langs.push_back (row.id);
                              return langs;
                          }()),
                          [] (const ::testing::TestParamInfo<Lang>& param) {
                              return Localization::toCode (param.param).replace ("-", "_").toStdString();
                          });
