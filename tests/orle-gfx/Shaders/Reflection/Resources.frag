#version 460
#extension GL_EXT_nonuniform_qualifier : require

// One resource of each kind, all read or written, and two specialization constants.
layout(constant_id = 3) const int kPictureCount = 3;
layout(constant_id = 9) const float kGamma = 2.2;

layout(set = 0, binding = 0) uniform sampler2D atlas[4];
layout(set = 0, binding = 1) uniform texture2D pictures[kPictureCount];
layout(set = 0, binding = 2) uniform sampler nearest;
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D target;
layout(set = 2, binding = 0) uniform sampler2D bindless[];

struct Light
{
    vec4 position;
    vec4 color;
};

layout(set = 1, binding = 1, std430) readonly buffer Lights
{
    Light sun;
    ivec4 tiles;
    ivec3 cell;
    int layer;
    vec2 uv;
    float weight;
    uint mask;
    mat3 basis;
    mat4 model;
    vec4 spots[];
} lights;

layout(location = 0) in vec2 inUv;
layout(location = 1) flat in int inIndex;
layout(location = 0) out vec4 outColor;

void main()
{
    vec4 color = texture(atlas[inIndex & 3], inUv);
    color += texture(sampler2D(pictures[inIndex % kPictureCount], nearest), inUv);
    color += texture(bindless[nonuniformEXT(inIndex)], inUv);
    color += lights.sun.color * float(lights.tiles.x + lights.cell.y + lights.layer + int(lights.mask)) * lights.weight;
    color.xy += lights.uv + (lights.basis * vec3(1.0)).xy + (lights.model * lights.spots[inIndex]).xy;
    imageStore(target, ivec2(gl_FragCoord.xy), pow(color, vec4(kGamma)));
    outColor = color;
}
