// The grass's draw path against bare OpenGL drawing the same blades, in one
// run.
//
// GrassSystem::Render of 4,096 blades (the bundled grass_blade model of 64
// copies, the bundled grass pattern, one alpha-tested lightmapped kind, one
// area), recorded into the render queue and drawn by DrawRenderQueue on the
// OpenGL layer (SDL offscreen video, Mesa): per frame the system culls and
// stages every instance and submits 64 draws of 64 instances, the queue
// walks its passes and draws them. Against it, on a bare 3.3 core context
// (bench/BareGlSupport.h): one glDrawElementsInstanced of the one blade, 4,096
// instances, the same 32 bytes per instance as two per-instance vertex
// attributes, a program doing the pattern's placement, wind bend, fade and
// colour, the same wind rows and area rows as uniforms and the same two
// solid textures. Both draw a 256 x 256 target seen from the same camera;
// the pictures are compared once before timing (counters "covered" and
// "differing", in pixels). Wall-clock time, each frame ended by glFinish.
// Target: the grass path within 1.5x of the bare draw.
//
// Run: kyv_scene_bench --benchmark_filter=Grass (medians of 5 repetitions)
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BareGlSupport.h"
#include "RenderBenchSupport.h"
#include "render/Camera.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "scene/GrassSystem.h"
#include "scene/Scene.h"
#include "platform/gfx/GfxDevice.h"
#include "render/MaterialManager.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenGrass.h"
#include "tools/model/ModelGenerators.h"

