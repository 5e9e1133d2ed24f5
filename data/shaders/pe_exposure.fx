// Tone mapping of the post effects (posteffects\exposure): the scene texture
// (DiffuseSampler, the back-buffer copy) drawn over the whole target, each
// texel times UserParam0_Float4 (the script puts the exposure in x, y and z
// and 1 in w). The geometry is the shared full-screen rectangle (format XT,
// positions 0..1, y up), moved half a pixel up and left as pixel centres lie
// on whole coordinates. The pixel stage reads the centre of the texel its
// coordinate falls in, so that a texture of the target's size comes out
// texel for texel whatever filter the texture has (the back buffer filters
// linearly, and rasterisers place pixel centres a fraction of a pixel apart).

//@vertex
param float4 ScreenSize;        // (1 / width, -1 / height, ...)
out vec2 v_uv;
void main() {
    kyv_outPosition = vec4(kyv_inPosition.xy * 2.0 - 1.0 - ScreenSize.xy, 0.0, 1.0);
    v_uv = kyv_inTexCoord0.xy;
}

//@pixel
param float4 UserParam0_Float4;
param sampler2D DiffuseSampler;
in vec2 v_uv;
void main() {
    vec2 size = vec2(textureSize(DiffuseSampler, 0));
    vec2 uv = (floor(v_uv * size) + 0.5) / size;
    kyv_Color0 = texture(DiffuseSampler, uv) * UserParam0_Float4;
}
