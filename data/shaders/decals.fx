// Decals (materials\decals): copies of scene triangles under a decal, cut to
// the decal's box, drawn over the surface in the decals pass. Vertex format
// XNpApBpTTn as the decal builders pack it:
//  - kyv_inPosition.xyz: world position (the surface's own, so the depths
//    match the surface's: less-or-equal test, no write, a small pull towards
//    the eye);
//  - kyv_inNormal: xyz the surface normal (bytes mapping -1..1 onto 0..1),
//    w 1 when the decal's tangent axis has z >= 0, else 0;
//  - kyv_inTangent: the source's tangent or colour (not read);
//  - kyv_inBinormal: x, y the decal's half sizes per texture unit along u
//    and v (byte / 15.9375 world units, at most 16), z, w the tangent axis's
//    x and y (bytes mapping -1..1 onto 0..1);
//  - kyv_inTexCoord0.xy, T: packed u and packed v (below);
//  - kyv_inTexCoord1.xy, Tn: the surface's own texture coordinates (short2
//    over -1..1): on the landscape its light map's (u = column / cellsX,
//    v = 1 - row / cellsZ, as shaders\landscape.fx samples the map).
//
// Packed u: -U for permanent decals (the sign bit set, so U = 0 gives -0.0);
// U + s for timed and per-frame decals, s the game time of the decal's
// building modulo 1024 seconds in 1/16 s steps (0..16383). U lies in
// 0..0.999, so floor(T.x) = s and U = T.x - s.
// Packed v: T.y = 16 floor(1024 V1) + alpha + 8 with alpha in -8..7.99:
// V1 = floor(T.y / 16) / 1024, the texture's v = V1 - 1, and the vertex
// alpha = T.y - 16 floor(T.y / 16) - 8 (interpolated, then clamped to 0..1).
//
// Fading: UserParam0_Float4 = (life, fade share, -, -), the decal system
// sets (35, 0.2). A timed decal of age t seconds of game time (now taken
// from GlobalTime.y, the render time, which the frame recorder hands the
// game time; both clocks are compared modulo 1024 s) is drawn fully up to
// (1 - share) x life = 28 s, then fades linearly to nothing at life = 35 s;
// from then on its triangles are moved off the picture. The decal system
// drops timed decals from its blocks 35 s after their group of 32 is
// complete, and closes a group still filling after 960 s, so no decal is
// kept long enough for its age to wrap round. Permanent decals never fade.
//
// The sun's shadow below is read with SUN_SHADOWS 1 only (the pattern gives
// it while g_drawShadows draws shadow maps); with 0 nothing is shadowed.
//
// Colour: c = DiffuseSampler at (U, v); a = clamp(vertex alpha, 0, 1) x c.a
// x fade. BLEND (the pattern's Type pin) picks the mix with the picture:
//  - 0, 2 and 3 (alpha, on a surface of that shading code; all but 1 are
//    lit as zone geometry): c.rgb lit by the ambient term
//    (UserParam1_Float4.rgb) plus LIGHTS point lights and the sun's shadow,
//    alpha-blended by a;
//  - 1 (alpha on a light-mapped surface, the landscape): c.rgb times
//    LightmapSampler at Tn and the sun's shadow, alpha-blended by a; the
//    point lights are not added (the landscape takes none, and its decals
//    stay as bright as the ground round them);
//  - 4 (modulate): the picture times mix(1, c.rgb, a);
//  - 5 (modulate2x): the picture times 2 mix(0.5, c.rgb, a), which can
//    lighten as well as darken;
//  - 6 (add): c.rgb x a added;
//  - 7 (alien): alpha-blended by a like 0, but unlit: the texture's own
//    colour, which shows in the dark as in the light.
// PARALLAX (the User0 pin, the kind's material type 1) reads NormalSampler
// as the decal's relief: rgb the normal in the decal's frame (x along +u,
// y along +v, z out of the surface), alpha the height; the texture
// coordinates shift by (height x ParallaxScaleBias.x + .z) world units
// along the view direction in that frame, turned into texture units by
// the decal's half sizes, and the lit kinds light the mapped normal. Flat
// kinds (PARALLAX 0) read no normal texture.
//
// Point lights (LIGHTS 0 to 4, bound per instance for the draw's light set):
// LightsPos(j) = (x, y, z, 0), LightsColors(j) = colour x intensity;
// LightsSize holds each light's fade as k = 1 / (end - start) and b = -start
// x k, light 0 in (0).x/(0).w, 1 in (0).y/(0).z, 2 in (1).y/(1).z, 3 in
// (1).x/(1).w. Light j at distance d along l adds fade x colour x max(n.l,
// 0), fade = clamp(1 - (d k + b), 0, 1).
//
// Wrap copies: WrapOffset (the block of the draw's wrap copy, 0 for the
// world itself) moves the triangles to where the copy is seen, as it moves
// the surface under them. v_world stays in the world's own frame with the
// lights and projectors; v_eye is the viewer brought into that frame (the
// copy's viewer) for the parallax; the shadow lookup takes the moved point.
//
// Projectors (PROJECTORS 1 to 3, the ProjLights pin): a second draw of an
// alpha kind's decal adds the light its projectors throw (ProjLights,
// ProjColors, ProjLightsSamplers as shaders\projector.fx reads them) times
// a: the projectors pass lit the surface before the decal covered it by a,
// so this gives the covered share its light back. Alpha 0: the target's
// alpha stays.

