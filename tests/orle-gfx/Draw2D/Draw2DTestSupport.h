#pragma once

#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/FontSource.h"
#include "Draw2D/GlyphAtlas.h"
#include "Draw2D/GlyphProvider.h"

#include <gtest/gtest.h>

#include <memory>

namespace orle::draw2d_test
{

// Faces of Debian's fonts-dejavu-core and fonts-dejavu-extra (tools/install-deps.sh): DejaVu Sans has a 'kern'
// table, DejaVu Math TeX Gyre maps no U+FFFD.
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDejaVuMath = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";

// One font's provider and atlas, the atlas without GPU unless a transfer manager is given (it then stores and lays
// out glyphs but makes no image).
struct TestFont
{
    std::unique_ptr<GlyphProvider> provider;
    std::unique_ptr<GlyphAtlas> atlas;

    [[nodiscard]] static TestFont Open(const FontSource& source, int32_t pixelSize,
                                       TransferManager* transferManager = nullptr)
    {
        TestFont font;
        if(source.IsFile())
        {
            font.provider = GlyphProvider::Create(source.GetPath(), 0, pixelSize);
        }
        else
        {
            font.provider = GlyphProvider::CreateEmpty(pixelSize);
            if(font.provider != nullptr &&
               !font.provider->AddFaceFromMemory(source.GetMemory().address, source.GetMemory().length, 0))
            {
                font.provider.reset();
            }
        }
        EXPECT_NE(font.provider, nullptr);
        if(font.provider != nullptr)
        {
            font.atlas = std::make_unique<GlyphAtlas>(*font.provider, transferManager);
        }
        return font;
    }

    [[nodiscard]] static TestFont OpenFile(const char* path, int32_t pixelSize,
                                           TransferManager* transferManager = nullptr)
    {
        return Open(FontSource::FromFile(path), pixelSize, transferManager);
    }
};

} // namespace orle::draw2d_test
