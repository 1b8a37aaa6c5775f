// Wide line strips drawn by distance over an area that covers them: each fragment finds its distance to
// the nearest segment of the strip and turns it into coverage, with a soft edge of `feather` pixels.
//
// The push constants extend the vertex stage's block (std430):
//   offset  0  mat4  transform        (read by the vertex stage)
//   offset 64  vec4  color
//   offset 80  vec2  viewportOffset   top-left corner of the viewport in framebuffer pixels
//   offset 88  float halfLineWidth
//   offset 92  float feather
//   offset 96  uint  sharpCorners     non-zero strokes the inside of a convex outline with sharp corners
// The strip (std430, 1040 bytes) holds the point count in the header's first component, then the points in
// viewport pixels with whole numbers at pixel centres.

layout(set = 0, binding = 0, std430) readonly buffer PointStrip
{
    uvec4 numPoints_pad_pad_pad;
    vec2 points[128];
};

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    vec4 color;
    vec2 viewportOffset;
    float halfLineWidth;
    float feather;
    uint sharpCorners;
};

layout(location = 0) out vec4 fragColor;

float DistanceToSegment(vec2 p, vec2 a, vec2 b)
{
    vec2 ab = b - a;
    // A segment of length zero is a point; the guard keeps its parameter at 0 instead of a division by zero.
    float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
    return length(p - (a + t * ab));
}

void main()
{
    vec2 p = gl_FragCoord.xy - vec2(0.5) - viewportOffset;
    // The caller supplies 2 to 128 points; the bound keeps a bad count from reading past the buffer.
    int numPoints = int(min(numPoints_pad_pad_pad.x, 128u));

    if(sharpCorners != 0u)
    {
        // The strip is then the outline of a convex shape whose inside lies left of every segment. Fragments
        // outside it are dropped and the stroke runs along the inside of the outline, so its outer corners keep
        // their points instead of being rounded by the distance.
        for(int i = 0; i + 1 < numPoints; ++i)
        {
            vec2 direction = points[i + 1] - points[i];
            vec2 normal = normalize(vec2(-direction.y, direction.x));
            if(dot(normal, p) < dot(normal, points[i]))
            {
                discard;
            }
        }
    }

    float d = 3.402823466e38;
    for(int i = 0; i + 1 < numPoints; ++i)
    {
        d = min(d, DistanceToSegment(p, points[i], points[i + 1]));
    }
    if(sharpCorners != 0u)
    {
        d = abs(d - halfLineWidth);
    }

    float coverage = 1.0 - clamp(smoothstep(halfLineWidth - feather, halfLineWidth, d), 0.0, 1.0);
    fragColor = pow(coverage, 1.0 / 2.2) * color;
    // Invisible fragments write nothing, so depth and stencil stay untouched outside the line.
    if(fragColor.a <= 0.0)
    {
        discard;
    }
}
