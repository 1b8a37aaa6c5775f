#version 450

// Fast approximate anti-aliasing of an image whose alpha holds luma (ORLE_FS_RGBA_TO_RGBL.frag writes it).
//
// The algorithm is FXAA 3.11, quality variant, by Timothy Lottes, published by NVIDIA Corporation in
// "Fxaa3_11.h". This is a rewrite of its pixel shader for Vulkan GLSL with quality preset 12 and luma read from
// alpha; the notice under which the algorithm was published follows.
//
//   Copyright (c) 2011 NVIDIA Corporation. All rights reserved.
//
//   TO THE MAXIMUM EXTENT PERMITTED BY APPLICABLE LAW, THIS SOFTWARE IS PROVIDED *AS IS* AND NVIDIA AND ITS
//   SUPPLIERS DISCLAIM ALL WARRANTIES, EITHER EXPRESS OR IMPLIED, INCLUDING, BUT NOT LIMITED TO, IMPLIED WARRANTIES
//   OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. IN NO EVENT SHALL NVIDIA OR ITS SUPPLIERS BE LIABLE
//   FOR ANY SPECIAL, INCIDENTAL, INDIRECT, OR CONSEQUENTIAL DAMAGES WHATSOEVER (INCLUDING, WITHOUT LIMITATION,
//   DAMAGES FOR LOSS OF BUSINESS PROFITS, BUSINESS INTERRUPTION, LOSS OF BUSINESS INFORMATION, OR ANY OTHER
//   PECUNIARY LOSS) ARISING OUT OF THE USE OF OR INABILITY TO USE THIS SOFTWARE, EVEN IF NVIDIA HAS BEEN ADVISED OF
//   THE POSSIBILITY OF SUCH DAMAGES.
//
// Outline: a pixel whose neighbourhood has too little contrast is returned as it is. Otherwise the stronger of the
// horizontal and vertical edge directions is chosen, the pixel's side of the edge is found from its steeper
// neighbour, and the edge is followed both ways (from half a pixel off the centre, so that bilinear filtering
// averages the two rows) until the luma leaves the edge's average. The pixel is then resampled shifted across the
// edge by how close it lies to the nearer end of the span, or by the sub-pixel blend when that is larger.
//
// inputSampler must filter linearly: the search and the final sample read between pixels.

layout(set = 0, binding = 0) uniform sampler2D inputSampler;

layout(push_constant, std430) uniform PushConstants
{
    // One over the input's size in pixels.
    vec2 invResolution;
    // The amount of sub-pixel aliasing removal (0 none, 1 softest).
    float subPixelQuality;
    // The local contrast below which no edge is processed, relative to the neighbourhood's brightest luma.
    float edgeThresholdQuality;
    // The absolute contrast below which no edge is processed, which spares dark areas.
    float edgeThresholdMin;
};

layout(location = 0) in vec2 vUV1;

layout(location = 0) out vec4 fragColor;

// Quality preset 12: the edge search's steps in pixels. The last step is taken without a look-up, which assumes
// the edge goes on past the last pixel read.
const int kSearchSteps = 5;
const float kSearchStep[kSearchSteps] = float[kSearchSteps](1.0, 1.5, 2.0, 4.0, 12.0);

float LumaAt(vec2 uv)
{
    return textureLod(inputSampler, uv, 0.0).a;
}

