// One direction of the shadow map's blur (materials\shadowblur). The maps
// hold two moments of the casters' nearness to the light (see
// shaders\model.fx); averaging them is what the receivers expect, and a
// cleared texel (0, 0) averages in as "no occluder", so a caster's edge
// fades out over the kernel. Five taps, weights 1 4 6 4 1 / 16, one texel
// apart along UserParam0_Float4.xy (1, 0 across, 0, 1 down); its z (the
// shadow step) is not read: the kernel is a fixed number of texels.
//
// The pixel reads the texel under it (gl_FragCoord is the written texel's
// centre, and the maps are the same size), so the result does not depend on
// the viewport, which the scene insets by one texel, nor on the sampler's
// filter. Taps past the map's edge read the edge texel.

//@vertex
// Not moved by half a pixel: the rectangle covers every pixel centre of the
// viewport, edges included.
void main() {
    kyv_outPosition = vec4(kyv_inPosition.xy * 2.0 - 1.0, 0.0, 1.0);
}

//@pixel
param float4 UserParam0_Float4;
param sampler2D DiffuseSampler;
void main() {
    ivec2 size = textureSize(DiffuseSampler, 0);
    ivec2 at = ivec2(gl_FragCoord.xy);
    ivec2 step = ivec2(UserParam0_Float4.xy + 0.5);
    const float weights[5] = float[5](1.0, 4.0, 6.0, 4.0, 1.0);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 5; ++i) {
        ivec2 tap = clamp(at + step * (i - 2), ivec2(0), size - 1);
        sum += weights[i] * texelFetch(DiffuseSampler, tap, 0);
    }
    kyv_Color0 = sum / 16.0;
}
