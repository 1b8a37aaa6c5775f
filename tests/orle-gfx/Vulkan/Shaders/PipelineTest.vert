#version 450

// A vertex shader with two inputs of one stream and a specialization constant, for the pipeline tests.
layout(constant_id = 0) const float kScale = 1.0;

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexCoord;

layout(location = 0) out vec2 outTexCoord;

void main()
{
    outTexCoord = inTexCoord;
    gl_Position = vec4(inPosition * kScale, 1.0);
}
