/*
 * Writes an RGBA picture to disk as PNG or TIFF, and checks beforehand whether a file can be
 * created at a path. Write checks the pixel count against the size, writes through WritePng or the
 * core TIFF writer into a name of its own, then renames that file over the target or deletes it.
 * WritePng drives libpng with a scope object that closes the file and frees libpng's structures on
 * every return, including the one after a libpng error jumps back.
 */
#include "ImageFile.h"

#include "Core/File.h"
#include "Core/ImageWriters.h"

#include <png.h>

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orle::render_tool
{

namespace
{

// The folder a file at path goes into ("." for a bare name).
[[nodiscard]] std::filesystem::path FolderOf(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "out.png" has an empty parent, so "." makes CanCreate test the working
    // folder.
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// Closes the file and frees libpng's structures however the write ends.
struct PngWriteScope
{
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~PngWriteScope()
    {
        if(png != nullptr)
        {
            // The info structure is passed only when it was created; with null only the write
            // structure is freed.
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        }
        if(file != nullptr)
        {
            std::fclose(file);
        }
    }
};

} // namespace

bool ImageFile::Write(const std::string& path, Format format, uint32_t width, uint32_t height,
                      std::span<const uint8_t> rgba, std::string& error)
{
    // A 2x3 picture needs exactly 24 bytes; the product is formed in size_t, so large sizes such
    // as 70000x70000 do not wrap at 32 bits.
    if(width == 0 || height == 0 || rgba.size() != size_t(width) * height * 4)
    {
        error = "the picture is empty or its pixels do not match its size";
        return false;
    }
    // A name of the process's own beside the target, so that the rename stays within one file system.
    const std::string temporary = path + ".part-" + std::to_string(::getpid());
    const bool written = format == Format::Png ? WritePng(temporary, width, height, rgba)
                                               : WriteTIFF(File(temporary), width, height, rgba.data(), 8);
    std::error_code code;
    if(!written)
    {
        std::filesystem::remove(temporary, code);
        error = "cannot write the picture '" + path + "'";
        return false;
    }
    std::filesystem::rename(temporary, path, code);
    if(code)
    {
        std::filesystem::remove(temporary, code);
        error = "cannot write the picture '" + path + "': " + code.message();
        return false;
    }
    return true;
}

bool ImageFile::CanCreate(const std::string& path, std::string& error)
{
    std::error_code code;
    const std::filesystem::path folder = FolderOf(path);
    if(!std::filesystem::is_directory(folder, code))
    {
        error = "cannot write '" + path + "': the folder '" + folder.string() + "' does not exist";
        return false;
    }
    // With an error code a missing path reads as not a folder, so a target that does not exist yet
    // passes.
    if(std::filesystem::is_directory(path, code))
    {
        error = "cannot write '" + path + "': it is a folder";
        return false;
    }
    // Creating an entry in a folder needs both write and search permission on it.
    if(::access(folder.c_str(), W_OK | X_OK) != 0)
    {
        error = "cannot write '" + path + "': the folder '" + folder.string() + "' is not writable (" +
                std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool ImageFile::WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba)
{
    PngWriteScope scope;
    scope.file = std::fopen(path.c_str(), "wb");
    if(scope.file == nullptr)
    {
        return false;
    }
    scope.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if(scope.png == nullptr)
    {
        return false;
    }
    scope.info = png_create_info_struct(scope.png);
    if(scope.info == nullptr)
    {
        return false;
    }
    // libpng reports its errors by jumping back here; nothing below owns anything the jump would skip.
    if(setjmp(png_jmpbuf(scope.png)) != 0)
    {
        return false;
    }
    png_init_io(scope.png, scope.file);
    png_set_IHDR(scope.png, scope.info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(scope.png, scope.info);
    for(uint32_t row = 0; row < height; ++row)
    {
        // Each row is width * 4 bytes, so with a width of 10 row 2 starts at byte 80.
        png_write_row(scope.png, rgba.data() + size_t(row) * width * 4);
    }
    png_write_end(scope.png, nullptr);
    // Buffered data is flushed only here, so a failed close is a failed write; clearing the
    // pointer keeps the scope from closing the file a second time.
    const bool closed = std::fclose(scope.file) == 0;
    scope.file = nullptr;
    return closed;
}

} // namespace orle::render_tool
