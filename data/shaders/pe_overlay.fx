// A texture over a view's screen area (posteffects\overlay). The geometry is
// the full-screen rectangle or one of its halves (format XT, positions
// 0..1 of the screen, y up, texture coordinates to match), moved half a
// pixel up and left as pixel centres lie on whole coordinates; the pixel is
// DiffuseSampler's texel there.

//@vertex
param float4 ScreenSize;        // (1 / width, -1 / height, ...)
out vec2 v_uv;
void main() {
    kyv_outPosition = vec4(kyv_inPosition.xy * 2.0 - 1.0 - ScreenSize.xy, 0.0, 1.0);
    v_uv = kyv_inTexCoord0.xy;
}

//@pixel
param sampler2D DiffuseSampler;
in vec2 v_uv;
void main() {
    kyv_Color0 = texture(DiffuseSampler, v_uv);
}
