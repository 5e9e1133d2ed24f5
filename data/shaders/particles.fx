// Particles (materials\particles\*). The particle visualizers write no
// vertices: each draw is a batch of particles packed into InstanceData
// (code/src/particles/ParticlePacking.h gives the bit patterns), and this
// shader places, sizes, turns and colours them. TYPE is the visualizer kind
// (the material's Type pin), LIGHTS the number of point lights (the Light
// pin, 0 to 6).
//
// Decoding: a packed value is a float whose bit pattern holds the fields;
// subtracting the base is exact, and the integer and fraction parts of the
// rest are the fields:
//   U16 (scale)      8192 + v / 1024        -> scale = f - 8192
//   S16 (twist)      8192 + (v + 32768)/1024 -> radians = f - 8192 - 32
//   PAIR (colour)    32768 + h + l / 256    -> two bytes
//   FRAME            128 + m / n            -> the frame's place m / n in the atlas
//   SCALE_FRAME      65536 + s + m / n      -> scale s / 1024 and the frame's place
//   DIR (direction)  16384 + a + b / 512    -> two 9-bit values (256 = 0)
//
// Sprites (TYPE 0, 2-4, 6-11) use the shared sprite geometry: vertex 4q + k
// of quad q has the corner (+-0.5, +-0.5) as its position and 2q as its
// first blend index, so particle q reads InstanceData(2q) = A and (2q + 1)
// = B. A.xyz is the world position, B.xy the colour PAIR(R, B), PAIR(G, A);
// the rest by kind:
//   0 sprites                       B.z scale
//   2 sprites_rotation              B.z scale, B.w twist
//   3 sprites_sizable               B.z scaleX, B.w scaleY
//   4 sprites_rotation_sizable      A.w twist, B.z scaleX, B.w scaleY
//   6 anim_sprites                  B.z scale, B.w FRAME
//   7 anim_sprites_rotation         A.w FRAME, B.z scale, B.w twist
//   8 anim_sprites_sizable          A.w FRAME, B.z scaleX, B.w scaleY
//   9 anim_sprites_rotation_sizable A.w twist, B.z scaleX, B.w SCALE_FRAME(scaleY)
//  10 sprites_vel_rotated           A.w scaleX, B.z DIR(dx, dy), B.w DIR(scaleY / 4, dz)
//  11 anim_sprites_vel_rotated      A.w SCALE_FRAME(scaleX), B.z, B.w as 10
// A sprite faces the camera (ViewMatrixInv's first two rows are the
// camera's right and up): scaleX wide and scaleY high in world units, turned
// by twist about the view axis, or, for the vel_rotated kinds, with its up
// along the velocity's direction as the camera sees it (straight up when the
// velocity points at the camera). The texture spans the quad; the anim
// kinds show frame m of a horizontal atlas of n frames, u from m / n to
// (m + 1) / n (UserParam0_Float = 1 / n).
//
// Streaks (TYPE 1) read three values from the quad's second blend index 3q:
// (x, y, z, U16 width), the colour as four floats, and the tail vector T
// (the velocity times tail size / 15). The quad runs from the particle back
// to the particle - T, the width across it, facing the camera as far as a
// strip along T can; the texture's v runs from the head (0) to the tail (1).
//
// Models (TYPE 5) draw the visualizer's model: copy c of the mesh (its first
// blend index) reads InstanceData(2c) = (x, y, z, S) and (2c + 1) =
// (PAIR(R, B), PAIR(G, A), Q1, Q2). S = 4096 + a + b / 2048 gives the scale
// a / 64 (x and z) and the height factor b / 32 - 32 (y is scaled by both);
// Q1 = 2048 + X + Z / 4096 and Q2 = 2048 + Y + W / 4096 the quaternion
// (X / 1024 - 1, Y / 1024 - 1, Z / 2048 - 1, W / 2048 - 1), which turns
// the vertex as the engine's Quat::RotateVector does.
//
// Light (LightsColors, 1 + 2 x LIGHTS rows, filled by the particle effect
// instance; the layout trail.fx reads):
//   row 0          the ambient term (rgb) and the alpha factor (a), both
//                  about 0.5 for a neutral instance and taken twice
//   row 1 + 2i     point light i: world position (xyz) and
//                  1 / (far - near) of its fall-off (w)
//   row 2 + 2i     point light i: colour times intensity (rgb) and
//                  -near / (far - near) (w)
// A particle's colour is multiplied by twice the ambient + the sum over the
// first LIGHTS lights of colour x clamp(1 - (d x row(1 + 2i).w +
// row(2 + 2i).w), 0, 1), d the distance from the light to the particle's
// centre (the light is whole within near and gone beyond far); a model
// vertex also by the half Lambert term of its normal. Its alpha is
// multiplied by twice the ambient alpha, clamped to 0..1. Wrap copies are
// moved by WrapOffset; the light is taken where the particle itself lies.
// The decoding is the same as trail.fx's: keep the two alike.
//
// The pixel is the texture times the colour; ADDITIVE 1 weights the colour
// by its alpha for an additive blend, OPAQUE 1 drops pixels whose alpha is
// below one half.

