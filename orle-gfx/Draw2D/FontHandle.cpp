/*
 * Builds font handles and descriptions, and hashes descriptions for the FontManager's cache. A
 * description is a handle with id 0. A registered handle copies a description's fields onto a new
 * id. HashFontHandle mixes exactly the fields that HasSameDescription compares, so equal
 * descriptions hash alike.
 */
#include "Draw2D/FontHandle.h"

#include <cstdint>
#include <utility>

namespace orle
{
namespace
{

constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// FNV-1a: each byte is XORed in before the multiply. With a count of 0 the result is the offset
// basis.
uint64_t Fnv1a(const uint8_t* bytes, size_t count)
{
    uint64_t hash = kFnvOffsetBasis;
    for(size_t index = 0; index < count; ++index)
    {
        hash ^= bytes[index];
        hash *= kFnvPrime;
    }
    return hash;
}

// The value's bytes least significant first, whatever the machine's byte order.
template <typename Unsigned>
uint64_t Fnv1aOfValue(Unsigned value)
{
    uint8_t bytes[sizeof(Unsigned)];
    for(size_t index = 0; index < sizeof(Unsigned); ++index)
    {
        bytes[index] = uint8_t(value >> (8 * index));
    }
    return Fnv1a(bytes, sizeof(Unsigned));
}

uint64_t Combine(uint64_t hash, int32_t field)
{
    // The field goes through uint32_t, so a negative value hashes its 32-bit two's-complement
    // pattern: -1 hashes as four 0xFF bytes.
    const uint64_t fieldHash = Fnv1aOfValue(uint32_t(field));
    return hash ^ (fieldHash + 0x9E3779B9ull + (hash << 6) + (hash >> 2));
}

} // namespace

FontHandle::FontHandle() = default;

FontHandle FontHandle::MakeDescription(const FontSource& source, int32_t faceIndex, int32_t pixelSize,
                                       FontRasterMode rasterMode, int32_t spread)
{
    FontHandle description;
    description.m_source = source.WithoutLength();
    description.m_faceIndex = faceIndex;
    description.m_pixelSize = pixelSize;
    description.m_rasterMode = rasterMode;
    description.m_spread = spread;
    return description;
}

FontHandle::FontHandle(uint64_t fontId, const FontHandle& description)
    : Handle(fontId)
    , m_source(description.m_source)
    , m_faceIndex(description.m_faceIndex)
    , m_pixelSize(description.m_pixelSize)
    , m_rasterMode(description.m_rasterMode)
    , m_spread(description.m_spread)
{
}

FontHandle::FontHandle(FontHandle&& other)
    : Handle(std::move(other))
    , m_source(std::move(other.m_source))
    , m_faceIndex(other.m_faceIndex)
    , m_pixelSize(other.m_pixelSize)
    , m_rasterMode(other.m_rasterMode)
    , m_spread(other.m_spread)
{
    // Reset makes the moved-from object the empty handle, whatever Handle's own move leaves in it.
    other.Reset();
}

FontHandle& FontHandle::operator=(FontHandle&& other)
{
    // Without this check a self-move would reset the very handle it had just assigned.
    if(this != &other)
    {
        Handle::operator=(std::move(other));
        m_source = std::move(other.m_source);
        m_faceIndex = other.m_faceIndex;
        m_pixelSize = other.m_pixelSize;
        m_rasterMode = other.m_rasterMode;
        m_spread = other.m_spread;
        other.Reset();
    }
    return *this;
}

void FontHandle::Reset()
{
    Handle::Reset();
    m_source = FontSource::FromMemory(nullptr, 0);
    m_faceIndex = 0;
    m_pixelSize = 0;
    m_rasterMode = FontRasterMode::Bitmap;
    m_spread = 0;
}

bool FontHandle::IsUsable() const
{
    const bool signedDistance =
        m_rasterMode == FontRasterMode::SignedDistance || m_rasterMode == FontRasterMode::BitmapSignedDistance;
    // The spread must be non-zero exactly for the signed-distance modes. Id 3, size 16, Bitmap,
    // spread 0 is usable. SignedDistance with spread 0, or Bitmap with spread 4, is not.
    return IsValid() && m_pixelSize != 0 && (m_spread != 0) == signedDistance;
}

bool FontHandle::HasSameDescription(const FontHandle& other) const
{
    return m_source == other.m_source && m_faceIndex == other.m_faceIndex && m_pixelSize == other.m_pixelSize &&
           m_rasterMode == other.m_rasterMode && m_spread == other.m_spread;
}

uint64_t HashFontHandle(const FontHandle& handle)
{
    const FontSource& source = handle.GetSource();
    uint64_t hash = 0;
    // A source that is neither a file nor memory leaves 0 as the seed, so only the four fields
    // tell such descriptions apart.
    if(source.IsFile())
    {
        const String& path = source.GetPath();
        hash = Fnv1a(reinterpret_cast<const uint8_t*>(path.data()), path.size());
    }
    else if(source.IsMemory())
    {
        // The address is widened to 64 bits, so eight bytes are hashed whatever the pointer size.
        // The block's contents are never read.
        hash = Fnv1aOfValue(uint64_t(reinterpret_cast<uintptr_t>(source.GetMemory().address)));
    }
    // The fields are mixed in a fixed order, and each step depends on the previous hash, so the
    // same fields in another order give another hash.
    hash = Combine(hash, handle.GetFaceIndex());
    hash = Combine(hash, handle.GetPixelSize());
    hash = Combine(hash, int32_t(handle.GetRasterMode()));
    hash = Combine(hash, handle.GetSpread());
    return hash;
}

} // namespace orle
