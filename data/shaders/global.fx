// The global shader parameters: the registers the renderer uploads them to
// before every draw, per stage (vertex register, pixel register, count; 1024
// = the stage does not read it). The renderer and the shader tool both read
// this section; shaders declare the globals they read with "param" lines
// (see tools/shaders/ShaderTool.h) and the tool puts them on these registers.
//
// Vertex float registers 0-19 and pixel float registers 0-9 belong to the
// globals; material parameters take the registers above them. Global
// samplers sit on pixel samplers 12-15, leaving 0-3 (read by the material
// key) and the rest to materials.
/**BEGIN_GLOBAL_PARAMS**/
float4x4 ViewProjMatrix     : VSPS_REG(0, 1024, 4);
float4x3 ViewMatrixInv      : VSPS_REG(4, 1024, 3);
float4 ViewerPos            : VSPS_REG(7, 0, 1);
float4 GlobalTime           : VSPS_REG(8, 1, 1);
float4 ScreenSize           : VSPS_REG(9, 2, 1);
float4 FogTerm              : VSPS_REG(10, 3, 1);
float4 FogColor             : VSPS_REG(1024, 4, 1);
float4 LightDir             : VSPS_REG(11, 5, 1);
float4 SpecularColor        : VSPS_REG(1024, 6, 1);
float4 ProjectionData       : VSPS_REG(12, 7, 1);
float4 FalloffDist          : VSPS_REG(13, 8, 1);
float4 WrapOffset           : VSPS_REG(14, 1024, 1);
float4x4 ShadowMatrix       : VSPS_REG(15, 1024, 4);
float4 ShadowProps          : VSPS_REG(19, 9, 1);
sampler2D DepthSampler      : VSPS_SAMP(1024, 12, 1);
sampler2D ShadowMapSampler  : VSPS_SAMP(1024, 13, 1);
sampler2D ShadowMapSampler2 : VSPS_SAMP(1024, 14, 1);
sampler2D BackBufferSampler : VSPS_SAMP(1024, 15, 1);
/**END_GLOBAL_PARAMS**/