//@vertex
param float4x4 ViewProjMatrix;
param float4x3 ViewMatrixInv;
param float4 ViewerPos;
param float4 WrapOffset;
param float4 InstanceData[216];
param float4 LightsColors[13];
#if TYPE == 6 || TYPE == 7 || TYPE == 8 || TYPE == 9 || TYPE == 11
param float UserParam0_Float;
#endif
out vec2 v_uv;
out vec4 v_colour;

float Scale16(float f) { return f - 8192.0; }
float Twist16(float f) { return f - 8224.0; }
// Two bytes (h, l) of PAIR.
vec2 Pair(float f) {
    float x = f - 32768.0;
    float h = floor(x);
    return vec2(h, (x - h) * 256.0);
}
vec4 PairColour(vec4 b) {
    vec2 rb = Pair(b.x);
    vec2 ga = Pair(b.y);
    return vec4(rb.x, ga.x, rb.y, ga.y) * (1.0 / 255.0);
}
// (scale, frame place) of SCALE_FRAME.
vec2 ScaleFrame(float f) {
    float x = f - 65536.0;
    float s = floor(x);
    return vec2(s * (1.0 / 1024.0), x - s);
}
// (a, b) of DIR.
vec2 Dir(float f) {
    float x = f - 16384.0;
    float a = floor(x);
    return vec2(a, (x - a) * 512.0);
}

// The colour c lit at p: rgb times the ambient and point lights, alpha
// times the block's alpha factor; n is used (half Lambert) when useNormal
// is 1.
vec4 Lit(vec4 c, vec3 p, vec3 n, float useNormal) {
    vec4 ambient = LightsColors(0);
    vec3 light = ambient.rgb * 2.0;
#if LIGHTS > 0
    for (int i = 0; i < LIGHTS; ++i) {
        vec4 place = LightsColors(1 + 2 * i);
        vec4 tint = LightsColors(2 + 2 * i);
        vec3 toLight = place.xyz - p;
        float d = length(toLight);
        float facing = d > 0.0 ? 0.5 + 0.5 * dot(n, toLight / d) : 1.0;
        light += tint.rgb * clamp(1.0 - (d * place.w + tint.w), 0.0, 1.0) * mix(1.0, facing, useNormal);
    }
#endif
    return vec4(c.rgb * light, c.a * clamp(ambient.a * 2.0, 0.0, 1.0));
}

