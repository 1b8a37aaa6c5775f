#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orle::render_tool
{

// Writes a rendered picture (RGBA, 8 bits a channel, rows from the top) as PNG through libpng or as an uncompressed
// RGBA TIFF through the core library's writer. The picture goes to a temporary file beside the target first, which
// is renamed over the target only once it is complete, so a failed write leaves no file behind (and an existing
// target untouched). Stateless; any thread.
class ImageFile
{
public:
    enum class Format : uint8_t
    {
        Png,
        Tiff,
    };

    // False with the reason in error when the picture could not be written.
    [[nodiscard]] static bool Write(const std::string& path, Format format, uint32_t width, uint32_t height,
                                    std::span<const uint8_t> rgba, std::string& error);

    // Whether a file could be created at path: its folder exists and is writable, and path is not a folder. The
    // reason in error when not.
    [[nodiscard]] static bool CanCreate(const std::string& path, std::string& error);

private:
    [[nodiscard]] static bool WritePng(const std::string& path, uint32_t width, uint32_t height,
                                       std::span<const uint8_t> rgba);
};

} // namespace orle::render_tool