//@vertex
invariant gl_Position;
param float4x4 ViewProjMatrix;
param float4x4 ShadowMatrix;
param float4 GlobalTime;
param float4 UserParam0_Float4;
param float4 WrapOffset;
param float4 ViewerPos;
out vec3 v_world;
out vec3 v_eye;
out vec4 v_shadow;
out vec3 v_normal;
out vec3 v_tangent;
out vec2 v_uv;
out vec2 v_tn;
out vec2 v_sizes;
out float v_alpha;
out float v_fade;

// 1 up to (1 - share) x life, then down to 0 at life.
float Fade(float age) {
    float life = UserParam0_Float4.x;
    float span = life * UserParam0_Float4.y;
    if (span <= 0.0) return age < life ? 1.0 : 0.0;
    return clamp((life - age) / span, 0.0, 1.0);
}

void main() {
    vec2 t = kyv_inTexCoord0.xy;
    float u;
    float fade = 1.0;
    if ((floatBitsToUint(t.x) >> 31) != 0u) {
        u = -t.x; // permanent
    } else {
        float stamp = floor(t.x);
        u = t.x - stamp;
        float age = mod(GlobalTime.y, 1024.0) - stamp / 16.0;
        if (age < 0.0) age += 1024.0;
        fade = Fade(age);
    }
    float steps = floor(t.y / 16.0);
    v_uv = vec2(u, steps / 1024.0 - 1.0);
    v_alpha = t.y - steps * 16.0 - 8.0;
    v_fade = fade;

    v_world = kyv_inPosition.xyz;
    v_normal = kyv_inNormal.xyz * 2.0 - 1.0;
    vec2 axis = kyv_inBinormal.zw * 2.0 - 1.0;
    float z = sqrt(max(1.0 - dot(axis, axis), 0.0));
    v_tangent = vec3(axis, kyv_inNormal.w > 0.5 ? z : -z);
    v_sizes = kyv_inBinormal.xy * (255.0 / 15.9375);
    v_tn = kyv_inTexCoord1.xy;
    vec3 placed = kyv_inPosition.xyz + WrapOffset.xyz;
    v_eye = ViewerPos.xyz - WrapOffset.xyz;
    v_shadow = ShadowMatrix * vec4(placed, 1.0);
    // A faded-out decal is moved off the picture whole (all corners of its
    // triangles share its stamp).
    kyv_outPosition = fade > 0.0 ? ViewProjMatrix * vec4(placed, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}

//@pixel
param sampler2D DiffuseSampler;
#if PARALLAX
param sampler2D NormalSampler;
param float4 ParallaxScaleBias;
#endif
#if BLEND <= 3 && !PROJECTORS && SUN_SHADOWS
param float4 ShadowProps;
param sampler2D ShadowMapSampler;
#endif
#if BLEND == 1 && !PROJECTORS
param sampler2D LightmapSampler;
#elif BLEND <= 3 && !PROJECTORS
param float4 UserParam1_Float4;
#if LIGHTS > 0
param float4 LightsPos[4];
param float4 LightsColors[4];
param float4 LightsSize[2];
#endif
#endif
#if PROJECTORS
param float4 ProjLights[12];
param float4 ProjColors[3];
param sampler2D ProjLightsSamplers[3];
#endif
in vec3 v_world;
in vec3 v_eye;
in vec4 v_shadow;
in vec3 v_normal;
in vec3 v_tangent;
in vec2 v_uv;
in vec2 v_tn;
in vec2 v_sizes;
in float v_alpha;
in float v_fade;

vec3 SafeNormalize(vec3 v, vec3 fallback) {
    float size = length(v);
    return size > 1e-6 ? v / size : fallback;
}

#if BLEND <= 3 && !PROJECTORS && SUN_SHADOWS
// The share of sunlight reaching the pixel, 0 (in shadow) .. 1, as
// shaders\zone.fx reads the shadow map.
float SunShare() {
    if (v_shadow.w <= 0.0) return 1.0;
    vec2 uv = v_shadow.xy / v_shadow.w;
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return 1.0;
    float nearness = 1.0 - clamp(v_shadow.z / v_shadow.w, 0.0, 1.0) + ShadowProps.x;
    ivec2 size = textureSize(ShadowMapSampler, 0);
    ivec2 texel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - ivec2(1));
    vec2 moments = texelFetch(ShadowMapSampler, texel, 0).rg;
    if (moments.x <= nearness) return 1.0;
    float variance = max(moments.y - moments.x * moments.x, 2e-5);
    float ahead = moments.x - nearness;
    float share = variance / (variance + ahead * ahead);
    return clamp((share - 0.25) / 0.75, 0.0, 1.0);
}
#else
// Shadow maps off (g_drawShadows 0, the patterns' SUN_SHADOWS 0): nothing
// casts, so every point is lit, and neither the map nor v_shadow is read.
float SunShare() {
    return 1.0;
}
#endif

