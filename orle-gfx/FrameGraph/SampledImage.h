#pragma once

#include "Engine/ResourceHandles.h"
#include "Vulkan/SamplerState.h"

#include <variant>

namespace orle
{

// One element of a binding of combined images and samplers: a sampled or a storage image of the image manager and
// the state of the sampler it is read through (the image manager's precreated sampler of that state). Holds a copy
// of the image's handle, so the image stays referenced while the element exists. A plain value.
struct SampledImage
{
    std::variant<ImageHandle, StorageImageHandle> image;
    SamplerState samplerState;
};

} // namespace orle
