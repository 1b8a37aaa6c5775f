#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace orle::panels_test
{

// JUCE's software renderer into an image that also keeps every glyph drawn, with its position and colour, so that a
// test can read the text a component painted without recognising pixels.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        int number = 0;
        float x = 0.0f;
        uint32_t colour = 0;
    };

    explicit GlyphRecorder(const juce::Image& image)
        : juce::LowLevelGraphicsSoftwareRenderer(image)
    {
    }

    void setFill(const juce::FillType& fill) override
    {
        m_colour = fill.colour.getARGB();
        juce::LowLevelGraphicsSoftwareRenderer::setFill(fill);
    }

    void drawGlyph(int glyphNumber, const juce::AffineTransform& transform) override
    {
        glyphs.push_back({glyphNumber, transform.mat02, m_colour});
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, transform);
    }

    // The glyph numbers of the glyphs drawn, in order.
    [[nodiscard]] std::vector<int> Numbers() const
    {
        std::vector<int> numbers;
        for(const Glyph& glyph : glyphs)
        {
            numbers.push_back(glyph.number);
        }
        return numbers;
    }

    // The glyph numbers that font gives text (one glyph per character), without those of spaces, which are never
    // drawn.
    [[nodiscard]] static std::vector<int> NumbersOf(const juce::Font& font, const juce::String& text)
    {
        juce::Array<int> glyphNumbers;
        juce::Array<float> offsets;
        font.getGlyphPositions(text, glyphNumbers, offsets);
        std::vector<int> numbers;
        for(int i = 0; i < glyphNumbers.size() && i < text.length(); ++i)
        {
            if(!juce::CharacterFunctions::isWhitespace(text[i]))
            {
                numbers.push_back(glyphNumbers[i]);
            }
        }
        return numbers;
    }

    std::vector<Glyph> glyphs;

private:
    uint32_t m_colour = 0;
};

} // namespace orle::panels_test
