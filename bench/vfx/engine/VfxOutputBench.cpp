// Costs of the output side, on Mesa llvmpipe under Xvfb (xvfb-run -a -s "-screen 0 1920x1080x24"):
// - frameMs of a 1920 x 1080 output view showing "Plasma Beat" (scene pass and blit), over
//   200 frames (goal: 9 ms on 8 cores);
// - the same with a full calibration: 16 x 16 warp grid, 33^3 table, colour chain and edge
//   blend (goal: at most 1.8 times the plain frame), and its CPU side, the render thread's own
//   time preparing the calibrated draw (goal: 0.1 ms);
// - reading ".cube" files of 33^3 (goal: 20 ms) and 65^3 (150 ms) and refusing 200 MB (1 ms);
// - the floor these stand on: a bare context drawing the same visual into one target and
//   blitting it to the window, timed like frameMs (BM_OutputBareFloor/0) and with glFinish
//   before the clock stops (/1), which shows what the driver's threads really spend;
// - under a window manager (openbox on the Xvfb display), what the output manager's
//   once-a-second look at the displays holds the message thread
//   (BM_DisplaysLookedAt) beside the framework's own probe it ran every time before
//   (BM_DisplaysProbedByTheFramework, which starts the desktop's settings program and waits
//   for it); goal: below 1 ms.

#include "bench/support/GuiBenchmarks.h"
#include "tests/support/TempFolder.h"
#include "vfx/engine/CubeLut.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/ScriptTemplates.h"
#include "vfx/engine/VfxOpenGLBackend.h"
#include "vfx/engine/VfxOutputView.h"
#include "vfx/engine/VisualsSurface.h"

#include <benchmark/benchmark.h>

using namespace juce::gl;

namespace
{
juce::File cubeFile (int n)
{
    static TempFolder folder;
    const auto file = folder.file ("t" + juce::String (n) + ".cube");
    if (! file.existsAsFile())
    {
        juce::FileOutputStream out (file);
        out << "TITLE \"bench\"\nLUT_3D_SIZE " << n << "\n";
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r)
                    out << juce::String (r / (n - 1.0), 6) << " " << juce::String (g / (n - 1.0), 6) << " "
                        << juce::String (b / (n - 1.0), 6) << "\n";
    }
    return file;
}

const juce::String& plasmaSource()
{
    for (const auto& shader : vfx::factory::builtInShaders())
        if (shader.name == "Plasma Beat")
            return shader.source;
    jassertfalse;
    return vfx::factory::builtInShaders().front().source;
}

// The least an output can do: one pass of the visual into a target, one blit to the window.
class BareOutput : public juce::Component, private juce::OpenGLRenderer, private juce::Timer
{
public:
    explicit BareOutput (bool finishEachFrame) : finish (finishEachFrame)
    {
        setOpaque (true);
        vfx::surface::attach (context, *this, *this, *this, rateHz);
    }
    ~BareOutput() override
    {
        stopTimer();
        context.detach();
    }

    std::atomic<int> framesDrawn { 0 };
    std::atomic<double> lastFrameMs { 0 };

private:
    void newOpenGLContextCreated() override
    {
        backend = std::make_unique<vfx::VfxOpenGLBackend> (context);
        backend->initialise();
        const auto meta = vfx::isf::parse (plasmaSource());
        backend->compileFragment (vfx::isf::buildFragmentSource (meta));
        backend->staticUniforms = vfx::paramsToUniforms (meta, {});
        vfx::gldraw::createQuad (vao, vbo);
        blit = vfx::gldraw::buildProgram (context, vfx::gldraw::quadVertexSource,
                                          "#version 150\nin vec2 vUv;\nout vec4 fragColor;\nuniform sampler2D tex;\n"
                                          "void main() { fragColor = texture(tex, vUv); }\n",
                                          { "position" });
    }

    void renderOpenGL() override
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto window = vfx::gldraw::boundFramebuffer();
        const int w = getWidth(), h = getHeight();
        if (target == nullptr)
            target = vfx::makeFrameBuffer (context, w, h);
        glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
        glViewport (0, 0, w, h);
        backend->render (snapshot, w, h, (start - created) / 1000.0);
        glBindFramebuffer (GL_FRAMEBUFFER, window);
        glViewport (0, 0, w, h);
        blit->use();
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, target->getTextureID());
        glUniform1i (glGetUniformLocation (blit->getProgramID(), "tex"), 0);
        vfx::gldraw::drawQuad (vao, vbo);
        if (finish)
            glFinish();
        else
            glFlush();
        lastFrameMs = juce::Time::getMillisecondCounterHiRes() - start;
        ++framesDrawn;
    }

    void timerCallback() override { vfx::surface::tick (context, *this, rateHz); }

    void openGLContextClosing() override
    {
        backend->shutdown();
        target.reset();
        blit.reset();
        vfx::gldraw::deleteQuad (vao, vbo);
    }

    const bool finish;
    int rateHz = 60;
    juce::OpenGLContext context;
    std::unique_ptr<vfx::VfxOpenGLBackend> backend;
    std::unique_ptr<juce::OpenGLFrameBuffer> target;
    std::unique_ptr<juce::OpenGLShaderProgram> blit;
    GLuint vao = 0, vbo = 0;
    vfx::FeatureSnapshot snapshot = vfx::FeatureSnapshot::neutral();
    const double created = juce::Time::getMillisecondCounterHiRes();
};

