#pragma once

#include "Vulkan/VulkanDeviceRequirements.h"

namespace orle
{

// Adds what the graphics engine itself needs from a GPU to the application's device requirements: synchronisation2
// (its barriers and submissions use it), non-solid fill and BC texture compression, graphics and transfer queues,
// and the memory budget, priority and pageable-memory extensions when the GPU has them. The engine calls it before
// choosing a device, and the graphics tests call it too, so that they open a device the way the engine does.
void AddEngineDeviceRequirements(VulkanDeviceRequirements& requirements);

} // namespace orle
