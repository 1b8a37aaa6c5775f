#pragma once

#include "FrameGraph/PipelinePreloadConfiguration.h"

#include <fstream>
#include <iterator>
#include <string>

namespace orle::framegraph_test
{

// The UUIDs every golden preload configuration was written with. The device's first four bytes are 0A 00 FF 3C,
// which the file spells "A0FF3C": no byte keeps a leading zero.
inline constexpr PipelinePreloadConfiguration::UUID kGoldenDeviceUUID = {0x0A, 0x00, 0xFF, 0x3C};
inline constexpr PipelinePreloadConfiguration::UUID kGoldenDriverUUID = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
inline constexpr const char* kGoldenDeviceID = "A0FF3C000000000000";
inline constexpr const char* kGoldenDriverID = "0123456789ABCDEF";

// The whole text of a file in the golden folder (empty when it is missing, which no golden comparison survives).
[[nodiscard]] inline std::string ReadGoldenFile(const std::string& name)
{
    std::ifstream stream(std::string(ORLE_FRAMEGRAPH_GOLDEN_DIR) + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace orle::framegraph_test
