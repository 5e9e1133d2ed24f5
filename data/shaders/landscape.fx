// The landscape (materials\landscape). LAYER 0 draws a sector's base, LAYER 1
// one surface layer; see the pattern for which pins pick which.
//
// Vertex inputs. The base's streams are both of format C, whose one 4-byte
// element is read three ways at once; the declaration numbers texture
// coordinates across the streams in order, so:
//  - kyv_inTexCoord1.xy: stream 0's u16 pair as short2, the sector-local
//    grid column and row (0..32; skirt vertices repeat an edge vertex's);
//  - kyv_inTexCoord2.x: stream 1's float, the vertex height (skirt vertices
//    lie 3 units below their edge vertex).
// Layers add stream 2 (NpAp): kyv_inNormal.xyz the ground normal and
// kyv_inNormal.w the vertex's surface byte / 255, kyv_inTangent.xyz the
// tangent along +X (bytes map -1..1 onto 0..1).
//
// Placement: UserParam0_Float(0) = (halfSizeX, halfSizeZ, cellSize, 0),
// UserParam0_Float(1) = (1 / cellsX, 1 / cellsZ, tiling, surface / 255 -
// 0.0001), UserParam0_Float4 = (firstColumn, firstRow, 1, -) of the sector.
// Grid column c, row r of the landscape lies at x = c * cellSize -
// halfSizeX, z = r * cellSize - halfSizeZ; the light and colour maps cover
// the whole landscape with u = c / cellsX, v = 1 - r / cellsZ (the image's
// first row lies along the +z edge: the map as seen from above, +z up).
//
// Colour:
//  - base (LAYER 0): colour map times light map, opaque; with DEPTH_ONLY
//    nothing (the base whose layers hide it writes its depth alone);
//  - layer (LAYER 1): the surface's colour, with the shading and highlights
//    below, times the light map; its alpha the layer's weight times the
//    detail fade. The vertex shader fades by the vertex's distance from
//    the viewer: 1 up to g_falloffStartDist x g_falloffDetailDist, 0 from
//    g_falloffDetailDist on, linear between (FalloffDist.z, .w map the
//    distance onto 0 .. 1 of that span); no fade where the span is empty
//    (FalloffDist.z 0). Where it fades, the base's colour shows through.
//    The weight compares the interpolated surface byte s (0..1) with the
//    layer's threshold t / 255 - 0.0001: 1 from the threshold on, else 0.
//    Layers are drawn in rising t, so a vertex of surface t shows layer t,
//    and a cell between surfaces shows the lower one up to the edge where
//    the upper one's vertices begin. Weights are 0 or 1, so short of the
//    fade a sector submitted more than once in a frame draws the same
//    picture.
//  - TYPE 2, 3, 5, 6 shade the colour by the normal map: the ratio of the
//    sunlight on the mapped normal to that on the ground normal (the sun
//    lies along -LightDir, the direction its light travels; the ground term
//    is held at 0.25 or more), so a flat normal map leaves the light map's
//    shading unchanged (at most 2x);
//  - TYPE 3 and 6 shift the texture coordinates by the parallax height map
//    (UserSampler2.r times ParallaxScaleBias.x plus .z) along the view
//    direction in the surface's frame;
//  - TYPE 4 to 6 add UserSampler1's specular colour times SpecularColor
//    times the Blinn term to the power SpecPower.x.
// Texture coordinates of layers (MAPPING): 0 the grid, (u, v) as the light
// map's times the tiling; 1 planar over the world, (x, z) / sizeX times the
// tiling; 2 the planar mapping turned a quarter turn, (z, -x) / sizeX times
// the tiling, which keeps two layers of one surface from repeating in step.
//
// Projectors: the base's vertex shader also hands on v_world, the world
// position, which shaders\projector.fx (the projectors pass, drawn with
// this same vertex shader so that its depths equal the base's) reads.
//
// Wrap copies: WrapOffset (the block of the draw's wrap copy, 0 for the
// world itself) moves the sector to where the copy is seen. The grid, the
// maps and the planar texture mapping stay in the world's own frame, so a
// copy looks like the world; the shadow lookup and the view direction take
// the moved point (the shadow map holds the casters where they are drawn).
// v_world, read by the projectors, stays in the world's own frame with the
// projectors.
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
// The base and the layers lie on the same depths: the layers' depth test
// against the base below them must not depend on the program.
invariant gl_Position;
param float4x4 ViewProjMatrix;
param float4x4 ShadowMatrix;
param float4 UserParam0_Float[2];
param float4 UserParam0_Float4;
param float4 WrapOffset;
#if LAYER
param float4 ViewerPos;
param float4 FalloffDist;
#endif
out vec2 v_grid;
out vec4 v_shadow;
out vec3 v_world;
#if LAYER
out vec2 v_uv;
out float v_surface;
out vec3 v_normal;
out vec3 v_tangent;
out vec3 v_binormal;
out vec3 v_toEye;
out float v_fade;
#endif
void main() {
    vec4 placement = UserParam0_Float(0);
    vec4 scales = UserParam0_Float(1);
    vec2 cell = UserParam0_Float4.xy + kyv_inTexCoord1.xy;
    vec3 world = vec3(cell.x * placement.z - placement.x, kyv_inTexCoord2.x,
                      cell.y * placement.z - placement.y);
    vec3 placed = world + WrapOffset.xyz;
    kyv_outPosition = ViewProjMatrix * vec4(placed, 1.0);
    v_world = world;
    v_shadow = ShadowMatrix * vec4(placed, 1.0);
    v_grid = vec2(cell.x * scales.x, 1.0 - cell.y * scales.y);
#if LAYER
    float tiling = scales.z;
    vec3 normal = kyv_inNormal.xyz * 2.0 - 1.0;
    vec3 tangent = kyv_inTangent.xyz * 2.0 - 1.0;
    float sizeX = placement.z > 0.0 && scales.x > 0.0 ? placement.z / scales.x : 1.0;
#if MAPPING == 0
    v_uv = v_grid * tiling;
    v_tangent = tangent;
    v_binormal = cross(normal, tangent); // v grows towards -z
#elif MAPPING == 1
    v_uv = world.xz / sizeX * tiling;
    v_tangent = tangent;
    v_binormal = cross(tangent, normal); // v grows towards +z
#else
    v_uv = vec2(world.z, -world.x) / sizeX * tiling;
    v_tangent = cross(tangent, normal); // u grows towards +z
    v_binormal = -tangent;              // v grows towards -x
#endif
    v_normal = normal;
    v_surface = kyv_inNormal.w;
    v_toEye = ViewerPos.xyz - placed;
    v_fade = FalloffDist.z > 0.0 ? 1.0 - clamp(length(v_toEye) * FalloffDist.z + FalloffDist.w, 0.0, 1.0) : 1.0;
#endif
}

