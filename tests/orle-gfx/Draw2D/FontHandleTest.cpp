/*
 * Checks FontHandle's description of a font, which is its source, face index, pixel size, raster
 * mode and spread. The tests cover its hash, how two descriptions compare, when a handle with an
 * id is usable, and what copying and moving do to the shared use count. Descriptions are built
 * with MakeDescription and given an id by the two-argument constructor. HashFontHandle and
 * HasSameDescription must agree, so equal descriptions give equal hashes.
 */
#include "Draw2D/FontHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

// The tests only pass this address to FromMemory and compare it with what the handle keeps.
const void* const kBlock = reinterpret_cast<const void*>(uintptr_t(0x1000));

TEST(FontHandleTest, TheDescriptionHashMatchesItsDefinitionForEverySourceKind)
{
    // Values worked out independently from the definition (FNV-1a of the source, then the four fields combined).
    struct Case
    {
        const char* name;
        FontSource source;
        int32_t faceIndex;
        int32_t pixelSize;
        FontRasterMode mode;
        int32_t spread;
        uint64_t hash;
    };
    // The expected values are fixed constants. Any change to the hash definition therefore shows
    // up here for the kinds covered: a path, an empty path, a memory block, no source, and
    // negative fields.
    const std::vector<Case> cases = {
        {"a path", FontSource::FromFile("/usr/share/fonts/a.ttf"), 0, 12, FontRasterMode::Bitmap, 0,
         0x23AA174B88CB44D5ull},
        {"an empty path", FontSource::FromFile(""), 1, 48, FontRasterMode::SignedDistance, 4, 0xC27EF86A8C79540Dull},
        {"a memory block", FontSource::FromMemory(kBlock, 500000), 0, 11, FontRasterMode::Bitmap, 0,
         0x590D4DD7F5C11E33ull},
        {"no source", FontSource(), 0, 12, FontRasterMode::Bitmap, 0, 0xF5B8F9E75D4F29C5ull},
        {"negative fields", FontSource::FromFile("x.ttc"), -1, -5, FontRasterMode::BitmapSignedDistance, -3,
         0x6DA844AE2F3D7398ull},
    };
    for(const Case& testCase : cases)
    {
        const FontHandle description = FontHandle::MakeDescription(testCase.source, testCase.faceIndex,
                                                                   testCase.pixelSize, testCase.mode, testCase.spread);
        EXPECT_EQ(HashFontHandle(description), testCase.hash) << testCase.name;
    }
}

TEST(FontHandleTest, DescriptionsCompareTheirSourceKindTheBlockAddressAndEveryField)
{
    // The reference description is a 100-byte block at kBlock, face 0, 12 pixels, Bitmap and
    // spread 0. Each case below differs from it in exactly one thing.
    const FontHandle block =
        FontHandle::MakeDescription(FontSource::FromMemory(kBlock, 100), 0, 12, FontRasterMode::Bitmap, 0);
    struct Case
    {
        const char* name;
        FontHandle other;
        bool same;
    };
    // Only the first case matches. A memory source compares by its address alone, while another
    // address, a path, no source or any other field makes the descriptions differ.
    const std::vector<Case> cases = {
        {"the same block with another length",
         FontHandle::MakeDescription(FontSource::FromMemory(kBlock, 7), 0, 12, FontRasterMode::Bitmap, 0), true},
        {"another block",
         FontHandle::MakeDescription(FontSource::FromMemory(&block, 100), 0, 12, FontRasterMode::Bitmap, 0), false},
        {"a path", FontHandle::MakeDescription(FontSource::FromFile("a.ttf"), 0, 12, FontRasterMode::Bitmap, 0), false},
        {"no source", FontHandle::MakeDescription(FontSource(), 0, 12, FontRasterMode::Bitmap, 0), false},
        {"another face",
         FontHandle::MakeDescription(FontSource::FromMemory(kBlock, 100), 1, 12, FontRasterMode::Bitmap, 0), false},
        {"another size",
         FontHandle::MakeDescription(FontSource::FromMemory(kBlock, 100), 0, 13, FontRasterMode::Bitmap, 0), false},
        {"another mode",
         FontHandle::MakeDescription(FontSource::FromMemory(kBlock, 100), 0, 12, FontRasterMode::SignedDistance, 0),
         false},
        {"another spread",
         FontHandle::MakeDescription(FontSource::FromMemory(kBlock, 100), 0, 12, FontRasterMode::Bitmap, 2), false},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(block.HasSameDescription(testCase.other), testCase.same) << testCase.name;
        // Equal descriptions must also hash equally, so the 7-byte and 100-byte views of kBlock
        // give one hash.
        if(testCase.same)
        {
            EXPECT_EQ(HashFontHandle(block), HashFontHandle(testCase.other)) << testCase.name;
        }
    }
    // The stored description keeps the block's address but reads back length 0, not the 100 passed
    // in.
    EXPECT_EQ(block.GetSource().GetMemory().length, 0u);
    EXPECT_EQ(block.GetSource().GetMemory().address, kBlock);
}

