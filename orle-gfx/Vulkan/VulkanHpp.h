#pragma once

// Every file of the Vulkan layer and above includes Vulkan-Hpp through this header, so that all of them see the same
// configuration:
// - no exceptions: results come back as values and every failure is logged where it happens;
// - no default dispatcher: every call goes through the instance's own dispatch table, which is loaded from the
//   vkGetInstanceProcAddr the instance was given (the loader's, or a test's wrapper around it).
#define VULKAN_HPP_NO_EXCEPTIONS
#define VULKAN_HPP_NO_SMART_HANDLE
#define VULKAN_HPP_DISPATCH_LOADER_DYNAMIC 0
#define VULKAN_HPP_ASSERT_ON_RESULT(x)

#include <vulkan/vulkan.hpp>

namespace orle
{

// One table of entry points for every Vulkan call, global, instance, GPU and device level alike. Device-level
// functions are loaded through vkGetInstanceProcAddr too (the loader's trampolines), so a wrapper of that one
// function sees every call the library makes.
using VulkanDispatch = vk::DispatchLoaderDynamic;

} // namespace orle
