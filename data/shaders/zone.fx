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

//@vertex
param float4x4 ViewProjMatrix;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
void main() {
    v_world = kyv_inPosition.xyz;
    v_normal = kyv_inNormal.xyz * 2.0 - 1.0;
    v_uv = kyv_inTexCoord0.xy;
    kyv_outPosition = ViewProjMatrix * vec4(kyv_inPosition.xyz, 1.0);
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
    kyv_Color0 = vec4(colour * light, 1.0);
}
