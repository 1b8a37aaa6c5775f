#pragma once

#include <cstdint>

namespace orle
{

class VulkanImage;
class VulkanSemaphore;

// What an output yields for one frame: the image the frame renders into, the semaphore the frame signals when the
// image is ready (null for outputs nobody waits on, such as offscreen images), the layout the frame must leave the
// image in (a VkImageLayout value), the queue family that uses the image afterwards and the output's display scale
// (DPI / 96). When `valid` is false nothing was acquired and the other fields mean nothing. Points to objects the
// output owns, which stay alive until the output is presented.
struct GfxOutputImage
{
    const VulkanImage* image = nullptr;     // not owned
    VulkanSemaphore* outputReady = nullptr; // not owned
    uint64_t finalLayout = 0;
    uint64_t presentFamily = 0;
    float scale = 1.0f;
    bool valid = false;
};

} // namespace orle