namespace {

using namespace kyv;
namespace fs = std::filesystem;

// Side of the square target in pixels. Both sides size their targets from it, the bare pixel shift
// is divided by it, and the coverage limit in Compare scales with its square.
constexpr uint32_t kTarget = 256;
constexpr uint32_t kSide = 64; // blades per row and column
constexpr uint32_t kBlades = kSide * kSide;
// The blades span 63 * 0.3 = 18.9 units, so 9.45 to either side of the centre. In the area's
// frame, turned by 0.3 radians, a corner blade lies about 9.45 * (0.955 + 0.296) = 11.8 from the
// centre, just inside the half extent of 12. A wider spacing needs a larger area too.
constexpr float kSpacing = 0.3f;
constexpr float kCentreX = 32.0f, kCentreZ = 36.0f;
constexpr char kLevel[] = "levels/grassbench/grid";
// Names the same file that WriteBenchFiles writes with forward slashes; the two spellings have to
// change together.
constexpr char kDescription[] = "gamedata\\grass\\bench.txt";
// Given without extension: WriteBenchFiles puts field.tga and field_lm.tga into this folder.
constexpr char kColormap[] = "levels\\grassbench\\field";
constexpr uint32_t kColour = 0xFF5AA032u;  // colour map
constexpr uint32_t kLight = 0xFFE6E6E6u;   // light map
// Opaque black, which Compare relies on: a pixel of the engine's picture counts as covered when it
// is not zero. The bare side clears to the same colour.
constexpr uint32_t kBackground = 0xFF000000u;
// One alpha-tested, lightmapped kind of blades: every instance drawn opaque,
// the fade (D = 170) far beyond the field.
constexpr char kBenchDescription[] = "grass blade\n{\n    model models\\misc\\grass_blade\n"
                                     "    wind_intensity 1.0\n    dist_factor 1.0\n    alpha_test\n    lightmap\n}\n";

// The eye inside the level's one hull zone (0..64 x 0..16 x 0..64), above
// the field's near edge, looking at its middle.
const Vec3 kEye{kCentreX, 15.0f, 0.5f};
const Vec3 kLookAt{kCentreX, 0.0f, kCentreZ};

// Builds the grass data of the level: one area, one kind and a single run holding all blades.
// Size, angle, wind index and tint come from the blade's number alone, so each run of the bench
// gets the same field. Their periods 11, 17, 4 and 13 share no factor and repeat together only
// after 9,724 blades, so no two of the 4,096 blades have all four values in common.
levelgen::GrassFileDesc BenchGrass() {
    levelgen::GrassFileDesc grass;
    grass.descriptionPath = kDescription;
    levelgen::GrassAreaDesc area;
    area.colormap = kColormap;
    area.centre[0] = kCentreX;
    area.centre[2] = kCentreZ;
    area.halfExtent[0] = area.halfExtent[2] = 12.0f;
    area.halfExtent[1] = 2.0f;
    area.angle = 0.3f;
    grass.areas.push_back(area);
    grass.kindCount = 1;
    grass.runs.assign(1, std::vector<std::vector<levelgen::GrassInstanceDesc>>(1));
    for (uint32_t i = 0; i < kBlades; ++i) {
        levelgen::GrassInstanceDesc g;
        // The half step centres the grid: column 0 gives 32 + (0 - 32 + 0.5) * 0.3 = 22.55 and
        // column 63 gives 41.45, equally far from kCentreX.
        g.x = kCentreX + (float(i % kSide) - kSide / 2.0f + 0.5f) * kSpacing;
        g.z = kCentreZ + (float(i / kSide) - kSide / 2.0f + 0.5f) * kSpacing;
        g.y = 0.0f;
        // Runs from 1.0 to 1.5 in eleven steps; blade 1 gives 7 % 11 = 7 and so 1.35.
        g.size = 1.0f + 0.5f * float((i * 7) % 11) / 10.0f;
        g.angle = 0.37f * float(i % 17);
        // Stays within 0 to 3. The bare shader takes three wind rows per index, so these blades
        // read rows 0 to 11.
        g.windIndex = float(i % 4);
        // Runs from 0.85 to 1.15; blade 1 gives 5 % 13 = 5 and so 0.975.
        g.tint = 0.85f + 0.3f * float((i * 5) % 13) / 12.0f;
        grass.runs[0][0].push_back(g);
    }
    return grass;
}

// A checker whose two colours are equal is a plain image, so texture filtering and small
// differences in coordinates cannot change the sampled colour.
std::vector<uint8_t> Solid(uint32_t argb) {
    return levelgen::EncodeCheckerTexture(4, argb, argb);
}

// Fills a new data folder with copied materials and models and a generated level. The copies use
// the throwing form of copy_file without an overwrite option, so a file already at the destination
// or absent from the source ends in an exception.
void WriteBenchFiles(const std::string& data) {
    const fs::path from(KYV_SOURCE_DATA);
    fs::create_directories(data + "/materials/misc");
    fs::copy_file(from / "materials/misc/rect2d.mmp", data + "/materials/misc/rect2d.mmp");
    for (const char* pattern : {"grass.mmp", "zone.mmp"})
        fs::copy_file(from / "materials" / pattern, data + "/materials/" + pattern);
    fs::create_directories(data + "/models/misc");
    fs::create_directories(data + "/gamedata/grass");
    for (const char* file : {"models/misc/grass_blade.mdf", "models/misc/default_grass.mdf", "gamedata/wind.dat"})
        fs::copy_file(from / file, data + "/" + file);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything can read it.
    std::ofstream(data + "/gamedata/grass/bench.txt") << kBenchDescription;
    std::string error;
    modeltool::WriteGrass(data + "/models/misc/grass_blade", modeltool::GrassShape::Blade, modeltool::kGrassBatch,
                          error);
    modeltool::WriteGrass(data + "/models/misc/default_grass", modeltool::GrassShape::Placeholder,
                          modeltool::kGrassBatch, error);
    // One cell of 64 units, the hull zone that kEye and the blade field are placed in.
    levelgen::LevelDesc level = levelgen::MakeGridLevel(1, 0, 64.0f);
    // The scene folder levels/grassbench/grid is the level's grass folder.
    level.files.push_back({"grid/grass.dat", levelgen::EncodeGrassFile(BenchGrass())});
    level.files.push_back({"field.tga", Solid(kColour)});
    level.files.push_back({"field_lm.tga", Solid(kLight)});
    levelgen::WriteLevel(level, data + "/levels/grassbench");
    fs::create_directories(data + "/textures/misc");
    std::vector<uint8_t> checker = levelgen::EncodeCheckerTexture(8, 0xFFFF00FFu, 0xFF000000u);
    std::ofstream(data + "/textures/misc/no_texture.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(checker.data()), std::streamsize(checker.size()));
}

// The folder is made on the first call and its path reused for the rest of the process. The video
// driver is set here, ahead of device creation, and the final 0 keeps a value the caller has
// already put in the environment.
const std::string& BenchRoot() {
    static const std::string root = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        return bench::MakeShaderCacheFolder("scene_grass", "kyv-grassbench", &WriteBenchFiles);
    }();
    return root;
}

bool ServeBenchFolder() {
    return bench::ServeBenchRoot(BenchRoot());
}


// What the engine's frame used, handed to the bare side: the view, the
// staged instances, the wind rows and the material constants.
struct Reference {
    // Maps world space straight to clip space, without the detour over the eye that the engine's
    // pushed matrices take.
    Matrix4 viewProj;
    std::vector<GrassInstance> instances;
    float windRows[kGrassWindRows][4] = {};
    // x and y hold the fade's offset and slope: fade = x - y * distance. The other two stay zero.
    float fade[4] = {};
    float area[2][4] = {};
    std::vector<uint32_t> picture; // 0xRRGGBB, row 0 at the top
    uint32_t draws = 0;
    // The bare side allocates its own targets with this count, so both sides rasterise the same
    // number of samples.
    uint32_t samples = 1; // of the device's scene targets
};

// The engine side: device, material manager, models, the level with its
// grass, the camera's matrices pushed and one visibility pass.
class EngineSide {
public:
    // Null after a complete set-up. The constructor stops at the first failure, so callers must
    // test this before using the object; grass may still be null then.
    const char* error = nullptr;
    GrassSystem* grass = nullptr;
    // The scene keeps the address of this member while the level is loaded, so the object must
    // stay where it was built.
    Camera camera;

