// The bars of an activity row, filled with their colour (already dimmed by the vertex stage when a highlight leaves
// them out). Edges: the top pixel row of a bar, when its lane is at least kMinLaneForEdge pixels tall, and its left
// pixel column, when it is at least kMinColumnsForEdge columns wide, are darkened to kEdge of the colour, so that
// bars of one colour side by side or stacked stay apart. Narrower bars and thinner lanes keep their full colour, so
// a bar of one column is as visible as any other.

layout(location = 0) flat in vec3 vColour;
layout(location = 1) in vec2 vBar;
layout(location = 2) flat in float vBarColumns;

layout(location = 0) out vec4 fragColor;

const float kEdge = 0.7;
const float kMinColumnsForEdge = 3.0;
const float kMinLanePixelsForEdge = 4.0;

void main()
{
    // vBar.y runs 0 to 1 over the lane's height, so a pixel row moves it by 1 / lane pixels.
    float lanePixels = 1.0 / max(abs(dFdy(vBar.y)), 1e-6);
    bool leftEdge = vBarColumns >= kMinColumnsForEdge && vBar.x < 1.0;
    bool topEdge = lanePixels >= kMinLanePixelsForEdge && vBar.y * lanePixels < 1.0;
    float shade = (leftEdge || topEdge) ? kEdge : 1.0;
    fragColor = vec4(vColour * shade, 1.0);
}