void main()
{
    vec2 posM = vUV1;
    vec4 rgbyM = textureLod(inputSampler, posM, 0.0);
    float lumaM = rgbyM.a;
    float lumaS = textureLodOffset(inputSampler, posM, 0.0, ivec2(0, 1)).a;
    float lumaE = textureLodOffset(inputSampler, posM, 0.0, ivec2(1, 0)).a;
    float lumaN = textureLodOffset(inputSampler, posM, 0.0, ivec2(0, -1)).a;
    float lumaW = textureLodOffset(inputSampler, posM, 0.0, ivec2(-1, 0)).a;

    // Early exit when the contrast of the pixel's cross is below both thresholds.
    float rangeMax = max(max(lumaN, lumaW), max(lumaE, max(lumaS, lumaM)));
    float rangeMin = min(min(lumaN, lumaW), min(lumaE, min(lumaS, lumaM)));
    float range = rangeMax - rangeMin;
    if(range < max(edgeThresholdMin, rangeMax * edgeThresholdQuality))
    {
        fragColor = rgbyM;
        return;
    }

    float lumaNW = textureLodOffset(inputSampler, posM, 0.0, ivec2(-1, -1)).a;
    float lumaSE = textureLodOffset(inputSampler, posM, 0.0, ivec2(1, 1)).a;
    float lumaNE = textureLodOffset(inputSampler, posM, 0.0, ivec2(1, -1)).a;
    float lumaSW = textureLodOffset(inputSampler, posM, 0.0, ivec2(-1, 1)).a;

    // Edge strength along each direction from the second differences of the 3x3 neighbourhood, the centre row or
    // column weighted twice.
    float lumaNS = lumaN + lumaS;
    float lumaWE = lumaW + lumaE;
    float lumaNESE = lumaNE + lumaSE;
    float lumaNWNE = lumaNW + lumaNE;
    float lumaNWSW = lumaNW + lumaSW;
    float lumaSWSE = lumaSW + lumaSE;
    float edgeHorz = abs(-2.0 * lumaW + lumaNWSW) + abs(-2.0 * lumaM + lumaNS) * 2.0 + abs(-2.0 * lumaE + lumaNESE);
    float edgeVert = abs(-2.0 * lumaS + lumaSWSE) + abs(-2.0 * lumaM + lumaWE) * 2.0 + abs(-2.0 * lumaN + lumaNWNE);
    bool horzSpan = edgeHorz >= edgeVert;

    // The sub-pixel blend: how far the pixel stands out from the low-pass of its neighbourhood, relative to the
    // local contrast.
    float subpixA = (lumaNS + lumaWE) * 2.0 + (lumaNWSW + lumaNESE);
    float subpixB = subpixA * (1.0 / 12.0) - lumaM;
    float subpixC = clamp(abs(subpixB) / range, 0.0, 1.0);
    float subpixD = -2.0 * subpixC + 3.0;
    float subpixF = subpixD * subpixC * subpixC;
    float subpixH = subpixF * subpixF * subPixelQuality;

    // The two neighbours across the edge; the steeper gradient says on which side of the pixel the edge lies.
    if(!horzSpan)
    {
        lumaN = lumaW;
        lumaS = lumaE;
    }
    float lengthSign = horzSpan ? invResolution.y : invResolution.x;
    float gradientN = lumaN - lumaM;
    float gradientS = lumaS - lumaM;
    bool pairN = abs(gradientN) >= abs(gradientS);
    float gradient = max(abs(gradientN), abs(gradientS));
    if(pairN)
    {
        lengthSign = -lengthSign;
    }
    float lumaNN = (pairN ? lumaN : lumaS) + lumaM;

    // Search along the edge, half a pixel towards the chosen side, in both directions until the luma leaves the
    // edge's average by a quarter of the gradient.
    vec2 posB = posM;
    if(horzSpan)
    {
        posB.y += lengthSign * 0.5;
    }
    else
    {
        posB.x += lengthSign * 0.5;
    }
    vec2 offNP = horzSpan ? vec2(invResolution.x, 0.0) : vec2(0.0, invResolution.y);
    vec2 posN = posB - offNP * kSearchStep[0];
    vec2 posP = posB + offNP * kSearchStep[0];
    float gradientScaled = gradient * (1.0 / 4.0);
    float lumaEndN = LumaAt(posN) - lumaNN * 0.5;
    float lumaEndP = LumaAt(posP) - lumaNN * 0.5;
    bool doneN = abs(lumaEndN) >= gradientScaled;
    bool doneP = abs(lumaEndP) >= gradientScaled;
    for(int i = 1; i < kSearchSteps && !(doneN && doneP); ++i)
    {
        if(!doneN)
        {
            posN -= offNP * kSearchStep[i];
        }
        if(!doneP)
        {
            posP += offNP * kSearchStep[i];
        }
        if(i + 1 < kSearchSteps)
        {
            if(!doneN)
            {
                lumaEndN = LumaAt(posN) - lumaNN * 0.5;
            }
            if(!doneP)
            {
                lumaEndP = LumaAt(posP) - lumaNN * 0.5;
            }
            doneN = abs(lumaEndN) >= gradientScaled;
            doneP = abs(lumaEndP) >= gradientScaled;
        }
    }

    // Only an end whose luma lies on the other side of the average from this pixel's means the pixel is on the
    // short side of a stair step; then the pixel moves across the edge by its place along the span.
    float dstN = horzSpan ? posM.x - posN.x : posM.y - posN.y;
    float dstP = horzSpan ? posP.x - posM.x : posP.y - posM.y;
    bool lumaMLTZero = lumaM - lumaNN * 0.5 < 0.0;
    bool goodSpanN = (lumaEndN < 0.0) != lumaMLTZero;
    bool goodSpanP = (lumaEndP < 0.0) != lumaMLTZero;
    bool goodSpan = dstN < dstP ? goodSpanN : goodSpanP;
    float pixelOffset = min(dstN, dstP) * (-1.0 / (dstP + dstN)) + 0.5;
    float pixelOffsetSubpix = max(goodSpan ? pixelOffset : 0.0, subpixH);
    if(horzSpan)
    {
        posM.y += pixelOffsetSubpix * lengthSign;
    }
    else
    {
        posM.x += pixelOffsetSubpix * lengthSign;
    }
    fragColor = vec4(textureLod(inputSampler, posM, 0.0).rgb, lumaM);
}
