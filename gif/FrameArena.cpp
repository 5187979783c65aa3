#include "gif/FrameArena.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>

namespace media
{
namespace
{
// Below this, the rounding to large pages would waste more than it saves.
constexpr std::size_t largePageWorth = 8u << 20;
constexpr std::size_t largePage = 2u << 20;

// The pixels of one slot: an image like any software image, except that its memory belongs
// to the arena, which it keeps alive.
class ArenaPixelData final : public juce::ImagePixelData
{
public:
    ArenaPixelData (std::shared_ptr<FrameArena> owner, juce::uint8* pixels, int w, int h)
        : juce::ImagePixelData (juce::Image::ARGB, w, h), arena (std::move (owner)), data (pixels)
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = (size_t) x * 4 + (size_t) y * lineStride();
        bitmap.data = data + offset;
        bitmap.size = (size_t) height * lineStride() - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = (int) lineStride();
        bitmap.pixelStride = 4;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    // A copy is an ordinary image: it must not pin the whole arena.
    juce::ImagePixelData::Ptr clone() override
    {
        auto copy = juce::SoftwareImageType().create (pixelFormat, width, height, false);
        juce::Image target (copy);
        const juce::Image::BitmapData out (target, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            std::memcpy (out.getLinePointer (y), data + (size_t) y * lineStride(), (size_t) width * 4);
        return copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    size_t lineStride() const noexcept { return (size_t) width * 4; }

    const std::shared_ptr<FrameArena> arena;
    juce::uint8* const data;
};
} // namespace

std::shared_ptr<FrameArena> FrameArena::create (int width, int height, int count)
{
    if (width < 1 || height < 1 || count < 1)
        return {};
    const auto slot = (std::size_t) width * (std::size_t) height * 4;
    if (slot > std::numeric_limits<std::size_t>::max() / (std::size_t) count)
        return {};
    auto bytes = slot * (std::size_t) count;
    // A whole number of large pages, so that the last one is not left in small pages.
    const bool large = bytes >= largePageWorth;
    if (large)
        bytes = (bytes + largePage - 1) / largePage * largePage;

    // Fresh anonymous memory is zeroed by the system: no second clearing pass.
    void* memory = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    if (large)
        madvise (memory, bytes, MADV_HUGEPAGE); // a hint: without large pages it works all the same

    return std::shared_ptr<FrameArena> (new FrameArena (width, height, count, static_cast<std::byte*> (memory), bytes));
}

FrameArena::FrameArena (int w, int h, int n, std::byte* memoryIn, std::size_t bytes)
    : width (w), height (h), count (n), memory (memoryIn), mappedBytes (bytes)
{
}

FrameArena::~FrameArena()
{
    munmap (memory, mappedBytes);
}

juce::Image FrameArena::image (const std::shared_ptr<FrameArena>& arena, int index)
{
    if (arena == nullptr || index < 0 || index >= arena->count)
        return {};
    auto* pixels = reinterpret_cast<juce::uint8*> (arena->memory) + (std::size_t) index * (std::size_t) arena->width * (std::size_t) arena->height * 4;
    return juce::Image (juce::ImagePixelData::Ptr (new ArenaPixelData (arena, pixels, arena->width, arena->height)));
}
} // namespace media
