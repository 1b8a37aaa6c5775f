#version 460
#extension GL_EXT_ray_query : require

// Traces against an acceleration structure.
layout(set = 3, binding = 4) uniform accelerationStructureEXT scene;

layout(location = 0) out vec4 outColor;

void main()
{
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xFF, vec3(gl_FragCoord.xy, 0.0), 0.0, vec3(0.0, 0.0, 1.0),
                          100.0);
    rayQueryProceedEXT(query);
    outColor = vec4(float(rayQueryGetIntersectionTypeEXT(query, true)));
}
