// Lens flares (materials\flares): a camera-facing textured square added to
// the picture.
//
// Vertex inputs (the particle storage's sprite geometry, quad 0): a corner
// kyv_inPosition.xy (x and y -0.5 or 0.5).
//
// InstanceData: (position, base size) and (PAIR(red, blue), PAIR(green,
// visibility x 253.44), size warp, the scene item's value, unused here).
// The square's side is base size x (distance x 0.1) ^ size warp, the
// distance from the eye to the flare; its colour is the flare's colour
// times its visibility. Wrap copies are moved by WrapOffset.

//@vertex
param float4x4 ViewProjMatrix;
param float4x3 ViewMatrixInv;
param float4 ViewerPos;
param float4 WrapOffset;
param float4 InstanceData[2];
out vec2 v_uv;
out vec3 v_colour;
// Two bytes (h, l) of PAIR.
vec2 Pair(float f) {
    float x = f - 32768.0;
    float h = floor(x);
    return vec2(h, (x - h) * 256.0);
}
void main() {
    vec4 a = InstanceData(0);
    vec4 b = InstanceData(1);
    vec3 centre = a.xyz + WrapOffset.xyz;
    float distance = max(length(centre - ViewerPos.xyz) * 0.1, 1e-4);
    float size = a.w * pow(distance, b.z);
    vec3 right = ViewMatrixInv[0].xyz;
    vec3 up = ViewMatrixInv[1].xyz;
    vec2 corner = kyv_inPosition.xy;
    vec3 world = centre + (right * corner.x + up * corner.y) * size;
    kyv_outPosition = ViewProjMatrix * vec4(world, 1.0);
    vec2 rb = Pair(b.x);
    vec2 gv = Pair(b.y);
    v_colour = vec3(rb.x, gv.x, rb.y) * (1.0 / 255.0) * (gv.y * (1.0 / 253.44));
    v_uv = vec2(corner.x + 0.5, 0.5 - corner.y);
}

//@pixel
param sampler2D DiffuseSampler;
in vec2 v_uv;
in vec3 v_colour;
void main() {
    vec4 c = texture(DiffuseSampler, v_uv);
    kyv_Color0 = vec4(c.rgb * c.a * v_colour, 1.0);
}