    // Brings the engine up in order of need: files, device, materials, models, level, camera. Each
    // flag is set as soon as its stage is up, which lets the destructor undo a set-up that stopped
    // halfway.
    EngineSide() {
        if (!ServeBenchFolder()) {
            error = "no bench folder";
            return;
        }
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        if (!rend::Init() || !rend::CreateDevice(kTarget, kTarget, false)) {
            error = "no OpenGL device";
            return;
        }
        m_device = true;
        if ((error = bench::StartBenchMaterials()) != nullptr) return;
        if (!ModelManager::Create()) {
            error = "no model manager";
            return;
        }
        m_models = true;
        if (Cvar* wrap = FindCvar("wrap_enable")) wrap->SetFromString("0");
        if (!GetScene().Load(kLevel) || !GetScene().m_grass) {
            error = "the level or its grass did not load";
            return;
        }
        m_scene = true;
        grass = GetScene().m_grass;
        // A partly loaded field would make the engine's timing look better than it is, so a count
        // other than 4,096 is refused, with what did load printed for diagnosis.
        if (grass->GetAreas().empty() || grass->CountInstances() != kBlades) {
            std::fprintf(stderr, "scene_grass: %zu areas, %u kinds, %u instances, description '%s'\n",
                         grass->GetAreas().size(), grass->GetKindCount(), grass->CountInstances(),
                         grass->GetDescriptionPath());
            error = "the level's grass did not load whole";
            return;
        }
        // Square, to match the kTarget x kTarget picture.
        camera.m_aspect = 1.0f;
        camera.m_farPlane = 600.0f;
        camera.m_position = kEye;
        camera.m_target = kLookAt;
        camera.m_changed = 1;
        GetScene().m_viewCameras[0] = &camera;
        Camera* cameras[1] = {&camera};
        GetScene().UpdateVisibility(cameras, 1);
        // The world matrix moves points by minus the eye and the next one moves them back before
        // the view and projection. With row vectors the two cancel, so the whole equals
        // ViewProj(), while positions after the world step are relative to the eye.
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(kEye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(kEye) * ViewProj());
    }