void waitUntil (const std::function<bool()>& done)
{
    while (! done())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

void BM_OutputBareFloor (benchmark::State& state)
{
    BareOutput bare (state.range (0) != 0);
    bare.setBounds (0, 0, 1920, 1080);
    bare.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    bare.setVisible (true);
    waitUntil ([&bare] { return bare.framesDrawn >= 30; });
    double sum = 0;
    int frames = 0;
    for (auto _ : state)
    {
        const int target = bare.framesDrawn + 1;
        waitUntil ([&] { return bare.framesDrawn >= target; });
        sum += bare.lastFrameMs.load();
        ++frames;
    }
    state.counters["frameMs"] = frames > 0 ? sum / frames : 0.0;
    bare.removeFromDesktop();
}

void outputFrames (benchmark::State& state, const vfx::Calibration& calibration)
{
    vfx::VfxOutputView view;
    view.setBounds (0, 0, 1920, 1080);
    view.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    view.setVisible (true);
    vfx::VisualLayer plasma;
    plasma.id = "plasma";
    for (const auto& shader : vfx::factory::builtInShaders())
        if (shader.name == "Plasma Beat")
            plasma.instance.isfSource = shader.source;
    vfx::VisualScene scene;
    scene.layers = { plasma };
    view.setScene (scene);
    view.setCalibration (calibration);

    auto waitFrames = [&view] (int n) {
        const int target = view.framesDrawn + n;
        while (view.framesDrawn < target)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    };
    waitFrames (30); // compiled and warm
    double sum = 0, calibrationCpu = 0;
    int frames = 0;
    for (auto _ : state)
    {
        waitFrames (1);
        sum += view.frameMs.load();
        calibrationCpu += view.calibrationCpuMs.load();
        ++frames;
    }
    state.counters["frameMs"] = frames > 0 ? sum / frames : 0.0;
    if (! calibration.isIdentity())
        state.counters["calibrationCpuMs"] = frames > 0 ? calibrationCpu / frames : 0.0;
    view.removeFromDesktop();
}

void BM_OutputPlain (benchmark::State& state) { outputFrames (state, {}); }

void BM_OutputCalibrated (benchmark::State& state)
{
    vfx::Calibration c;
    c.meshEnabled = true;
    c.meshCols = c.meshRows = 16;
    c.meshPoints = vfx::Calibration::regularGrid (16, 16);
    c.meshPoints[2 * 100] += 0.01f;
    c.lutEnabled = true;
    c.lutPath = cubeFile (33).getFullPathName();
    c.brightness = 0.05f;
    c.contrast = 1.1f;
    c.gamma = 1.2f;
    c.saturation = 0.9f;
    c.blendLeft = c.blendRight = 0.1f;
    outputFrames (state, c);
}

void BM_CubeRead (benchmark::State& state)
{
    const auto file = cubeFile ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (vfx::CubeLut::read (file).values.data());
}

void BM_CubeRefuse200MB (benchmark::State& state)
{
    TempFolder folder;
    const auto file = folder.file ("huge.cube");
    {
        juce::FileOutputStream out (file);
        out.setPosition (200 * 1024 * 1024);
        out.writeByte ('\n');
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (vfx::CubeLut::read (file).isValid());
}
} // namespace

void BM_DisplaysLookedAt (benchmark::State& state)
{
    vfx::OutputDisplays::reprobe();
    for (auto _ : state)
        vfx::OutputDisplays::reprobe();
}

void BM_DisplaysProbedByTheFramework (benchmark::State& state)
{
    for (auto _ : state)
        const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
}

BENCHMARK (BM_DisplaysLookedAt)->Unit (benchmark::kMillisecond)->Iterations (50);
BENCHMARK (BM_DisplaysProbedByTheFramework)->Unit (benchmark::kMillisecond)->Iterations (50);
BENCHMARK (BM_OutputBareFloor)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (BM_OutputPlain)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (BM_OutputCalibrated)->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (BM_CubeRead)->Arg (33)->Arg (65)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CubeRefuse200MB)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