//@pixel
param sampler2D LightmapSampler;
in vec2 v_grid;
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
#if LAYER
param float4 UserParam0_Float[2];
param float4 LightDir;
param sampler2D DiffuseSampler;
#if TYPE != 1 && TYPE != 4
param sampler2D NormalSampler;
#endif
#if TYPE == 3 || TYPE == 6
param sampler2D UserSampler2;
param float4 ParallaxScaleBias;
#endif
#if TYPE >= 4
param float4 SpecularColor;
param sampler2D UserSampler1;
param float4 SpecPower;
#endif
in vec2 v_uv;
in float v_surface;
in vec3 v_normal;
in vec3 v_tangent;
in vec3 v_binormal;
in vec3 v_toEye;
in float v_fade;

vec3 SafeNormalize(vec3 v, vec3 fallback) {
    float size = length(v);
    return size > 1e-6 ? v / size : fallback;
}

void main() {
    float weight = v_surface >= UserParam0_Float(1).w ? 1.0 : 0.0;

    vec3 normal = SafeNormalize(v_normal, vec3(0.0, 1.0, 0.0));
    vec3 tangent = SafeNormalize(v_tangent, vec3(1.0, 0.0, 0.0));
    vec3 binormal = SafeNormalize(v_binormal, vec3(0.0, 0.0, 1.0));
    vec3 toEye = SafeNormalize(v_toEye, normal);
    vec2 uv = v_uv;
#if TYPE == 3 || TYPE == 6
    vec3 eye = vec3(dot(toEye, tangent), dot(toEye, binormal), dot(toEye, normal));
    float height = texture(UserSampler2, uv).r * ParallaxScaleBias.x + ParallaxScaleBias.z;
    uv += height * eye.xy / max(eye.z, 0.1);
#endif
    vec3 colour = texture(DiffuseSampler, uv).rgb;
    vec3 mapped = normal;
#if TYPE != 1 && TYPE != 4
    vec3 local = texture(NormalSampler, uv).xyz * 2.0 - 1.0;
    mapped = SafeNormalize(local.x * tangent + local.y * binormal + local.z * normal, normal);
    vec3 sun = SafeNormalize(-LightDir.xyz, vec3(0.0, 1.0, 0.0));
    float level = max(dot(normal, sun), 0.25);
    colour *= clamp(max(dot(mapped, sun), 0.0) / level, 0.0, 2.0);
#endif
#if TYPE >= 4
    vec3 toSun = SafeNormalize(-LightDir.xyz, vec3(0.0, 1.0, 0.0));
    vec3 halfway = SafeNormalize(toSun + toEye, mapped);
    float shine = pow(max(dot(mapped, halfway), 0.0), max(SpecPower.x, 1.0));
    colour += texture(UserSampler1, uv).rgb * SpecularColor.rgb * shine;
#endif
    float shade = 1.0 - 0.5 * (1.0 - SunShare());
    kyv_Color0 = vec4(colour * texture(LightmapSampler, v_grid).rgb * shade, weight * v_fade);
}
#elif defined(DEPTH_ONLY)
// The depth alone: the pass writes no colour channel.
void main() {
    kyv_Color0 = vec4(0.0);
}
#else
param sampler2D ColormapSampler;
void main() {
    vec3 light = texture(LightmapSampler, v_grid).rgb;
    float shade = 1.0 - 0.5 * (1.0 - SunShare());
    kyv_Color0 = vec4(texture(ColormapSampler, v_grid).rgb * light * shade, 1.0);
}
#endif