    // Tears down in reverse, users before what they use: queued work first, then the level, the
    // models and at last the device.
    ~EngineSide() {
        rend::ClearRenderQueue();
        if (m_scene) {
            // The scene must not keep a pointer to the camera member, which dies with this object,
            // so the fixed camera takes its place before unloading.
            GetScene().m_viewCameras[0] = &GetScene().GetFixedCamera();
            GetScene().Unload();
        }
        if (m_device) GetScene().Shutdown();
        if (m_models) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        if (m_device) rend::Shutdown();
    }

    // View comes first because points are row vectors here. The constructor and Capture both call
    // this, so the engine's draw and the bare side's uniform rest on the same matrix.
    Matrix4 ViewProj() const {
        Matrix4 view, projection;
        camera.GetViewMatrix(view);
        camera.GetProjectionMatrix(projection);
        return view * projection;
    }

    // One frame: the grass staged and submitted, the queue drawn into the
    // scene targets.
    void Frame() const {
        grass->Render();
        rend::DrawRenderQueue(0);
        // Drops what this frame submitted; otherwise the next frame would draw it again beside its
        // own grass.
        rend::ClearRenderQueue();
    }

    // Kept apart from Frame so that the timed loop does not pay for clearing. It reads the device
    // from the renderer's globals, so it needs a live EngineSide although it is static.
    static void Clear() {
        rend::RenderGlobals& globals = rend::Globals();
        globals.device->SetRenderTarget(0, globals.sceneColor);
        globals.device->SetDepthStencilSurface(globals.sceneDepth);
        rend::ClearNow(kBackground, 5);
    }


    // The reference frame from cleared targets, with what the bare side needs.
    bool Capture(Reference& out) const {
        Clear();
        // The grass system's draw count keeps running, so one frame's draws are the difference of
        // two readings.
        const uint32_t before = grass->GetDrawCount();
        Frame();
        out.draws = grass->GetDrawCount() - before;
        out.picture = bench::ReadSceneColor();
        out.viewProj = ViewProj();
        out.samples = std::max<uint32_t>(1, rend::Globals().msaa.samples);
        // Staging happens inside Frame, so this has to follow it. The instances are copied because
        // the Reference is used after the engine is gone.
        out.instances.assign(grass->GetStaged(), grass->GetStaged() + grass->GetStagedCount());
        std::memcpy(out.windRows, grass->GetWindRows(), sizeof out.windRows);
        // The fade and the area rows as the grass system sets them.
        const float d = FindCvar("g_grassMaxDistance")->GetFloat() * 1.0f;
        const float e = FindCvar("g_grassFalloffSoftness")->GetFloat();
        // This reduces to 1 / (e * d), so the fade is (d - distance) / (e * d): 0 at d and 1 from
        // d * (1 - e) inwards. With d = 170 and an e of 0.2 it would be 1 up to 136, 0.5 at 153
        // and 0 at 170. The softness must not be zero.
        const float g = 1.0f / (d - (d - e * d));
        out.fade[0] = g * d;
        out.fade[1] = g;
        const GrassArea& area = grass->GetAreas().at(0);
        // The rows turn a world x and z into map coordinates: subtract the area's centre, turn by
        // minus its angle, scale by the extents and add 0.5. The centre lands on (0.5, 0.5). In
        // the turned frame, 12 units along x give u = 1, and 12 units along z give v = 0, since b
        // is negative.
        const float s = std::sin(-area.angle), c = std::cos(-area.angle);
        const float a = 0.5f / area.halfExtent[0], b = -0.5f / area.halfExtent[2];
        const float cx = area.centre[0], cz = area.centre[2];
        const float rows[2][4] = {{a * c, a * s, 0.5f - a * (cx * c + cz * s), 0.0f},
                                  {-b * s, b * c, 0.5f + b * (cx * s - cz * c), 0.0f}};
        std::memcpy(out.area, rows, sizeof rows);
        // False as well when culling drops a single blade, so the camera must keep the whole field
        // in view; otherwise the two sides would draw different amounts.
        return out.instances.size() == kBlades && out.picture.size() == size_t(kTarget) * kTarget;
    }

private:
    bool m_device = false;
    bool m_models = false;
    bool m_scene = false;
};

// The bare side's program: the grass pattern's alpha-tested, lightmapped
// technique written for per-instance attributes.
constexpr char kBareVertex[] = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_place;
layout(location = 3) in vec4 a_extra;
uniform mat4 u_viewProj;
uniform vec4 u_wind[18];
uniform vec4 u_fade;
uniform vec4 u_area[2];
uniform vec4 u_intensity;
uniform vec3 u_viewer;
uniform vec2 u_adjust;
out vec2 v_uv;
out float v_fade;
out float v_tint;
void main() {
    float c = cos(a_extra.x);
    float s = sin(a_extra.x);
    vec3 local = a_position * a_place.w;
    vec3 offset = vec3(local.x * c + local.z * s, local.y, -local.x * s + local.z * c);
    float weight = clamp(a_uv.y * u_intensity.x, 0.0, 1.0);
    if (weight > 0.0) {
        int row = 3 * clamp(int(a_extra.y + 0.5), 0, 5);
        vec3 bent = offset.x * u_wind[row].xyz + offset.y * u_wind[row + 1].xyz + offset.z * u_wind[row + 2].xyz;
        offset = mix(offset, bent, weight);
    }
    vec4 p = u_viewProj * vec4(a_place.xyz + offset, 1.0);
    p.xy += u_adjust * p.w;
    gl_Position = p;
    v_fade = clamp(u_fade.x - u_fade.y * length(a_place.xyz - u_viewer), 0.0, 1.0);
    vec4 ground = vec4(a_place.x, a_place.z, 1.0, 0.0);
    v_uv = vec2(dot(ground, u_area[0]), dot(ground, u_area[1]));
    v_tint = a_extra.z;
}
)";