#if TYPE != 5 && TYPE != 1
// The near bound of sprites: the share of the screen a camera-facing quad
// of edges width and height (world vectors across the view) covers at
// centre, and from it the factor on the sprite's alpha: 1 up to
// NEAR_FADE_SHARE, falling to 0 at NEAR_CUT_SHARE and beyond, and 0 for a
// sprite whose centre is not in front of the eye. The corners of such a
// quad lie at the centre's depth, so the share is exact (before the
// quad is cut to the screen's edges); a turn about the view axis keeps it.
// Dust and smoke drifting past the camera would otherwise cover the screen
// many times over.
const float NEAR_FADE_SHARE = 0.0625;
const float NEAR_CUT_SHARE = 0.25;
float NearFade(vec3 centre, vec3 width, vec3 height) {
    float w = (ViewProjMatrix * vec4(centre, 1.0)).w;
    if (w <= 1e-6) return 0.0;
    vec2 x = (ViewProjMatrix * vec4(width, 0.0)).xy;
    vec2 y = (ViewProjMatrix * vec4(height, 0.0)).xy;
    // The quad's area in clip units over w squared is its area on the
    // screen, which spans 2 x 2.
    float share = abs(x.x * y.y - x.y * y.x) / (4.0 * w * w);
    return clamp((NEAR_CUT_SHARE - share) / (NEAR_CUT_SHARE - NEAR_FADE_SHARE), 0.0, 1.0);
}
#endif

#if TYPE == 5
// v times the rotation matrix of the unit quaternion q (row vectors).
vec3 Turn(vec3 v, vec4 q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    return vec3(v.x * (1.0 - 2.0 * (y * y + z * z)) + v.y * 2.0 * (x * y - w * z) + v.z * 2.0 * (x * z + w * y),
                v.x * 2.0 * (x * y + w * z) + v.y * (1.0 - 2.0 * (x * x + z * z)) + v.z * 2.0 * (y * z - w * x),
                v.x * 2.0 * (x * z - w * y) + v.y * 2.0 * (y * z + w * x) + v.z * (1.0 - 2.0 * (x * x + y * y)));
}
// Two quaternion components of Q1 or Q2 (the middle of their steps).
vec2 TurnPair(float f) {
    float x = f - 2048.0;
    float h = floor(x);
    float l = (x - h) * 4096.0;
    return vec2((h + 0.5) * (1.0 / 1024.0) - 1.0, (l + 0.5) * (1.0 / 2048.0) - 1.0);
}
#endif