TEST(FontHandleTest, AHandleIsUsableWithAnIdASizeAndASpreadExactlyForSignedDistanceModes)
{
    struct Case
    {
        uint64_t id;
        int32_t pixelSize;
        FontRasterMode mode;
        int32_t spread;
        bool usable;
    };
    // A handle is usable only with a nonzero id and a positive pixel size. Its spread must be 0
    // for Bitmap and 4 rather than 0 for the signed-distance modes. Each case either breaks one of
    // these rules or meets them all.
    const std::vector<Case> cases = {
        {1, 12, FontRasterMode::Bitmap, 0, true},
        {0, 12, FontRasterMode::Bitmap, 0, false},
        {1, 0, FontRasterMode::Bitmap, 0, false},
        {1, 12, FontRasterMode::Bitmap, 4, false},
        {1, 12, FontRasterMode::SignedDistance, 4, true},
        {1, 12, FontRasterMode::SignedDistance, 0, false},
        {1, 12, FontRasterMode::BitmapSignedDistance, 4, true},
    };
    for(const Case& testCase : cases)
    {
        const FontHandle handle(testCase.id,
                                FontHandle::MakeDescription(FontSource::FromFile("a.ttf"), 0, testCase.pixelSize,
                                                            testCase.mode, testCase.spread));
        EXPECT_EQ(handle.IsUsable(), testCase.usable)
            << "id " << testCase.id << ", size " << testCase.pixelSize << ", mode " << int(testCase.mode) << ", spread "
            << testCase.spread;
    }
}

TEST(FontHandleTest, MovingLeavesTheEmptyHandleBehindAndCopiesShareTheUseCount)
{
    FontHandle original(5,
                        FontHandle::MakeDescription(FontSource::FromFile("a.ttf"), 2, 12, FontRasterMode::Bitmap, 0));
    // The copy shares the original's use count, so the original reads 2.
    const FontHandle copy = original;
    EXPECT_EQ(original.GetUseCount(), 2);

    // Moving hands the shared count to the new handle without raising it, so the copy and the
    // moved-to handle still make 2.
    const FontHandle moved = std::move(original);

    EXPECT_EQ(moved.GetID(), 5u);
    EXPECT_EQ(moved.GetFaceIndex(), 2);
    EXPECT_EQ(moved.GetSource().GetPath(), "a.ttf");
    EXPECT_EQ(moved.GetUseCount(), 2);
    // The moved-from handle matches a default-constructed one: id 0, a memory source with a null
    // address, and pixel size 0.
    const FontHandle empty;
    EXPECT_EQ(original.GetID(), 0u);
    EXPECT_TRUE(original.HasSameDescription(empty));
    EXPECT_TRUE(original.GetSource().IsMemory());
    EXPECT_EQ(original.GetSource().GetMemory().address, nullptr);
    EXPECT_EQ(original.GetPixelSize(), 0);
}

} // namespace
} // namespace orle
