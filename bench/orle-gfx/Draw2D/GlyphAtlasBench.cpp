#include "Support/TestEngine.h"

#include "Core/MainThread.h"
#include "Draw2D/AtlasRectanglePacker.h"
#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/GlyphAtlas.h"
#include "Draw2D/GlyphProvider.h"
#include "Draw2D/TextLayout.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/TransferManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

using engine_test::TestEngine;
using engine_test::TestEngineOptions;

// The size of the views' labels.
constexpr int32_t kPixelSize = 12;

// The engine the atlases upload through: the tests' engine on the machine's Vulkan driver (the software GPU when
// VK_ICD_FILENAMES says so), without the validation layer, whose checks would dominate the figures.
TestEngine& GetEngine()
{
    static std::unique_ptr<TestEngine> engine = []
    {
        (void)MainThread::GetInstance();
        TestEngineOptions options;
        options.validation = false;
        return TestEngine::Create(options);
    }();
    return *engine;
}

std::unique_ptr<GlyphProvider> OpenSans()
{
    std::unique_ptr<GlyphProvider> provider = GlyphProvider::CreateEmpty(kPixelSize);
    const std::span<const uint8_t> bytes = EmbeddedFonts::GetSansBytes();
    if(provider == nullptr || !provider->AddFaceFromMemory(bytes.data(), bytes.size(), 0))
    {
        return nullptr;
    }
    return provider;
}

// The first `count` code points from U+0020 on that the embedded sans face maps: the 95 printable ASCII characters,
// then Latin, Greek and Cyrillic letters.
std::vector<char32_t> MappedCodePoints(GlyphProvider& provider, size_t count)
{
    std::vector<char32_t> codePoints;
    for(char32_t codePoint = U' '; codePoints.size() < count && codePoint < 0x10000; ++codePoint)
    {
        if(provider.FindGlyphKey(codePoint).has_value())
        {
            codePoints.push_back(codePoint);
        }
    }
    return codePoints;
}

// The first packing of a new atlas holding the glyphs of `range(0)` code points: placement, the staging copy and the
// upload with the wait for it. The atlas is made and filled outside the timing.
void BM_GlyphAtlasFirstPack(benchmark::State& state)
{
    GraphicsEngine* engine = GetEngine().Get();
    std::unique_ptr<GlyphProvider> provider = OpenSans();
    if(engine == nullptr || provider == nullptr)
    {
        state.SkipWithError("no Vulkan device or no font");
        return;
    }
    const std::vector<char32_t> codePoints = MappedCodePoints(*provider, size_t(state.range(0)));
    for(auto _ : state)
    {
        state.PauseTiming();
        GlyphAtlas atlas(*provider, engine->GetTransferManager());
        std::lock_guard<RecursiveLock> guard(atlas.GetLock());
        (void)atlas.AddCodePoints(codePoints);
        state.ResumeTiming();

        if(!atlas.Pack())
        {
            state.SkipWithError("packing failed");
            break;
        }

        state.PauseTiming();
        engine->GetTransferManager()->Collect();
        state.ResumeTiming();
    }
    state.counters["glyphs"] = double(codePoints.size());
}
BENCHMARK(BM_GlyphAtlasFirstPack)->Arg(95)->Arg(500)->Unit(benchmark::kMillisecond);

// The placement alone of the same glyphs (tallest first, from the start extent of their area), without any GPU.
void BM_GlyphAtlasPlacement(benchmark::State& state)
{
    std::unique_ptr<GlyphProvider> provider = OpenSans();
    if(provider == nullptr)
    {
        state.SkipWithError("no font");
        return;
    }
    std::vector<AtlasRectanglePacker::Rectangle> rectangles;
    uint64_t area = 0;
    for(const char32_t codePoint : MappedCodePoints(*provider, size_t(state.range(0))))
    {
        const std::optional<GlyphBitmap> glyph = provider->RasterizeCodePoint(codePoint);
        if(glyph.has_value() && glyph->width * glyph->height != 0)
        {
            rectangles.push_back({glyph->width, glyph->height});
            area += uint64_t(glyph->width) * glyph->height;
        }
    }
    std::stable_sort(rectangles.begin(), rectangles.end(),
                     [](const auto& left, const auto& right) { return left.height > right.height; });
    const AtlasRectanglePacker::Extent start = AtlasRectanglePacker::GetStartExtent(area);
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(AtlasRectanglePacker::Place(rectangles, start));
    }
    state.counters["rectangles"] = double(rectangles.size());
}
BENCHMARK(BM_GlyphAtlasPlacement)->Arg(95)->Arg(500)->Unit(benchmark::kMicrosecond);

// What a view pays per label once the font's glyphs are in the atlas: decoding, the atlas look-ups of AddText and
// the layout of a 23-character label into instances (without the GPU, so without the mesh's streaming memory).
void BM_TextLayoutOfALabel(benchmark::State& state)
{
    std::unique_ptr<GlyphProvider> provider = OpenSans();
    if(provider == nullptr)
    {
        state.SkipWithError("no font");
        return;
    }
    GlyphAtlas atlas(*provider, nullptr);
    const FontMetrics metrics = provider->GetMetrics();
    std::vector<GlyphInstance> instances(64);
    for(auto _ : state)
    {
        TextLayout layout(atlas, metrics);
        (void)layout.AddText("RenderFrame (12.345 ms)", TextAnchor::CenterLeft, TextJustify::Left);
        benchmark::DoNotOptimize(layout.LayoutInto(instances));
    }
}
BENCHMARK(BM_TextLayoutOfALabel)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orle::draw2d_test