void main() {
    vec3 right = ViewMatrixInv[0].xyz;
    vec3 up = ViewMatrixInv[1].xyz;
    vec2 corner = kyv_inPosition.xy;
#if TYPE == 5
    int copy = clamp(int(kyv_inBlendIndices.x + 0.5), 0, 107);
    vec4 a = InstanceData(2 * copy);
    vec4 b = InstanceData(2 * copy + 1);
    float s = a.w - 4096.0;
    float sa = floor(s);
    float scale = sa * (1.0 / 64.0);
    float height = (s - sa) * 64.0 - 32.0;
    vec2 q1 = TurnPair(b.z);
    vec2 q2 = TurnPair(b.w);
    vec4 q = normalize(vec4(q1.x, q2.x, q1.y, q2.y));
    vec3 local = kyv_inPosition.xyz * vec3(scale, scale * height, scale);
    vec3 normal = normalize(Turn(kyv_inNormal.xyz, q) + vec3(0.0, 1e-6, 0.0));
    kyv_outPosition = ViewProjMatrix * vec4(a.xyz + WrapOffset.xyz + Turn(local, q), 1.0);
    vec4 colour = PairColour(b);
    v_colour = Lit(colour, a.xyz, normal, 1.0);
    v_uv = kyv_inTexCoord0.xy;
#elif TYPE == 1
    int q = clamp(int(kyv_inBlendIndices.y + 0.5), 0, 213);
    vec4 a = InstanceData(q);
    vec4 colour = InstanceData(q + 1);
    vec3 tail = InstanceData(q + 2).xyz;
    float width = Scale16(a.w);
    vec3 head = a.xyz + WrapOffset.xyz;
    vec3 side = cross(tail, ViewerPos.xyz - head);
    float sideLength = length(side);
    side = sideLength > 1e-6 ? side / sideLength : right;
    vec3 world = head + side * (corner.x * width) + tail * (corner.y - 0.5);
    kyv_outPosition = ViewProjMatrix * vec4(world, 1.0);
    v_colour = Lit(colour, a.xyz, vec3(0.0, 1.0, 0.0), 0.0);
    v_uv = vec2(corner.x + 0.5, 0.5 - corner.y);
#else
    int q = clamp(int(kyv_inBlendIndices.x + 0.5), 0, 214);
    vec4 a = InstanceData(q);
    vec4 b = InstanceData(q + 1);
    float sx = 0.0, sy = 0.0, angle = 0.0, frame = 0.0;
    vec3 across = right, along = up;
#if TYPE == 0
    sx = sy = Scale16(b.z);
#elif TYPE == 2
    sx = sy = Scale16(b.z);
    angle = Twist16(b.w);
#elif TYPE == 3
    sx = Scale16(b.z);
    sy = Scale16(b.w);
#elif TYPE == 4
    angle = Twist16(a.w);
    sx = Scale16(b.z);
    sy = Scale16(b.w);
#elif TYPE == 6
    sx = sy = Scale16(b.z);
    frame = b.w - 128.0;
#elif TYPE == 7
    frame = a.w - 128.0;
    sx = sy = Scale16(b.z);
    angle = Twist16(b.w);
#elif TYPE == 8
    frame = a.w - 128.0;
    sx = Scale16(b.z);
    sy = Scale16(b.w);
#elif TYPE == 9
    angle = Twist16(a.w);
    sx = Scale16(b.z);
    vec2 sf = ScaleFrame(b.w);
    sy = sf.x;
    frame = sf.y;
#elif TYPE == 10 || TYPE == 11
#if TYPE == 10
    sx = Scale16(a.w);
#else
    vec2 sf = ScaleFrame(a.w);
    sx = sf.x;
    frame = sf.y;
#endif
    vec2 dxy = Dir(b.z);
    vec2 syz = Dir(b.w);
    sy = syz.x * (1.0 / 256.0);
    vec3 direction = vec3(dxy.x, dxy.y, syz.y) - 256.0;
    vec2 onScreen = vec2(dot(direction, right), dot(direction, up));
    float screenLength = length(onScreen);
    onScreen = screenLength > 1e-3 ? onScreen / screenLength : vec2(0.0, 1.0);
    along = right * onScreen.x + up * onScreen.y;
    across = right * onScreen.y - up * onScreen.x;
#endif
    vec2 c = corner * vec2(sx, sy);
    float cs = cos(angle), sn = sin(angle);
    c = vec2(c.x * cs - c.y * sn, c.x * sn + c.y * cs);
    vec3 centre = a.xyz + WrapOffset.xyz;
    float nearFade = NearFade(centre, across * sx, along * sy);
    vec3 world = centre + across * c.x + along * c.y;
    // A sprite past the bound collapses to a point outside the view: no
    // pixel of it is drawn.
    kyv_outPosition = nearFade > 0.0 ? ViewProjMatrix * vec4(world, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
    vec4 colour = PairColour(b);
    v_colour = Lit(colour, a.xyz, vec3(0.0, 1.0, 0.0), 0.0);
    v_colour.a *= nearFade;
    v_uv = vec2(corner.x + 0.5, 0.5 - corner.y);
#if TYPE == 6 || TYPE == 7 || TYPE == 8 || TYPE == 9 || TYPE == 11
    v_uv.x = frame + v_uv.x * UserParam0_Float;
#endif
#endif
}

//@pixel
param sampler2D DiffuseSampler;
in vec2 v_uv;
in vec4 v_colour;
void main() {
    vec4 c = texture(DiffuseSampler, v_uv) * v_colour;
#if OPAQUE
    if (c.a < 0.5) discard;
    c.a = 1.0;
#endif
#if ADDITIVE
    c.rgb *= c.a;
#endif
    kyv_Color0 = c;
}
