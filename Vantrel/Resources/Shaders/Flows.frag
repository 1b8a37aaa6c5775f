// The flows' pixels. The strip's lines are rasterised one pixel wide, so a flow's width cannot widen it; the width
// sets how solid it looks instead. Each lit pixel takes the share of a one-pixel box across the curve, centred on
// the pixel, that a band of the flow's width centred on the curve covers: with d the distance from the pixel's centre
// to the curve and w the width, clamp(min(d + 1/2, w/2) - max(d - 1/2, -w/2), 0, 1). A pixel the curve runs through
// the middle of is always fully lit; one the curve passes between is fully lit for flows of 2 pixels and more and
// fainter for thinner ones (0.55 for the 1.1-pixel width of the longest flows at half a pixel), as an anti-aliased
// line of that width would look. The colour is then scaled by the flow's intensity (1 normally, 0.8 dimmed by a
// selection, 1.3 for flows of selected activities), and written opaque (blending is off).
//
// The distance: a line's inputs are interpolated at the projection of the pixel's centre onto the segment, so the
// interpolated position is the nearest point of the curve, in pass pixels. The pixel's centre is in framebuffer
// pixels, which differ from pass pixels by the viewport's whole-pixel offset; taking the offset modulo whole pixels
// removes that, since a lit pixel lies less than a pixel from the line along each axis.

layout(push_constant, std430) uniform PushConstants
{
    mat4 transform;
    float red;
    float green;
    float blue;
};

layout(location = 0) in vec2 vPosition;
layout(location = 1) flat in float vHalfWidth;
layout(location = 2) flat in float vIntensity;

layout(location = 0) out vec4 fragColor;

void main()
{
    vec2 offset = gl_FragCoord.xy - vPosition;
    offset -= round(offset);
    float d = length(offset);
    float coverage = clamp(min(d + 0.5, vHalfWidth) - max(d - 0.5, -vHalfWidth), 0.0, 1.0);
    fragColor = vec4(vec3(red, green, blue) * vIntensity * coverage, 1.0);
}
