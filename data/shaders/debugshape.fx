// The debug shapes of the command stream (misc\debugshape): positions
// through ViewProjMatrix (world times view-projection), each vertex with its
// own colour (format XC).

//@vertex
param float4x4 ViewProjMatrix;
out vec4 v_colour;
void main() {
    kyv_outPosition = ViewProjMatrix * vec4(kyv_inPosition.xyz, 1.0);
    v_colour = kyv_inColor0;
}

//@pixel
in vec4 v_colour;
void main() {
    kyv_Color0 = v_colour;
}