#if BLEND != 1 && BLEND <= 3 && !PROJECTORS && LIGHTS > 0
vec3 PointLight(int j, vec3 normal, float k, float b) {
    vec3 toLight = LightsPos(j).xyz - v_world;
    float d = length(toLight);
    vec3 l = d > 1e-6 ? toLight / d : normal;
    float fade = clamp(1.0 - (d * k + b), 0.0, 1.0);
    return fade * LightsColors(j).rgb * max(dot(normal, l), 0.0);
}
#endif

#if PROJECTORS
// The light projector k throws onto v_world through its image (as
// shaders\projector.fx computes it).
vec3 ProjectorLight(int k, sampler2D image) {
    vec4 p = vec4(v_world, 1.0);
    float x = dot(p, ProjLights(4 * k + 0));
    float y = dot(p, ProjLights(4 * k + 1));
    float f = dot(p, ProjLights(4 * k + 2));
    vec4 scales = ProjLights(4 * k + 3);
    float depth = f * scales.z + scales.w;
    float safe = f > 1e-6 ? f : 1e-6;
    vec2 uv = vec2(0.5 + x * scales.x / safe, 0.5 - y * scales.y / safe);
    vec2 inset = 0.5 / vec2(textureSize(image, 0));
    vec3 texel = texture(image, clamp(uv, inset, 1.0 - inset)).rgb;
    bool inside = f > 1e-6 && depth >= 0.0 && depth <= 1.0 && uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 &&
                  uv.y <= 1.0;
    return inside ? texel * ProjColors(k).rgb : vec3(0.0);
}
#endif

void main() {
    vec3 normal = SafeNormalize(v_normal, vec3(0.0, 1.0, 0.0));
    vec2 uv = v_uv;
#if PARALLAX
    // The decal's frame: +u runs against the tangent axis, +v along
    // normal x (+u).
    vec3 tangent = SafeNormalize(-v_tangent - normal * dot(normal, -v_tangent), vec3(1.0, 0.0, 0.0));
    vec3 binormal = cross(normal, tangent);
    vec3 toEye = SafeNormalize(v_eye - v_world, normal);
    vec3 eye = vec3(dot(toEye, tangent), dot(toEye, binormal), dot(toEye, normal));
    vec4 relief = texture(NormalSampler, uv);
    float height = relief.a * ParallaxScaleBias.x + ParallaxScaleBias.z;
    // World units to texture units: a texture unit spans twice the half size.
    vec2 perUnit = 0.5 / max(v_sizes, vec2(1.0 / 15.9375));
    uv += height * eye.xy / max(eye.z, 0.1) * perUnit;
    vec3 local = texture(NormalSampler, uv).xyz * 2.0 - 1.0;
    normal = SafeNormalize(local.x * tangent + local.y * binormal + local.z * normal, normal);
#endif
    vec4 texel = texture(DiffuseSampler, uv);
    float cover = clamp(v_alpha, 0.0, 1.0) * v_fade;
    float a = clamp(cover * texel.a, 0.0, 1.0);

#if PROJECTORS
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
    kyv_Color0 = vec4(light * a, 0.0);
#elif BLEND == 1
    vec3 light = texture(LightmapSampler, v_tn).rgb;
    kyv_Color0 = vec4(texel.rgb * light * (1.0 - 0.5 * (1.0 - SunShare())), a);
#elif BLEND <= 3
    vec3 light = UserParam1_Float4.rgb;
#if LIGHTS > 0
    vec4 k = vec4(LightsSize(0).x, LightsSize(0).y, LightsSize(1).y, LightsSize(1).x);
    vec4 b = vec4(LightsSize(0).w, LightsSize(0).z, LightsSize(1).z, LightsSize(1).w);
    light += PointLight(0, normal, k.x, b.x);
#endif
#if LIGHTS > 1
    light += PointLight(1, normal, k.y, b.y);
#endif
#if LIGHTS > 2
    light += PointLight(2, normal, k.z, b.z);
#endif
#if LIGHTS > 3
    light += PointLight(3, normal, k.w, b.w);
#endif
    kyv_Color0 = vec4(texel.rgb * light * (1.0 - 0.5 * (1.0 - SunShare())), a);
#elif BLEND == 4
    kyv_Color0 = vec4(mix(vec3(1.0), texel.rgb, a), 1.0);
#elif BLEND == 5
    // Alpha 0.5: the destination's alpha comes out unchanged (2 x 0.5 x a).
    kyv_Color0 = vec4(mix(vec3(0.5), texel.rgb, a), 0.5);
#elif BLEND == 6
    kyv_Color0 = vec4(texel.rgb * a, 0.0);
#else
    kyv_Color0 = vec4(texel.rgb * a, a); // pre-multiplied
#endif
}
