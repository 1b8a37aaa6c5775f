#pragma once

#include <cstdint>

namespace orle
{

class File;

// Writers of uncompressed image files for the frame-graph dump: a block of pixels that is already in memory goes to
// a file in one call, behind a fixed little-endian header, with the pixel bytes unchanged (no conversion, row flip,
// tiling or compression). Free functions without state; any thread may call them for different files. They log
// nothing: the caller knows what it was dumping and reports the failure in its own words.

// Writes an RGBA TIFF: width x height pixels of four interleaved samples (red, green, blue, alpha) of bitsPerSample
// bits each (8 or 16), rows from top to bottom without padding, as one strip, stamped with the current UTC time.
// Creates the missing folders and replaces an existing file. False when the file cannot be created, when the image
// is too large for the 32-bit offsets of the format (nothing is created then), or when a write fails (the file then
// keeps what was written up to the failure).
[[nodiscard]] bool WriteTIFF(const File& file, uint32_t width, uint32_t height, const void* pixels,
                             uint16_t bitsPerSample);

// The DXGI format codes WriteDDS accepts and their bytes per pixel.
constexpr uint32_t kDXGIFormatR32G32B32A32Float = 2; // 16 bytes per pixel
constexpr uint32_t kDXGIFormatR32G32Float = 16;      // 8 bytes per pixel
constexpr uint32_t kDXGIFormatD32Float = 40;         // 4 bytes per pixel
constexpr uint32_t kDXGIFormatR32Float = 41;         // 4 bytes per pixel

// Writes a DDS file with the DX10 extended header: width x height pixels of the given DXGI format, rows from top to
// bottom without padding. False, without creating a file, for any other format or an empty image; false when the
// file cannot be created or a write fails.
[[nodiscard]] bool WriteDDS(const File& file, uint32_t width, uint32_t height, uint32_t format, const void* pixels);

} // namespace orle
