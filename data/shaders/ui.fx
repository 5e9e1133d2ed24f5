// Screen-space quads of the screen quad batch (misc\UI). The position is in
// the units UserParam0_Float4 = (scale x, scale y, 0, 0) maps to clip space:
// clip = position x scale + (-1, +1), so (2 / 1024, -2 / 768) for the virtual
// screen and (2 / width, -2 / height) for pixels, y down. Pixel centres lie
// on whole coordinates plus one half, as the drawers align them: the quad
// moves half a pixel up and left. Texture coordinates arrive as 1/2048 units
// in a signed normalised short (value / 32767). Defines: ALPHA_PAGE (the
// page's coverage is its alpha, else its red channel), IMAGE (the texture is
// a picture: its colour and alpha times the vertex colour), MASKS 1..3 (mask
// textures multiplying the alpha over their rectangles).

#ifndef MASKS
#define MASKS 0
#endif

//@vertex
param float4 ScreenSize;        // (1 / width, -1 / height, ...)
param float4 UserParam0_Float4;
out vec2 v_uv;
out vec4 v_colour;
out vec2 v_screen;
void main() {
    vec2 clip = kyv_inPosition.xy * UserParam0_Float4.xy + vec2(-1.0, 1.0);
    v_screen = vec2(clip.x * 0.5 + 0.5, 0.5 - clip.y * 0.5);
    kyv_outPosition = vec4(clip - ScreenSize.xy, 0.0, 1.0);
    v_uv = kyv_inTexCoord0.xy * (32767.0 / 2048.0);
    v_colour = kyv_inColor0;
}

//@pixel
// Every variant declares all four samplers and the mask rows; MASKS picks
// how many of them it reads.
param sampler2D DiffuseSampler;
param float4 UserParam3_Float4[3];
param sampler2D AmbOcclSampler;
param sampler2D LightmapSampler;
param sampler2D ColormapSampler;
in vec2 v_uv;
in vec4 v_colour;
in vec2 v_screen;

#if MASKS > 0
// Mask k's texel at this fragment: its rectangle row is (width, height, x, y)
// in screen fractions.
vec2 MaskUv(vec4 rect) {
    return (v_screen - rect.zw) / max(rect.xy, vec2(1e-6));
}
#endif

void main() {
    vec4 texel = texture(DiffuseSampler, v_uv);
#ifdef IMAGE
    vec3 colour = texel.rgb * v_colour.rgb;
    float alpha = v_colour.a * texel.a;
#else
#ifdef ALPHA_PAGE
    float coverage = texel.a;
#else
    float coverage = texel.r;
#endif
    vec3 colour = v_colour.rgb;
    float alpha = v_colour.a * coverage;
#endif
#if MASKS > 0
    alpha *= texture(AmbOcclSampler, MaskUv(UserParam3_Float4(0))).a;
#endif
#if MASKS > 1
    alpha *= texture(LightmapSampler, MaskUv(UserParam3_Float4(1))).a;
#endif
#if MASKS > 2
    alpha *= texture(ColormapSampler, MaskUv(UserParam3_Float4(2))).a;
#endif
    kyv_Color0 = vec4(colour, alpha);
}
