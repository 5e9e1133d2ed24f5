// The command stream's textured rectangles (misc\rect2d). The geometry is the
// shared unit-square rectangle (format XT, y up); UserParam1_Float4 places it
// in pixels from the top left (x, y, width, height), UserParam0_Float4
// multiplies the texel (colour and alpha).

//@vertex
param float4 ScreenSize;        // (1 / width, -1 / height, ...)
param float4 UserParam1_Float4;
out vec2 v_uv;
void main() {
    // Pixel centres lie on whole coordinates: the edges go half a pixel out.
    vec2 corner = vec2(kyv_inPosition.x, 1.0 - kyv_inPosition.y);
    vec2 pixel = UserParam1_Float4.xy + corner * UserParam1_Float4.zw - 0.5;
    kyv_outPosition = vec4(pixel * 2.0 * ScreenSize.xy + vec2(-1.0, 1.0), 0.0, 1.0);
    v_uv = kyv_inTexCoord0.xy;
}

//@pixel
param float4 UserParam0_Float4;
param sampler2D DiffuseSampler;
in vec2 v_uv;
void main() {
    kyv_Color0 = texture(DiffuseSampler, v_uv) * UserParam0_Float4;
}
