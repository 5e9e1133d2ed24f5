// Zone geometry (materials\zone). Vertex format XNpTn: position, normal
// (bytes mapping -1..1 onto 0..1), texture coordinates (short2 over -1..1).
// LIGHTS (0 to 4) point lights, TEXTURED 1 reads DiffuseSampler.
//
// Colour = UserParam0_Float4.rgb (times the texel with TEXTURED) times
// (UserParam1_Float4.rgb, the ambient term, plus the sum over the lights).
// Light j at distance d along direction l from the surface gives
//   fade * (first colour * max(n.l, 0) + second colour * max(-n.l, 0)),
// fade = clamp(1 - (d * k + b), 0, 1): 1 up to the falloff start, 0 from the
// radius on. The second colour lights the side turned away from the light
// (black by default). A light whose radius is at or below its falloff start
// gets the shortest fading span in its block (k = 1e4): it ends at its radius.
//
// Projectors: the projectors pass draws with this vertex shader (the same
// depths as the opacity pass) and shaders\projector.fx, which reads v_world.
//
// Wrap copies: WrapOffset (the block of the draw's wrap copy) moves the
// geometry to where the copy is seen; 0 for the world itself. v_world
// stays in the world's own frame, where the leaf's lights and projectors
// are; the sun's shadow map holds the casters where they are drawn, so the
// shadow lookup takes the moved point.
//
// Sun shadows: with SUN_SHADOWS 1 (the patterns give it while g_drawShadows
// draws shadow maps) every draw receives them; with 0 SunShare is 1 and
// neither the map nor v_shadow is read. ShadowMatrix takes a world point
// to the shadow map's texture space (u w, v w, depth w, w); ShadowMapSampler
// holds the casters as shaders\model.fx encodes them (r the mean nearness to
// the light, 1 - depth, g its square; 0 where nothing casts). A point whose
// own nearness (plus the bias ShadowProps.x) reaches the stored mean is lit;
// one behind it is lit by the share the spread of the occluders' nearness
// leaves (Chebyshev's bound, its low part cut to keep light from bleeding
// through overlapping casters). Points outside the map, behind the light's
// projection centre or beyond its far end (nearness 0) are lit. Shadow
// darkens the colour by at most half.

//@vertex
// The projectors pass links this shader with another pixel shader: its
// depth test against the opacity pass must not depend on the program.
invariant gl_Position;
param float4x4 ViewProjMatrix;
param float4x4 ShadowMatrix;
param float4 WrapOffset;
out vec3 v_world;
out vec4 v_shadow;
out vec3 v_normal;
out vec2 v_uv;
void main() {
    vec3 placed = kyv_inPosition.xyz + WrapOffset.xyz;
    v_world = kyv_inPosition.xyz;
    v_normal = kyv_inNormal.xyz * 2.0 - 1.0;
    v_uv = kyv_inTexCoord0.xy;
    v_shadow = ShadowMatrix * vec4(placed, 1.0);
    kyv_outPosition = ViewProjMatrix * vec4(placed, 1.0);
}

//@pixel
param float4 UserParam0_Float4;
param float4 UserParam1_Float4;
#if TEXTURED
param sampler2D DiffuseSampler;
#endif
#if LIGHTS > 0
param float4 LightsPos[4];
param float4 LightsColors[8];
param float4 LightsSize[2];
#endif
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
#if SUN_SHADOWS
param float4 ShadowProps;
param sampler2D ShadowMapSampler;
in vec4 v_shadow;

// The share of sunlight reaching the pixel, 0 (in shadow) .. 1.
float SunShare() {
    if (v_shadow.w <= 0.0) return 1.0;
    vec2 uv = v_shadow.xy / v_shadow.w;
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return 1.0;
    float nearness = 1.0 - clamp(v_shadow.z / v_shadow.w, 0.0, 1.0) + ShadowProps.x;
    // The nearest texel, fetched: the map is blurred already, and a
    // fetch never takes the sampler's anisotropic path (the map has one
    // level, and software rasterisers filter it texel by texel).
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

#if LIGHTS > 0
vec3 PointLight(int j, vec3 normal, float k, float b) {
    vec3 toLight = LightsPos(j).xyz - v_world;
    float d = length(toLight);
    vec3 l = d > 1e-6 ? toLight / d : normal;
    float fade = clamp(1.0 - (d * k + b), 0.0, 1.0);
    float facing = dot(normal, l);
    return fade * (LightsColors(j).rgb * max(facing, 0.0) + LightsColors(LIGHTS + j).rgb * max(-facing, 0.0));
}
#endif

void main() {
    float size = length(v_normal);
    vec3 normal = size > 1e-6 ? v_normal / size : vec3(0.0, 1.0, 0.0);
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
    vec3 colour = UserParam0_Float4.rgb;
#if TEXTURED
    colour *= texture(DiffuseSampler, v_uv).rgb;
#endif
    kyv_Color0 = vec4(colour * light * (1.0 - 0.5 * (1.0 - SunShare())), 1.0);
}
