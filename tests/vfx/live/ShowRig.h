#pragma once

#include "tests/support/LogCapture.h"
#include "tests/vfx/engine/RepoRig.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/live/ShowsList.h"
#include "vfx/live/VfxShowSession.h"

namespace vfxtest
{
/** A visuals folder with two shaders, an output manager on two injected displays, a show
    session with its list, a clock the test moves and hooks that record what reached the
    outputs and the preview. */
struct ShowRig
{
    ShowRig()
    {
        vfx::OutputDisplays::provider = [] {
            return std::vector<vfx::OutputDisplays::Display> { { { 0, 0, 1920, 1080 }, true }, { { 1920, 0, 1280, 720 }, false } };
        };
        repoRig.writePackage ("UserScripts", "plasma", "plasma", "Plasma", {}, "visual.fs", plasmaSource);
        repoRig.writePackage ("UserScripts", "tunnel", "tunnel", "Tunnel");
        repository = repoRig.open();
        outputs = std::make_unique<vfx::VfxOutputManager> (repoRig.root.getChildFile ("outputs.json"));
        session = std::make_unique<vfx::VfxShowSession> (*repository, *outputs, showsFolder());
        session->clock = [this] { return nowMs; };
        session->makeDisplayLive = [] (int display) { return "out" + juce::String (display); };
        session->buildNodeScene = [this] (const juce::String& scriptId, const juce::var&, const juce::String& outputId, const juce::String&) {
            onAir.add (outputId + ":" + scriptId);
            return vfx::VisualScene {};
        };
        session->showInPreview = [this] (const juce::String& source, const juce::var& params) {
            previewSource = source;
            previewParams = params;
        };
        session->showMessage = [this] (const juce::String& text) { message = text; };
        session->selectedScriptId = [this] { return selectedScript; };
        session->selectedMonitor = [] { return 1; };
        session->liveValues = [this] { return liveValues; };
        session->liveSource = [] { return juce::String ("live code"); };
        list = std::make_unique<vfx::ShowsList> (*session);
        list->setSize (240, 300);
    }

    ~ShowRig()
    {
        list.reset();
        session.reset();
        outputs.reset();
        vfx::OutputDisplays::provider = nullptr;
    }

    juce::File showsFolder() const { return repoRig.root.getChildFile ("shows"); }
    juce::Array<juce::File> showFiles() const { return showsFolder().findChildFiles (juce::File::findFiles, false, "*"); }

    juce::StringArray rowTexts() const
    {
        juce::StringArray texts;
        for (int i = 0; i < list->getNumRows(); ++i)
            texts.add (list->getRow (i)->nameLabel.getText() + " " + list->getRow (i)->playButton.getButtonText());
        return texts;
    }

    /** Clicks the button and returns once what its handler posted has run too. */
    static void press (juce::Button& button)
    {
        button.triggerClick();
        settle();
    }

    /** Returns once the messages posted so far, and those they post, have run. */
    static void settle()
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { juce::MessageManager::callAsync ([done] { *done = true; }); });
        EXPECT_TRUE (pumpMessagesUntil ([done] { return *done; }, 30000));
    }

    /** One 8 Hz tick later. */
    void tick (std::uint64_t beats = 0, std::uint64_t bars = 0)
    {
        nowMs += 125.0;
        session->tick (beats, bars);
    }

    /** Adds a node for the script (seconds, no quantize) through the session. */
    void addNode (const juce::String& scriptId, double seconds = 2.0)
    {
        session->addShowNode (scriptId);
        session->editShow.items.back().duration = seconds;
    }

    juce::String storedSource (const juce::String& scriptId) const { return repository->find (scriptId)->source; }

    static constexpr const char* plasmaSource = "/*{\"INPUTS\":[{\"NAME\":\"speed\",\"TYPE\":\"float\",\"DEFAULT\":0.5}]}*/\n"
                                                "void main() { gl_FragColor = vec4(0.25 * speed); }";

    RepoRig repoRig;
    std::unique_ptr<vfx::ScriptRepository> repository;
    std::unique_ptr<vfx::VfxOutputManager> outputs;
    std::unique_ptr<vfx::VfxShowSession> session;
    std::unique_ptr<vfx::ShowsList> list;

    double nowMs = 1000.0;
    juce::StringArray onAir;
    juce::String previewSource, message, selectedScript;
    juce::var previewParams, liveValues;
};
} // namespace vfxtest
