#include "Engine/ReferencedHandles.h"

#include <gtest/gtest.h>

namespace orle
{
namespace
{

TEST(ReferencedHandlesTest, EachKindListsAHandleOnceByItsOwnEqualityRule)
{
    char memory[64] = {};
    ReferencedHandles handles;

    // Kinds compared by identifier alone: a second copy, even of another range, is not listed again.
    const ImageHandle image(1);
    handles.AddImage(image);
    handles.AddImage(ImageHandle(image));
    handles.AddImage(ImageHandle(2));
    VertexHandle vertices(1);
    handles.AddVertexBuffer(vertices);
    vertices.SetByteOffset(96);
    handles.AddVertexBuffer(vertices);
    const UniformHandle uniforms(1, 0);
    handles.AddUniformBuffer(uniforms);
    handles.AddUniformBuffer(UniformHandle(uniforms));
    handles.AddProgram(ProgramHandle(4));
    handles.AddStorageBuffer(StorageBufferHandle(4));
    handles.AddStorageImage(StorageImageHandle(4));
    handles.AddTLAS(TLASHandle(4));

    // Staging ranges of one buffer are listed each; the same range once.
    StagingHandle staging(Handle(7), 64, memory);
    handles.AddStagingHandle(staging);
    handles.AddStagingHandle(staging);
    staging.SetRange(32, 32, memory + 32);
    handles.AddStagingHandle(staging);

    // A streaming page is listed once; another buffer under the same identifier counts as another page.
    const SoftHandle page(3, 64, memory);
    handles.AddSoftHandle(page);
    handles.AddSoftHandle(SoftHandle(page));
    handles.AddSoftHandle(SoftHandle(3, 32, memory));

    EXPECT_EQ(handles.GetImages().size(), 2u);
    EXPECT_EQ(handles.GetVertexBuffers().size(), 1u);
    EXPECT_EQ(handles.GetUniformBuffers().size(), 1u);
    EXPECT_EQ(handles.GetPrograms().size(), 1u);
    EXPECT_EQ(handles.GetStorageBuffers().size(), 1u);
    EXPECT_EQ(handles.GetStorageImages().size(), 1u);
    EXPECT_EQ(handles.GetTLASes().size(), 1u);
    EXPECT_EQ(handles.GetStagingHandles().size(), 2u);
    EXPECT_EQ(handles.GetSoftHandles().size(), 2u);
}

TEST(ReferencedHandlesTest, AListedResourceKeepsItsCountUntilClearOrDestruction)
{
    const ImageHandle tableEntry(5); // what the manager keeps
    {
        ReferencedHandles handles;
        {
            ImageHandle caller = tableEntry;
            handles.AddImage(caller);
        }
        // The caller dropped its handle; the manager still sees a user and keeps the image.
        EXPECT_EQ(tableEntry.GetUseCount(), 2);
        handles.Clear();
        EXPECT_TRUE(handles.IsEmpty());
        EXPECT_EQ(tableEntry.GetUseCount(), 1);

        handles.AddImage(tableEntry);
        EXPECT_EQ(tableEntry.GetUseCount(), 2);
    }
    EXPECT_EQ(tableEntry.GetUseCount(), 1);
}

} // namespace
} // namespace orle
