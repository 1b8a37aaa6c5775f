#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orle::image_test
{

// A minimal PNG writer for the pictures the pixel tests render, so that a person can look at what the GPU drew.
// Images are small, so the pixel data is not compressed: the zlib stream holds stored deflate blocks, which every PNG
// reader accepts. Free functions without state; any thread may call them.

// The bytes of a PNG file of width x height RGBA pixels with 8 bits per channel (colour type 6), rows from the top
// without padding (width * height * 4 bytes). Empty when the image is empty or `rgba` has another size.
[[nodiscard]] std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// Encodes the image and writes it to the file, replacing an existing one. False when the image cannot be encoded or
// the file cannot be written.
[[nodiscard]] bool WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// With ORLE_TEST_IMAGE_DIR set, writes the picture as "<name>.png" into that folder (made when missing), so that a
// person can look at what a test drew; nothing otherwise. False only when a file was to be written and was not.
[[nodiscard]] bool SaveTestImage(std::string_view name, uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

} // namespace orle::image_test