// The alpha test becomes a discard below half fade. The farthest blade is about 48 units from the
// eye, far short of the fade, so the field stays whole. With a tint of 1 a pixel comes out near
// (81, 144, 45): the colour map's 90, 160, 50 times 230/255.
constexpr char kBarePixel[] = R"(#version 330 core
uniform sampler2D u_colormap;
uniform sampler2D u_lightmap;
in vec2 v_uv;
in float v_fade;
in float v_tint;
layout(location = 0) out vec4 o_colour;
void main() {
    vec3 colour = texture(u_colormap, v_uv).rgb * texture(u_lightmap, v_uv).rgb * v_tint;
    if (v_fade < 0.5) discard;
    o_colour = vec4(colour, 1.0);
}
)";

// The bare side: its own context and target, the blade's buffers, the
// instance buffer, the program and its uniforms.
class BareSide {
public:
    // Null when the object is ready to draw; the constructor returns at the first failure and the
    // destructor copes with what exists by then.
    const char* error = nullptr;
    GLsizei indexCount = 0;

    // Sets all drawing state once: program, vertex array, textures and depth test stay bound, so
    // Frame has little to do but draw. The reference is read only here and everything needed is
    // uploaded.
    explicit BareSide(const Reference& ref) {
        if (!m_target.Open(kTarget)) {
            error = "no bare OpenGL context";
            return;
        }
        // Clip control is core from OpenGL 4.5 and an extension before that; the 3.3 context alone
        // does not promise it.
        if (!epoxy_has_gl_extension("GL_ARB_clip_control") && epoxy_gl_version() < 45) {
            error = "no glClipControl";
            return;
        }
        // The device's conventions: row 0 at the top, depth 0..1.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // Drawn with the device's multisampling into targets of our own,
        // resolved into the bare target every frame as the queue resolves
        // its scene colour.
        GLint resolved = 0;
        // The framebuffer bound at this point is the bare target's own. It is noted before m_fbo
        // replaces the binding, as the place to resolve into.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &resolved);
        m_resolved = GLuint(resolved);
        m_samples = GLsizei(ref.samples);
        glGenRenderbuffers(2, m_buffers);
        glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[0]);
        // Colour and depth need the same sample count, or the framebuffer is incomplete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_RGBA8, kTarget, kTarget);
        glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[1]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, GL_DEPTH_COMPONENT24, kTarget, kTarget);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_buffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_buffers[1]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            error = "the bare target is incomplete";
            return;
        }

        // One blade, as the model's first copy.
        modeltool::ModelFileDesc model;
        std::string modelError;
        // The same blade shape the engine's model is built from, but a single copy, since here the
        // instancing supplies all repetitions.
        if (!modeltool::MakeGrass(modeltool::GrassShape::Blade, 1, model, modelError)) {
            error = "no blade";
            return;
        }
        const modeltool::ModelMeshDesc& mesh = model.meshes[0];
        std::vector<float> vertices;
        for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
            // Source vertices are 32 bytes apart, with the position in bytes 0 to 11 and the
            // texture coordinate in bytes 20 to 27. Only these are kept, packed to 20 bytes;
            // vertex 2 starts at byte 64 and its coordinate at 84.
            const uint8_t* v = mesh.streams[0].bytes.data() + size_t(i) * 32;
            float f[5];
            std::memcpy(f, v, 12);
            std::memcpy(f + 3, v + 20, 8);
            vertices.insert(vertices.end(), f, f + 5);
        }
        indexCount = GLsizei(mesh.indices.size());
        glGenVertexArrays(1, &m_vao);
        // Bound before the buffers because the vertex array records the attribute pointers and the
        // index buffer binding made from here on.
        glBindVertexArray(m_vao);
        GLuint buffers[3];
        glGenBuffers(3, buffers);
        m_vertices = buffers[0];
        m_indices = buffers[1];
        m_instances = buffers[2];
        glBindBuffer(GL_ARRAY_BUFFER, m_vertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
        // Two bytes per index, in step with GL_UNSIGNED_SHORT in Frame.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * 2), mesh.indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, m_instances);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ref.instances.size() * sizeof(GrassInstance)),
                     ref.instances.data(), GL_STATIC_DRAW);
        for (GLuint k = 0; k < 2; ++k) {
            glEnableVertexAttribArray(2 + k);
            // Location 2 reads bytes 0 to 15 (place and size), location 3 bytes 16 to 31 (angle,
            // wind index, tint). The stride of 32 is written out, so GrassInstance must keep that
            // size and order.
            glVertexAttribPointer(2 + k, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(uintptr_t(16 * k)));
            // Advances once per instance instead of once per vertex; without it the vertices of
            // one blade would read different blades' data.
            glVertexAttribDivisor(2 + k, 1);
        }
        m_instanceCount = GLsizei(ref.instances.size());

        m_program = bench::MakeProgram(kBareVertex, kBarePixel);
        GLint linked = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
        if (!linked) {
            error = "the bare program did not link";
            return;
        }
        glUseProgram(m_program);
        float matrix[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) matrix[r * 4 + c] = ref.viewProj.m[r][c];
        glUniformMatrix4fv(glGetUniformLocation(m_program, "u_viewProj"), 1, GL_FALSE, matrix);
        // The shader's array has 18 rows, three for each of six wind indices, so kGrassWindRows
        // must agree with it.
        glUniform4fv(glGetUniformLocation(m_program, "u_wind"), GLsizei(kGrassWindRows), &ref.windRows[0][0]);
        glUniform4fv(glGetUniformLocation(m_program, "u_fade"), 1, ref.fade);
        glUniform4fv(glGetUniformLocation(m_program, "u_area"), 2, &ref.area[0][0]);
        // Repeats wind_intensity 1.0 from kBenchDescription.
        glUniform4f(glGetUniformLocation(m_program, "u_intensity"), 1.0f, 0.0f, 0.0f, 0.0f);
        glUniform3f(glGetUniformLocation(m_program, "u_viewer"), kEye.x, kEye.y, kEye.z);
        // A pixel is 2/256 wide in clip units, so this shifts the picture by 15/32 of a pixel to
        // the right and down. The shader multiplies it by w so that it survives the perspective
        // divide. Another shift would move blade edges and could raise the differing count.
        glUniform2f(glGetUniformLocation(m_program, "u_adjust"), (15.0f / 16.0f) / float(kTarget),
                    -(15.0f / 16.0f) / float(kTarget));
        glUniform1i(glGetUniformLocation(m_program, "u_colormap"), 0);
        glUniform1i(glGetUniformLocation(m_program, "u_lightmap"), 1);
        glGenTextures(2, m_textures);
        const uint32_t texels[2] = {kColour, kLight};
        for (int t = 0; t < 2; ++t) {
            glActiveTexture(GL_TEXTURE0 + GLenum(t));
            glBindTexture(GL_TEXTURE_2D, m_textures[t]);
            const std::vector<uint32_t> solid(16, texels[t]);
            // A 0xAARRGGBB word lies in little-endian memory as B, G, R, A, hence GL_BGRA.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, solid.data());
            // Only level 0 exists. The default minifying filter wants mipmaps and would leave the
            // texture incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glEnable(GL_DEPTH_TEST);
        // Equal depth has to pass: repeated frames draw the same blades at the same depth, and a
        // strict test would reject their pixels before any colour is written.
        glDepthFunc(GL_LEQUAL);
        // Blades are seen from both sides, and the upper-left origin also reverses the apparent
        // winding.
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
    }

    // Every group is guarded by its handle, so a half-built object is fine. The target closes last
    // because the deletions need its context.
    ~BareSide() {
        if (m_program) glDeleteProgram(m_program);
        if (m_vao) {
            glDeleteVertexArrays(1, &m_vao);
            const GLuint buffers[3] = {m_vertices, m_indices, m_instances};
            glDeleteBuffers(3, buffers);
            glDeleteTextures(2, m_textures);
        }
        if (m_fbo) {
            glDeleteFramebuffers(1, &m_fbo);
            glDeleteRenderbuffers(2, m_buffers);
        }
        m_target.Close();
    }

    // One draw for the whole field, then a colour resolve into the bare target. A multisampled
    // blit must not scale, so both rectangles are equal. The bindings are left changed, which is
    // why each frame starts by binding m_fbo.
    void Frame() const {
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glDrawElementsInstanced(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr, m_instanceCount);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolved);
        glBlitFramebuffer(0, 0, kTarget, kTarget, 0, 0, kTarget, kTarget, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    std::vector<uint32_t> Picture() const {
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Frame();
        // Pixels cannot be read from a multisampled framebuffer, so the resolved one is read. With
        // the upper-left origin its first row is already the top one, as in the engine's picture.
        glBindFramebuffer(GL_FRAMEBUFFER, m_resolved);
        std::vector<uint8_t> rgba(size_t(kTarget) * kTarget * 4);
        glReadPixels(0, 0, kTarget, kTarget, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> px(size_t(kTarget) * kTarget);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 | uint32_t(rgba[i * 4 + 2]);
        return px;
    }

private:
    bench::BareGlTarget m_target;
    GLuint m_resolved = 0, m_fbo = 0, m_buffers[2] = {};
    GLsizei m_samples = 1;
    GLuint m_vao = 0, m_vertices = 0, m_indices = 0, m_instances = 0, m_program = 0;
    GLuint m_textures[2] = {};
    GLsizei m_instanceCount = 0;
};

// The comparison, made once: the engine's reference frame, then the bare
// picture of the same data. Empty error when they agree.
struct Comparison {
    std::string error;
    uint32_t covered = 0, differing = 0, draws = 0;
};

// Runs once, on first use, and keeps its result, errors included; a failed comparison therefore
// makes both benchmarks skip.
const Comparison& Compare() {
    static const Comparison result = [] {
        Comparison out;
        Reference ref;
        {
            // Scoped so that the engine and its device are gone before the bare side opens its own
            // context; only the copied Reference remains.
            EngineSide engine;
            if (engine.error) {
                out.error = engine.error;
                return out;
            }
            if (!engine.Capture(ref)) {
                out.error = "the engine did not stage all " + std::to_string(kBlades) + " blades (" +
                            std::to_string(ref.instances.size()) + ")";
                return out;
            }
        }
        BareSide bare(ref);
        if (bare.error) {
            out.error = bare.error;
            return out;
        }
        const std::vector<uint32_t> picture = bare.Picture();
        // Placed before the verdict, so the pictures are also written when they do not match.
        if (const char* dump = std::getenv("KYV_BENCH_GRASS_DUMP")) {
            // Both pictures as PPM files <dump>_engine.ppm and <dump>_bare.ppm.
            for (const auto& [name, px] : {std::pair<const char*, const std::vector<uint32_t>*>{"_engine", &ref.picture},
                                           {"_bare", &picture}}) {
                std::ofstream out(std::string(dump) + name + ".ppm", std::ios::binary);
                out << "P6\n" << kTarget << " " << kTarget << "\n255\n";
                for (uint32_t c : *px) out.put(char(c >> 16)).put(char(c >> 8)).put(char(c));
            }
        }
        out.draws = ref.draws;
        for (size_t i = 0; i < picture.size(); ++i) {
            const uint32_t a = ref.picture[i], b = picture[i];
            out.covered += a != 0 ? 1 : 0;
            bool differs = false;
            // Each channel may be off by 2 for rounding: 144 against 146 agrees, 144 against 147
            // does not.
            for (int shift : {0, 8, 16})
                differs = differs || std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 2;
            out.differing += differs ? 1 : 0;
        }
        // At least 6,553 of the 65,536 pixels must be covered, so two black pictures do not pass
        // as alike. One pixel in 50 may differ: with 10,000 covered, 200 are accepted and 201 are
        // not.
        if (out.covered < kTarget * kTarget / 10 || out.differing > out.covered / 50)
            out.error = "the two paths did not draw the blades alike: " + std::to_string(out.covered) +
                        " pixels covered, " + std::to_string(out.differing) + " differ";
        return out;
    }();
    return result;
}

// Counting 4,096 blades per iteration gives both benchmarks the same unit of items per second. The
// draws counter is the engine's, on the bare benchmark too.
void Report(benchmark::State& state, const Comparison& c) {
    state.counters["covered"] = c.covered;
    state.counters["differing"] = c.differing;
    state.counters["draws"] = c.draws;
    state.SetItemsProcessed(state.iterations() * int64_t(kBlades));
}

void BM_GrassRenderQueue(benchmark::State& state) {
    // Called before the engine below is built, because the comparison may start and shut down an
    // engine of its own on the same global scene and device.
    const Comparison& c = Compare();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    EngineSide engine;
    if (engine.error) {
        state.SkipWithError(engine.error);
        return;
    }
    EngineSide::Clear();
    for (auto _ : state) {
        engine.Frame();
        // Waits until the submitted work is complete, so the time includes the drawing and not
        // just the recording of commands.
        glFinish();
    }
    Report(state, c);
}
BENCHMARK(BM_GrassRenderQueue)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GrassBareInstanced(benchmark::State& state) {
    const Comparison& c = Compare();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    // Compare keeps only its verdict, so the instances and uniforms are captured afresh. The inner
    // scope again ends the engine before the bare context opens.
    Reference ref;
    {
        EngineSide engine;
        if (engine.error || !engine.Capture(ref)) {
            state.SkipWithError("no reference frame");
            return;
        }
    }
    BareSide bare(ref);
    if (bare.error) {
        state.SkipWithError(bare.error);
        return;
    }
    for (auto _ : state) {
        bare.Frame();
        glFinish();
    }
    Report(state, c);
}
BENCHMARK(BM_GrassBareInstanced)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
