#pragma once

#include "Vulkan/VulkanHpp.h"

#include <string>

namespace tinyxml2
{
class XMLElement;
}

namespace orle
{

// The XML form of Vulkan enumerators in the preload configuration: the Vulkan-Hpp enumerator identifier ("e"
// followed by the Vulkan-Hpp name: "eB8G8R8A8Unorm", "eShaderReadOnlyOptimal", "eClear") for the core values (formats
// 0 to 184, layouts 0 to 8, load operations 0 to 2), and the decimal value for anything else, which has no name in
// the document's vocabulary.
void WriteXMLAttributeFormat(tinyxml2::XMLElement* element, const char* name, vk::Format format);
void WriteXMLAttributeImageLayout(tinyxml2::XMLElement* element, const char* name, vk::ImageLayout layout);
void WriteXMLAttributeLoadOp(tinyxml2::XMLElement* element, const char* name, vk::AttachmentLoadOp loadOp);

} // namespace orle
