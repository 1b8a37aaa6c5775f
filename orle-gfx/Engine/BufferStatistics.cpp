/*
 * Turns a buffer statistics snapshot into text: a header line, then one line per buffer kind with
 * its hot and cold counts and their bytes in megabytes. A fixed table pairs each label with its
 * Kind and sets the line order, so a new kind needs both a member and a row.
 */
#include "Engine/BufferStatistics.h"

#include "Core/ToString.h"

#include <array>
#include <string_view>
#include <utility>

namespace orle
{

namespace
{

String ToMegabytes(uint64_t bytes)
{
    // Two factors of 1/1024 turn bytes into mebibytes, e.g. 4718592 bytes gives 4.5.
    constexpr float kPerKibi = 1.0f / 1024.0f;
    return ToString(static_cast<float>(bytes) * kPerKibi * kPerKibi, 1);
}

} // namespace

std::string BufferStatistics::ToString() const
{
    // The array size must equal the number of rows, because any unfilled row would hold a null
    // Kind pointer that the loop dereferences.
    const std::array<std::pair<std::string_view, const Kind*>, 7> kinds = {{
        {"Staging: ", &staging},
        {"Vertex: ", &vertex},
        {"Index: ", &index},
        {"Uniform: ", &uniform},
        {"ASBI: ", &asbi},
        {"Storage: ", &storage},
        {"Software: ", &software},
    }};
    std::string text = "Buffers Hot / Cold\n";
    for(size_t position = 0; position < kinds.size(); ++position)
    {
        const auto& [label, kind] = kinds[position];
        text += label;
        text += orle::ToString(kind->hotCount);
        text += " / ";
        text += orle::ToString(kind->coldCount);
        text += " (";
        text += ToMegabytes(kind->hotBytes);
        text += "MB / ";
        text += ToMegabytes(kind->coldBytes);
        text += position + 1 < kinds.size() ? "MB)\n" : "MB)";
    }
    return text;
}

} // namespace orle
