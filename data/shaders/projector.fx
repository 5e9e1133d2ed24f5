// Projected light: the pixel shader of the "projectors" pass, shared by the
// zone, landscape and model patterns (their own vertex shaders place the
// geometry exactly as in the opacity pass and hand on v_world, the world
// position). PROJECTORS (1 to 3) is the number of projectors lighting the
// draw, as the ProjLights pin gives it.
//
// Per projector k (bound per instance by the scene):
//  - ProjLights(4k + 0..2): rows mapping a world point (x, y, z, 1) onto the
//    projector's right, up and forward axes, measured from its position;
//  - ProjLights(4k + 3): (0.5 / tan(fov / 2) / aspect, 0.5 / tan(fov / 2),
//    1 / (far - near), -near / (far - near));
//  - ProjColors(k): the colour (r, g, b, a from 0xAARRGGBB); its alpha is
//    not read;
//  - ProjLightsSamplers(k): the image.
//
// A projector lights a point when the point lies in its frustum: forward
// distance f > 0 with depth f / (far - near) - near / (far - near) in
// [0, 1], and image coordinates u = 0.5 + right * sx / f, v = 0.5 - up *
// sy / f in [0, 1]. u grows along the right axis and v against the up axis
// (the image's first row along the up edge of the frustum), so seen from
// the projector's position the image reads as drawn, not mirrored. The
// light added is texel(uv).rgb * ProjColors(k).rgb, summed over the
// projectors; the patterns blend it additively over what the opacity and
// land details passes drew (depth test less or equal, no depth write),
// with alpha 0 so the target's alpha stays. Shadows and fog do not change
// it.

//@pixel
param float4 ProjLights[12];
param float4 ProjColors[3];
param sampler2D ProjLightsSamplers[3];
in vec3 v_world;

// The light projector k throws onto v_world through its image.
vec3 ProjectorLight(int k, sampler2D image) {
    vec4 p = vec4(v_world, 1.0);
    float x = dot(p, ProjLights(4 * k + 0));
    float y = dot(p, ProjLights(4 * k + 1));
    float f = dot(p, ProjLights(4 * k + 2));
    vec4 scales = ProjLights(4 * k + 3);
    float depth = f * scales.z + scales.w;
    float safe = f > 1e-6 ? f : 1e-6;
    vec2 uv = vec2(0.5 + x * scales.x / safe, 0.5 - y * scales.y / safe);
    // Read outside the test, so the texture's derivatives stay defined, and
    // half a texel in from the edges, so that filtering with wrapped
    // addressing does not blend in the opposite edge.
    vec2 inset = 0.5 / vec2(textureSize(image, 0));
    vec3 texel = texture(image, clamp(uv, inset, 1.0 - inset)).rgb;
    bool inside = f > 1e-6 && depth >= 0.0 && depth <= 1.0 && uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 &&
                  uv.y <= 1.0;
    return inside ? texel * ProjColors(k).rgb : vec3(0.0);
}

void main() {
    vec3 light = vec3(0.0);
#if PROJECTORS >= 1
    light += ProjectorLight(0, ProjLightsSamplers(0));
#endif
#if PROJECTORS >= 2
    light += ProjectorLight(1, ProjLightsSamplers(1));
#endif
#if PROJECTORS >= 3
    light += ProjectorLight(2, ProjLightsSamplers(2));
#endif
    kyv_Color0 = vec4(light, 0.0);
}
