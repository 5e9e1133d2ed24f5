#include "tools/levelgen/LevelGen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/gfx/GfxImage.h"
#include "render/VertexFormats.h"
#include "tools/levelgen/LevelGenDecals.h"
#include "tools/levelgen/LevelGenGrass.h"
#include "tools/levelgen/LevelGenIrradiance.h"
#include "tools/levelgen/LevelGenLandscape.h"
#include "tools/model/ModelWriter.h"

namespace kyv::levelgen {

namespace {

constexpr const char* kDemoWestFloorMaterial = "zone { param UserParam0_Float4 { default (0.6 0.6 0.62 1) } }";
constexpr const char* kDemoEastFloorMaterial = "zone { param UserParam0_Float4 { default (0.62 0.56 0.48 1) } }";
constexpr const char* kDemoWallMaterial = "zone { param UserParam0_Float4 { default (0.25 0.4 0.95 1) } }";

using Bytes = modeltool::ByteWriter;

void PutBox(Bytes& out, const Box& b) {
    for (float f : b) out.F32(f);
}

uint32_t CountOr(const std::optional<uint32_t>& override, size_t actual) {
    return override ? *override : uint32_t(actual);
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

Point Sub(const Point& a, const Point& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Point Cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Length(const Point& a) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// The centre of a triangle of a geometry (zero for an index past the
// positions: the writer writes what it is given).
Point TriangleCentre(const GeometryDesc& g, const std::array<uint16_t, 3>& t) {
    Point c{0, 0, 0};
    for (uint16_t i : t) {
        if (i >= g.positions.size()) continue;
        for (int a = 0; a < 3; ++a) c[a] += g.positions[i][a] / 3.0f;
    }
    return c;
}

// The geometry data chunk of the level's geometries: one XNpTn part each,
// vertices with the mean normal of their triangles and planar texture
// coordinates (x, z) / 4, triangle index triples, one centre per triangle.
modeltool::GeometryDataDesc MakeGeometryData(const std::vector<GeometryDesc>& geometries) {
    modeltool::GeometryDataDesc data;
    const int32_t code = rend::FindVertexFormat("XNpTn", 5);
    const uint32_t format = code > 0 ? uint32_t(code) : 0u;
    for (const GeometryDesc& g : geometries) {
        std::vector<modeltool::VertexDesc> vertices(g.positions.size());
        std::vector<Point> normals(g.positions.size(), Point{0, 0, 0});
        for (const auto& t : g.triangles) {
            if (t[0] >= g.positions.size() || t[1] >= g.positions.size() || t[2] >= g.positions.size())
                continue;
            // The engine's front faces are clockwise seen from the side they
            // face: n = (p2 - p0) x (p1 - p0).
            const Point n =
                Cross(Sub(g.positions[t[2]], g.positions[t[0]]), Sub(g.positions[t[1]], g.positions[t[0]]));
            for (uint16_t i : t)
                for (int a = 0; a < 3; ++a) normals[i][a] += n[a];
        }
        for (size_t i = 0; i < g.positions.size(); ++i) {
            modeltool::VertexDesc& v = vertices[i];
            for (int a = 0; a < 3; ++a) v.position[a] = g.positions[i][a];
            const float len = Length(normals[i]);
            for (int a = 0; a < 3; ++a)
                v.normal[a] = len > 0.0f ? normals[i][a] / len : (a == 1 ? 1.0f : 0.0f);
            v.uv0[0] = g.positions[i][0] / 4.0f;
            v.uv0[1] = g.positions[i][2] / 4.0f;
        }
        modeltool::GeometryDataPartDesc part;
        part.vertexFormat = format;
        part.vertexSize = rend::VertexFormatStride(format);
        // word3: the part's index count; word4: the bits of its triangle
        // radius (the largest distance from a triangle's centre to one of
        // its corners), which the vertex painter reads.
        float radius = 0.0f;
        for (const auto& t : g.triangles) {
            const Point c = TriangleCentre(g, t);
            for (uint16_t i : t)
                if (i < g.positions.size()) radius = std::max(radius, Length(Sub(g.positions[i], c)));
        }
        part.word3 = uint32_t(g.triangles.size() * 3);
        part.word4 = std::bit_cast<uint32_t>(radius);
        part.indexOffset = uint32_t(data.indexBlock.size());
        part.vertexOffset = uint32_t(data.vertexBlock.size());
        part.fourthOffset = uint32_t(data.fourthBlock.size() / 12);
        data.parts.push_back(part);
        const std::vector<uint8_t> bytes = modeltool::EncodeVertices(format, vertices);
        data.vertexBlock.insert(data.vertexBlock.end(), bytes.begin(), bytes.end());
        for (const auto& t : g.triangles) {
            data.indexBlock.insert(data.indexBlock.end(), t.begin(), t.end());
            Bytes centre(data.fourthBlock);
            for (float f : TriangleCentre(g, t)) centre.F32(f);
        }
    }
    return data;
}

// The skin file of the zone model: one material entry per slot.
std::string SkinText(const std::vector<std::string>& materials) {
    std::string text = "// Zone surfaces: one material per slot of the zone model.\nmaterials\n{\n";
    for (const std::string& m : materials) {
        text += "    material " + m;
        if (m.find('{') == std::string::npos) text += " { }";
        text += "\n";
    }
    text += "}\n";
    return text;
}

void AppendLeafFloor(GeometryDesc& g, const Box& cell, float y) {
    const uint16_t base = uint16_t(g.positions.size());
    g.positions.push_back({cell[0], y, cell[2]});
    g.positions.push_back({cell[3], y, cell[2]});
    g.positions.push_back({cell[3], y, cell[5]});
    g.positions.push_back({cell[0], y, cell[5]});
    // Clockwise seen from above (front face up, normal +Y).
    g.triangles.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
    g.triangles.push_back({base, uint16_t(base + 2), uint16_t(base + 3)});
}

// A wall of two triangles in the plane x = `x` over the cell's Z span, from
// y0 to y1, facing -X (the same winding as the floors: clockwise seen from
// the side it faces).
void AppendWallFacingMinusX(GeometryDesc& g, const Box& cell, float x, float y0, float y1) {
    const uint16_t base = uint16_t(g.positions.size());
    g.positions.push_back({x, y0, cell[2]});
    g.positions.push_back({x, y1, cell[2]});
    g.positions.push_back({x, y1, cell[5]});
    g.positions.push_back({x, y0, cell[5]});
    g.triangles.push_back({base, uint16_t(base + 1), uint16_t(base + 3)});
    g.triangles.push_back({uint16_t(base + 3), uint16_t(base + 1), uint16_t(base + 2)});
}

// The leaf's surface over the two triangles of g from `first`: texture slot
// 0, the largest corner distance from a triangle's centre as its radius, and
// its material reference.
void AddLeafSurface(LeafDesc& leaf, const GeometryDesc& g, uint16_t geometry, uint16_t material, uint16_t first) {
    float radius = 0.0f;
    for (size_t t = first; t < g.triangles.size(); ++t) {
        const Point c = TriangleCentre(g, g.triangles[t]);
        for (uint16_t i : g.triangles[t]) radius = std::max(radius, Length(Sub(g.positions[i], c)));
    }
    SurfaceDesc surface;
    surface.textureSlot = 0;
    surface.geometry = geometry;
    surface.firstTriangle = first;
    surface.triangleCount = uint16_t(g.triangles.size() - first);
    surface.radius = radius;
    leaf.surfaces.push_back(surface);
    leaf.materialRefs.push_back(material);
}

// A new geometry and material slot of the level (the zone model draws
// geometry i with material slot i), for one leaf's own surfaces: a leaf
// submits its geometries whole, so no two leaves may share one.
uint16_t AddLeafGeometry(LevelDesc& level, const std::string& material) {
    level.geometries.emplace_back();
    level.materials.push_back(material);
    return uint16_t(level.geometries.size() - 1);
}

// Gives every leaf of the zone a floor of two triangles at height y, each in
// a geometry and material slot of its own (`material`), texture slot 0.
void AddFloors(ZoneDesc& zone, LevelDesc& level, const std::string& material, float y) {
    for (LeafDesc& leaf : zone.leaves) {
        const uint16_t slot = AddLeafGeometry(level, material);
        GeometryDesc& g = level.geometries[slot];
        AppendLeafFloor(g, leaf.cellBox, y);
        AddLeafSurface(leaf, g, slot, slot, 0);
    }
}

// Gives the leaves of the zone whose cells end at x = the zone's far X side
// a wall there facing -X, from y0 to y1, each in a geometry and material
// slot of its own (`material`), texture slot 0; a leaf's draw box reaches
// down to a foot below its cell.
void AddFarWall(ZoneDesc& zone, LevelDesc& level, const std::string& material, float x, float y0, float y1) {
    for (LeafDesc& leaf : zone.leaves) {
        if (leaf.cellBox[3] != x) continue;
        const uint16_t slot = AddLeafGeometry(level, material);
        GeometryDesc& g = level.geometries[slot];
        AppendWallFacingMinusX(g, leaf.cellBox, x, y0, y1);
        AddLeafSurface(leaf, g, slot, slot, 0);
        leaf.drawBox[1] = std::min(leaf.drawBox[1], y0);
    }
}

} // namespace

std::vector<uint8_t> WriteZoneChunk(const ZoneDesc& zone) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    const uint32_t headerSize = zone.headerSizeOverride ? *zone.headerSizeOverride : kZoneHeaderSize;
    const uint32_t planeCount = CountOr(zone.planeCountOverride, zone.planes.size());
    const uint32_t pointCount = CountOr(zone.pointCountOverride, zone.hullPoints.size());
    size_t materialRefs = 0;
    for (const LeafDesc& leaf : zone.leaves) materialRefs += leaf.materialRefs.size();

    // The header, cut or padded to the header size written.
    std::vector<uint8_t> header;
    Bytes h(header);
    char name[32] = {};
    std::memcpy(name, zone.name.data(), std::min<size_t>(zone.name.size(), sizeof name));
    h.Raw(name, sizeof name);
    h.U32(zone.index);
    h.U32(CountOr(zone.innerCountOverride, zone.inner.size()));
    h.U32(CountOr(zone.leafCountOverride, zone.leaves.size()));
    h.U32(CountOr(zone.materialRefCountOverride, materialRefs));
    h.U32(CountOr(zone.textureCountOverride, zone.textures.size()));
    h.U32(planeCount);
    h.U32(pointCount);
    for (uint32_t w : zone.headerWords) h.U32(w);
    h.Zeros(16);
    out.U32(headerSize);
    header.resize(headerSize, 0);
    out.Raw(header.data(), header.size());

    // A: name offsets; B: the names. Both padded to 4 after their data.
    std::vector<uint8_t> names;
    out.U32(uint32_t(zone.textures.size() * 4));
    for (const std::string& t : zone.textures) {
        out.U32(uint32_t(names.size()));
        names.insert(names.end(), t.begin(), t.end());
        names.push_back(0);
    }
    out.U32(uint32_t(names.size()));
    out.Raw(names.data(), names.size());
    out.Zeros((4 - names.size() % 4) % 4);

    // C and D only when the header says there are planes / points.
    if (planeCount > 0) {
        out.U32(uint32_t(zone.planes.size() * 20));
        for (const PlaneDesc& p : zone.planes) {
            for (float f : p.normal) out.F32(f);
            out.F32(p.d);
            out.U32(0);
        }
    }
    if (pointCount > 0) {
        out.U32(uint32_t(zone.hullPoints.size() * 12));
        for (const Point& p : zone.hullPoints)
            for (float f : p) out.F32(f);
    }

    out.U32(uint32_t(zone.inner.size() * kInnerNodeRecordSize));
    for (const InnerNodeDesc& n : zone.inner) {
        PutBox(out, n.box);
        PutBox(out, n.cellBox);
        for (int32_t c : n.children) out.I32(c);
    }
    out.U32(uint32_t(zone.leaves.size() * kLeafRecordSize));
    for (const LeafDesc& leaf : zone.leaves) {
        PutBox(out, leaf.box);
        PutBox(out, leaf.cellBox);
        PutBox(out, leaf.drawBox);
        out.U16(uint16_t(leaf.materialRefs.size()));
        out.U16(uint16_t(leaf.surfaces.size()));
        out.U32(leaf.sector);
    }
    out.U32(uint32_t(materialRefs * 4));
    for (const LeafDesc& leaf : zone.leaves)
        for (uint16_t m : leaf.materialRefs) out.U32(m);
    size_t surfaces = 0;
    for (const LeafDesc& leaf : zone.leaves) surfaces += leaf.surfaces.size();
    out.U32(uint32_t(surfaces * kSurfaceRecordSize));
    for (const LeafDesc& leaf : zone.leaves)
        for (const SurfaceDesc& s : leaf.surfaces) {
            out.U16(s.textureSlot);
            out.U16(s.geometry);
            out.U16(s.firstTriangle);
            out.U16(s.triangleCount);
            out.F32(s.radius);
            out.U8(s.shading);
            out.Zeros(7);
        }
    return bytes;
}

std::vector<uint8_t> WritePortalsChunk(const std::vector<PortalDesc>& portals) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    out.U32(4);
    out.U32(uint32_t(portals.size()));
    out.U32(uint32_t(portals.size() * kPortalRecordSize));
    size_t points = 0;
    for (const PortalDesc& p : portals) {
        out.U32(CountOr(p.pointCountOverride, p.points.size()));
        out.U32(p.zone);
        out.U32(p.target);
        out.U32(p.kind);
        points += p.points.size();
    }
    out.U32(uint32_t(points * 12));
    for (const PortalDesc& p : portals)
        for (const Point& q : p.points)
            for (float f : q) out.F32(f);
    return bytes;
}

std::vector<uint8_t> WriteChecksumChunk(const std::array<uint8_t, 20>& block) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    out.U32(kChecksumChunkSize);
    out.U32(0);
    out.Raw(block.data(), block.size());
    out.Zeros(kChecksumChunkSize - bytes.size());
    return bytes;
}

std::vector<uint8_t> EncodeCheckerTexture(uint32_t size, uint32_t colorA, uint32_t colorB) {
    if (size == 0) size = 1;
    gfx::ImageData image;
    image.info.width = size;
    image.info.height = size;
    image.info.format = gfx::Format::A8R8G8B8;
    image.levels.emplace_back(size_t(size) * size * 4);
    std::vector<uint8_t>& pixels = image.levels[0];
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const uint32_t argb = ((x / 8 + y / 8) & 1) ? colorB : colorA;
            const size_t at = (size_t(y) * size + x) * 4;
            for (int i = 0; i < 4; ++i) pixels[at + i] = uint8_t(argb >> (8 * i));
        }
    std::vector<uint8_t> bytes;
    if (gfx::Failed(gfx::EncodeImageFile(image, gfx::ImageFileFormat::Tga, &bytes))) return {};
    return bytes;
}

std::vector<uint8_t> EncodeArgbTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    if (width == 0 || height == 0 || argb.size() != size_t(width) * height) return {};
    gfx::ImageData image;
    image.info.width = width;
    image.info.height = height;
    image.info.format = gfx::Format::A8R8G8B8;
    image.levels.emplace_back(argb.size() * 4);
    std::vector<uint8_t>& pixels = image.levels[0];
    for (size_t p = 0; p < argb.size(); ++p)
        for (int i = 0; i < 4; ++i) pixels[p * 4 + size_t(i)] = uint8_t(argb[p] >> (8 * i));
    std::vector<uint8_t> bytes;
    if (gfx::Failed(gfx::EncodeImageFile(image, gfx::ImageFileFormat::Tga, &bytes))) return {};
    return bytes;
}

mdpgen::ModelDesc LevelCollision(const LevelDesc& level) {
    mdpgen::ModelDesc model;
    if (level.collisionMaterial.empty()) return model;
    for (size_t i = 0; i < level.geometries.size(); ++i) {
        const GeometryDesc& g = level.geometries[i];
        if (g.triangles.empty() || g.positions.empty()) continue;
        mdpgen::BodyDesc body;
        body.name = "geometry" + std::to_string(i);
        mdpgen::ShapeDesc shape;
        shape.material = level.collisionMaterial;
        // Flat along an axis: a slab behind the face (against the triangles'
        // mean normal), which a sweep cannot slip through the way it may
        // through a single sheet of triangles.
        Point low = g.positions[0], high = g.positions[0];
        for (const Point& p : g.positions)
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], p[a]);
                high[a] = std::max(high[a], p[a]);
            }
        Point normal{0, 0, 0};
        for (const auto& t : g.triangles) {
            if (t[0] >= g.positions.size() || t[1] >= g.positions.size() || t[2] >= g.positions.size()) continue;
            const Point n =
                Cross(Sub(g.positions[t[2]], g.positions[t[0]]), Sub(g.positions[t[1]], g.positions[t[0]]));
            for (int a = 0; a < 3; ++a) normal[a] += n[a];
        }
        int flat = -1;
        for (int a = 0; a < 3; ++a)
            if (high[a] - low[a] < 1e-4f && std::fabs(normal[a]) > 0.0f) flat = a;
        if (flat >= 0) {
            if (normal[flat] > 0.0f)
                low[flat] -= kCollisionSlab;
            else
                high[flat] += kCollisionSlab;
            shape.kind = 2;
            for (int a = 0; a < 3; ++a) {
                shape.params[a] = (high[a] - low[a]) * 0.5f;
                body.position[a] = (high[a] + low[a]) * 0.5f;
            }
        } else {
            shape.kind = 6;
            for (const Point& p : g.positions) shape.vertices.insert(shape.vertices.end(), p.begin(), p.end());
            for (const auto& t : g.triangles) shape.indices.insert(shape.indices.end(), t.begin(), t.end());
        }
        body.shapes.push_back(std::move(shape));
        model.bodies.push_back(std::move(body));
    }
    return model;
}

std::string MapText(const LevelDesc& level) {
    std::string map = "// " + level.name + ": generated by kyvlevelgen.\nzone " + level.name + "_zones\n";
    for (const std::string& line : level.mapLines) map += line + "\n";
    return map;
}

bool WriteLevel(const LevelDesc& level, const std::string& folder,
                const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& extraChunks) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path base(folder);
    const std::string zoneName = level.name + "_zones";

    const std::string map = MapText(level);
    if (!WriteFile(base / (level.name + ".map"), map.data(), map.size())) return false;

    // The zone model: its header (bounds of every geometry, one material
    // slot per material), the geometry data, then the scene chunks.
    modeltool::ModelFileDesc model;
    model.header.slotCount = uint16_t(level.materials.size());
    bool any = false;
    for (const GeometryDesc& g : level.geometries)
        for (const Point& p : g.positions)
            for (int a = 0; a < 3; ++a) {
                model.header.boundsMin[a] = any ? std::min(model.header.boundsMin[a], p[a]) : p[a];
                model.header.boundsMax[a] = any ? std::max(model.header.boundsMax[a], p[a]) : p[a];
                any = any || a == 2;
            }
    if (!level.geometries.empty()) model.geometryData = MakeGeometryData(level.geometries);
    // The scene draws a leaf's surfaces of material slot i with the model's
    // mesh i: one mesh per geometry, the same vertices and triangles as its
    // geometry data part. Only as many as the level has material slots, and
    // up to the first geometry the model loader would refuse as a mesh (no
    // vertices, an index past them): the meshes before it still load.
    if (model.geometryData) {
        const modeltool::GeometryDataDesc& data = *model.geometryData;
        const size_t meshes = std::min(data.parts.size(), level.materials.size());
        for (size_t i = 0; i < meshes; ++i) {
            const modeltool::GeometryDataPartDesc& part = data.parts[i];
            const size_t vertexEnd =
                i + 1 < data.parts.size() ? data.parts[i + 1].vertexOffset : data.vertexBlock.size();
            modeltool::ModelMeshDesc mesh;
            mesh.materialSlot = uint16_t(i);
            mesh.vertexFormat = part.vertexFormat;
            mesh.vertexCount = part.vertexSize ? uint32_t((vertexEnd - part.vertexOffset) / part.vertexSize) : 0;
            mesh.streams.push_back({part.vertexFormat, std::vector<uint8_t>(data.vertexBlock.begin() + part.vertexOffset,
                                                                            data.vertexBlock.begin() + vertexEnd)});
            mesh.indices.assign(data.indexBlock.begin() + part.indexOffset,
                                data.indexBlock.begin() + part.indexOffset + part.word3);
            const bool indicesFit = std::all_of(mesh.indices.begin(), mesh.indices.end(),
                                                [&](auto index) { return uint32_t(index) < mesh.vertexCount; });
            if (mesh.vertexCount == 0 || !indicesFit) break;
            model.meshes.push_back(std::move(mesh));
        }
    }
    std::vector<modeltool::RawChunk> chunks = modeltool::ModelChunks(model);
    for (const ZoneDesc& zone : level.zones) chunks.push_back({kChunkZone, WriteZoneChunk(zone)});
    if (!level.portals.empty()) chunks.push_back({kChunkPortals, WritePortalsChunk(level.portals)});
    for (const auto& block : level.checksumBlocks)
        chunks.push_back({kChunkChecksum, WriteChecksumChunk(block)});
    for (const auto& extra : extraChunks) chunks.push_back({extra.first, extra.second});
    const std::vector<uint8_t> image = modeltool::BuildChunkFile(chunks);
    if (image.empty() || !WriteFile(base / (zoneName + ".mdl"), image.data(), image.size())) return false;

    // The zone model's collision model beside it, which the model load
    // picks up by its name.
    const mdpgen::ModelDesc collision = LevelCollision(level);
    if (!collision.bodies.empty()) {
        const std::vector<uint8_t> mdp = mdpgen::EncodeMdpFile(collision);
        if (mdp.empty() || !WriteFile(base / (zoneName + ".mdp"), mdp.data(), mdp.size())) return false;
    }
    // Without material slots the model reads no skin file.
    if (!level.materials.empty()) {
        const std::string skin = SkinText(level.materials);
        if (!WriteFile(base / (zoneName + ".mdf"), skin.data(), skin.size())) return false;
    }
    for (const TextureFileDesc& t : level.textureFiles) {
        const std::vector<uint8_t> tga = EncodeCheckerTexture(t.size, t.colorA, t.colorB);
        const std::filesystem::path path = base / (t.fileName + ".tga");
        std::filesystem::create_directories(path.parent_path(), ec);
        if (tga.empty() || !WriteFile(path, tga.data(), tga.size())) return false;
    }
    for (const LevelFileDesc& f : level.files) {
        const std::filesystem::path path = base / f.fileName;
        std::filesystem::create_directories(path.parent_path(), ec);
        // An empty image is an encoder that failed: nothing the level needs.
        if (f.bytes.empty() || !WriteFile(path, f.bytes.data(), f.bytes.size())) return false;
    }
    return true;
}

ZoneDesc MakeBoxZone(uint32_t index, const Box& box, bool hull, uint32_t depth, const std::string& name) {
    ZoneDesc zone;
    zone.name = name.empty() ? "zone" + std::to_string(index) : name;
    zone.index = index;
    depth = std::min<uint32_t>(depth, 6); // 4096 leaves
    auto cellBox = [&box](uint32_t level, uint32_t cx, uint32_t cz) {
        const float n = float(1u << level);
        const float w = (box[3] - box[0]) / n, d = (box[5] - box[2]) / n;
        const float x0 = box[0] + w * float(cx), z0 = box[2] + d * float(cz);
        // The last cell ends exactly at the box's edge.
        const float x1 = cx + 1 == (1u << level) ? box[3] : x0 + w;
        const float z1 = cz + 1 == (1u << level) ? box[5] : z0 + d;
        return Box{x0, box[1], z0, x1, box[4], z1};
    };
    auto innerIndex = [](uint32_t level, uint32_t cx, uint32_t cz) {
        const uint32_t offset = ((1u << (2 * level)) - 1) / 3;
        return offset + cz * (1u << level) + cx;
    };
    for (uint32_t level = 0; level < depth; ++level) {
        const uint32_t side = 1u << level;
        for (uint32_t cz = 0; cz < side; ++cz)
            for (uint32_t cx = 0; cx < side; ++cx) {
                InnerNodeDesc node;
                node.box = node.cellBox = cellBox(level, cx, cz);
                uint32_t c = 0;
                for (uint32_t dz = 0; dz < 2; ++dz)
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        const uint32_t x = 2 * cx + dx, z = 2 * cz + dz;
                        node.children[c++] = level + 1 < depth ? int32_t(innerIndex(level + 1, x, z))
                                                               : -int32_t(z * (2u << level) + x) - 2;
                    }
                zone.inner.push_back(node);
            }
    }
    const uint32_t side = 1u << depth;
    for (uint32_t cz = 0; cz < side; ++cz)
        for (uint32_t cx = 0; cx < side; ++cx) {
            LeafDesc leaf;
            leaf.box = leaf.cellBox = leaf.drawBox = cellBox(depth, cx, cz);
            zone.leaves.push_back(leaf);
        }
    if (hull) {
        zone.planes = {{{1, 0, 0}, box[0]},   {{-1, 0, 0}, -box[3]}, {{0, 1, 0}, box[1]},
                       {{0, -1, 0}, -box[4]}, {{0, 0, 1}, box[2]},   {{0, 0, -1}, -box[5]}};
        for (uint32_t k = 0; k < 8; ++k)
            zone.hullPoints.push_back({box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]});
    }
    return zone;
}

PortalDesc MakeAxisPortal(uint32_t zone, uint32_t target, uint32_t axis, float at, float lo0, float hi0,
                          float lo1, float hi1, float ownerSide, uint32_t kind) {
    PortalDesc portal;
    portal.zone = zone;
    portal.target = target;
    portal.kind = kind;
    axis = std::min<uint32_t>(axis, 2);
    const uint32_t u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    auto point = [&](float a, float b) {
        Point p{};
        p[axis] = at;
        p[u] = a;
        p[v] = b;
        return p;
    };
    // The scene takes the plane's normal as (p1 - c) x (p0 - c): the ring is
    // reversed when it points away from the owner's side.
    std::vector<Point> ring{point(lo0, lo1), point(hi0, lo1), point(hi0, hi1), point(lo0, hi1)};
    const Point n = Cross(Sub(ring[1], point((lo0 + hi0) / 2, (lo1 + hi1) / 2)),
                          Sub(ring[0], point((lo0 + hi0) / 2, (lo1 + hi1) / 2)));
    if ((n[axis] > 0.0f) != (ownerSide > 0.0f)) std::reverse(ring.begin(), ring.end());
    portal.points = ring;
    return portal;
}

std::vector<PortalDesc> MakePortalCycle(const std::vector<uint32_t>& zones, uint32_t axis, float at, float lo0,
                                        float hi0, float lo1, float hi1, float ownerSide) {
    std::vector<PortalDesc> portals;
    for (uint32_t zone : zones)
        for (uint32_t target : zones)
            portals.push_back(MakeAxisPortal(zone, target, axis, at, lo0, hi0, lo1, hi1, ownerSide));
    return portals;
}

GrassFileDesc MakeDemoGrass() {
    GrassFileDesc grass;
    grass.descriptionPath = kDemoGrassDescription;
    const float centreX = (kDemoGrassMinX + kDemoGrassMaxX) * 0.5f;
    const float centreZ = (kDemoGrassMinZ + kDemoGrassMaxZ) * 0.5f;
    GrassAreaDesc area;
    area.colormap = kDemoGrassColormap;
    area.centre[0] = centreX;
    area.centre[1] = DemoLandscapeHeight(centreX, centreZ);
    area.centre[2] = centreZ;
    area.halfExtent[0] = (kDemoGrassMaxX - kDemoGrassMinX) * 0.5f;
    area.halfExtent[1] = 1.0f;
    area.halfExtent[2] = (kDemoGrassMaxZ - kDemoGrassMinZ) * 0.5f;
    area.angle = 0.0f;
    grass.areas.push_back(area);
    grass.kindCount = 2;
    grass.placed = true;
    grass.runs.assign(1, std::vector<std::vector<GrassInstanceDesc>>(2));

    // A fixed linear congruential sequence: the same patch on every run.
    uint32_t seed = 0x2545F491u;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24); // [0, 1)
    };
    const uint32_t counts[2] = {kDemoGrassBlades, kDemoGrassTufts};
    for (uint32_t kind = 0; kind < 2; ++kind)
        for (uint32_t i = 0; i < counts[kind]; ++i) {
            GrassInstanceDesc g{};
            g.x = kDemoGrassMinX + (kDemoGrassMaxX - kDemoGrassMinX) * next();
            g.z = kDemoGrassMinZ + (kDemoGrassMaxZ - kDemoGrassMinZ) * next();
            // The terrain's own height function: between its grid points the
            // drawn ground is within a few hundredths of it.
            g.y = DemoLandscapeHeight(g.x, g.z);
            g.size = kDemoGrassMinSize + (kDemoGrassMaxSize - kDemoGrassMinSize) * next();
            g.angle = 6.2831853f * next();
            g.windIndex = float(i % 4);
            g.tint = 0.85f + 0.3f * next();
            g.reserved = 0.0f;
            grass.runs[0][kind].push_back(g);
        }
    return grass;
}

LevelDesc MakeDemoLevel() {
    LevelDesc level;
    level.name = "demo";
    const char* texture = "levels\\demo\\demo_floor";
    const LandscapeDesc land = MakeDemoLandscape();
    // Two halls side by side, joined by a doorway, in an open yard over the
    // landscape: one yard leaf per sector, the sector's index in the leaf.
    ZoneDesc yard = MakeBoxZone(0, {-128, -20, -128, 128, 40, 128}, false, 2, "yard");
    for (size_t i = 0; i < yard.leaves.size() && i < land.sectors.size(); ++i) {
        LeafDesc& leaf = yard.leaves[i];
        leaf.sector = uint32_t(i);
        leaf.drawBox[1] = land.sectors[i].bounds[1] - 3.0f; // the skirts hang 3 units below
        leaf.drawBox[4] = land.sectors[i].bounds[4];
    }
    // The halls stand on the ground, which lies flat just under their floors.
    constexpr float kHallMidX = (kDemoHallMinX + kDemoWallX) * 0.5f;
    ZoneDesc west = MakeBoxZone(1, {kDemoHallMinX, kDemoHallFloorY, kDemoHallMinZ, kHallMidX, 8, kDemoHallMaxZ}, true,
                                1, "hall_west");
    ZoneDesc east =
        MakeBoxZone(2, {kHallMidX, kDemoHallFloorY, kDemoHallMinZ, kDemoWallX, 8, kDemoHallMaxZ}, true, 1, "hall_east");
    // Each leaf's surfaces are a geometry and material slot of their own:
    // the floors and the east hall's far wall, which the fixed camera sees
    // through the doorway.
    AddFloors(west, level, kDemoWestFloorMaterial, kDemoHallFloorY);
    AddFloors(east, level, kDemoEastFloorMaterial, kDemoHallFloorY);
    AddFarWall(east, level, kDemoWallMaterial, kDemoWallX, kDemoWallBottom, kDemoWallHeight);
    // The floors and the wall stop what drives or flies into them.
    level.collisionMaterial = kDemoHallMaterial;
    // With a landscape every leaf names a sector: the halls' leaves the one
    // under their middle.
    for (ZoneDesc* zone : {&west, &east}) {
        zone->textures.push_back(texture);
        for (LeafDesc& leaf : zone->leaves) {
            const float x = (leaf.cellBox[0] + leaf.cellBox[3]) * 0.5f,
                        z = (leaf.cellBox[2] + leaf.cellBox[5]) * 0.5f;
            const uint32_t column = uint32_t(std::clamp((x + 128.0f) / 64.0f, 0.0f, 3.0f));
            const uint32_t row = uint32_t(std::clamp((z + 128.0f) / 64.0f, 0.0f, 3.0f));
            leaf.sector = row * 4 + column;
        }
    }
    level.zones = {std::move(yard), std::move(west), std::move(east)};
    // The doorway in the wall x = 16, from the floor up to 6, one portal
    // each way; a screen in the east hall facing the doorway.
    level.portals.push_back(MakeAxisPortal(1, 2, 0, kHallMidX, kDemoHallFloorY, 6, 4, 12, -1));
    level.portals.push_back(MakeAxisPortal(2, 1, 0, kHallMidX, kDemoHallFloorY, 6, 4, 12, +1));
    level.portals.push_back(MakeAxisPortal(2, 2, 0, 24.0f, 0, 6, 5, 11, -1, 1));
    std::array<uint8_t, 20> block{};
    const char stamp[] = "kyv demo level 1";
    std::memcpy(block.data(), stamp, sizeof stamp);
    level.checksumBlocks.push_back(block);
    level.textureFiles.push_back({"demo_floor", 64, 0xFF8C8C8Cu, 0xFF6E6E6Eu});

    // The companions the zone-file load looks for ("<zone file>.land" and
    // ".ird"), the landscape's base maps in its folder and its surface
    // description with the textures.
    level.files.push_back({"demo_zones.land", WriteLandscapeFile(land)});
    level.files.push_back({"demo_zones.ird", EncodeIrradianceFile(MakeDemoIrradiance())});
    level.files.push_back({"lightmaps/landscape.tga", EncodeLandscapeLightmap(land, kDemoSun)});
    const std::vector<uint32_t> surfaceColours(std::begin(kDemoSurfaceColours), std::end(kDemoSurfaceColours));
    level.files.push_back({"colormap/land_colormap_0_0.tga", EncodeLandscapeColormap(land, surfaceColours)});
    const std::string description = DemoSurfaceDescription();
    level.files.push_back(
        {"land/surfaces.txt", std::vector<uint8_t>(description.begin(), description.end())});
    for (LevelFileDesc& f : DemoSurfaceTextures()) level.files.push_back(std::move(f));

    // The grass: its file beside the level, named by the .map (its folder
    // becomes a grass folder of the scene), the area's colour map (greens
    // varying across the patch) and light map (brighter towards +X).
    level.mapLines.push_back(std::string("grass ") + kDemoGrassFile);
    level.files.push_back({"grass.dat", EncodeGrassFile(MakeDemoGrass())});
    constexpr uint32_t kMapSize = 32;
    std::vector<uint32_t> colours(kMapSize * kMapSize), light(kMapSize * kMapSize);
    for (uint32_t y = 0; y < kMapSize; ++y)
        for (uint32_t x = 0; x < kMapSize; ++x) {
            const uint32_t wave = uint32_t(24.0f + 24.0f * std::sin(float(x) * 0.4f) * std::cos(float(y) * 0.3f));
            colours[y * kMapSize + x] = 0xFF000000u | ((60u + wave / 2) << 16) | ((150u + wave) << 8) | 40u;
            const uint32_t grey = 190u + 2u * x;
            light[y * kMapSize + x] = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
        }
    level.files.push_back({"grass_colormap.tga", EncodeArgbTexture(kMapSize, kMapSize, colours)});
    level.files.push_back({"grass_colormap_lm.tga", EncodeArgbTexture(kMapSize, kMapSize, light)});

    // The placed decals: the scene folder's file (the scene "levels\demo\demo"
    // keeps its own folder below the level's), then a second decal folder
    // the .map names.
    level.files.push_back({kDemoSceneDecalFile, EncodePlacedDecalFile(MakeDemoDecals())});
    level.mapLines.push_back(std::string("decals ") + kDemoDecalFile);
    level.files.push_back({kDemoExtraDecalFile, EncodePlacedDecalFile(MakeDemoExtraDecals())});
    return level;
}

LevelDesc MakeGridLevel(uint32_t zones, uint32_t depth, float zoneSize) {
    LevelDesc level;
    level.name = "grid";
    zones = std::clamp<uint32_t>(zones, 1, 8);
    const float height = zoneSize / 4.0f;
    for (uint32_t i = 0; i < zones; ++i) {
        const float x0 = zoneSize * float(i);
        level.zones.push_back(MakeBoxZone(i, {x0, 0, 0, x0 + zoneSize, height, zoneSize}, true, depth));
    }
    // A doorway in each wall between neighbours, one portal each way.
    for (uint32_t i = 0; i + 1 < zones; ++i) {
        const float x = zoneSize * float(i + 1);
        level.portals.push_back(
            MakeAxisPortal(i, i + 1, 0, x, 0, height * 0.75f, zoneSize * 0.25f, zoneSize * 0.75f, -1));
        level.portals.push_back(
            MakeAxisPortal(i + 1, i, 0, x, 0, height * 0.75f, zoneSize * 0.25f, zoneSize * 0.75f, +1));
    }
    std::array<uint8_t, 20> block{};
    block[0] = uint8_t(zones);
    block[1] = uint8_t(depth);
    level.checksumBlocks.push_back(block);
    return level;
}

float DemoGateYaw(int32_t i) {
    const DemoGatePlace& before = kDemoGates[(i + kDemoGateCount - 1) % kDemoGateCount];
    const DemoGatePlace& after = kDemoGates[(i + 1) % kDemoGateCount];
    // A turn by a about +Y takes -Z to (-sin a, 0, -cos a).
    return std::atan2(before.x - after.x, before.z - after.z);
}

std::string DemoCheckpointGatesXml() {
    std::string lines;
    for (int32_t i = 0; i < kDemoGateCount; ++i) {
        const DemoGatePlace& gate = kDemoGates[i];
        const float half = DemoGateYaw(i) * 0.5f;
        // No "-0" in the file for a component that is zero.
        const auto tidy = [](float v) { return std::fabs(v) < 1e-6f ? 0.0 : double(v); };
        char line[256];
        std::snprintf(line, sizeof line,
                      "    <Entity Name=\"Checkpoint%02d\" Def=\"CheckpointGate\" Pos=\"%g %.3f %g\" "
                      "Rot=\"0 %.4f 0 %.4f\" GameplaysMask=\"%u\"/>\n",
                      int(i), double(gate.x), double(DemoLandscapeHeight(gate.x, gate.z)), double(gate.z),
                      tidy(std::sin(half)), tidy(std::cos(half)), unsigned(kDemoGateModes));
        lines += line;
    }
    const auto upright = [&lines](const char* name, float x, float z, uint32_t modes) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "    <Entity Name=\"%s\" Def=\"CheckpointGate\" Pos=\"%g %.3f %g\" GameplaysMask=\"%u\"/>\n",
                      name, double(x), double(DemoLandscapeHeight(x, z)), double(z), unsigned(modes));
        lines += line;
    };
    for (int32_t i = 0; i < kDemoExtraGateCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Checkpoint%02d", int(kDemoGateCount + i));
        upright(name, kDemoExtraGates[i].x, kDemoExtraGates[i].z, kDemoGateOnlyModes);
    }
    // The depot is an invisible checkpoint box standing on the ground.
    char line[256];
    std::snprintf(line, sizeof line,
                  "    <Entity Name=\"Depot1\" Def=\"CheckPoint\" Pos=\"%g %.3f %g\" box_dimensions=\"%g 4 %g\" "
                  "GameplaysMask=\"%u\"/>\n",
                  double(kDemoDepotX), double(DemoLandscapeHeight(kDemoDepotX, kDemoDepotZ) + 2.0f),
                  double(kDemoDepotZ), double(kDemoDepotSize), double(kDemoDepotSize), unsigned(kDemoDepotModes));
    lines += line;
    return lines;
}

std::string DemoRaceHelpersXml() {
    // The path runs from just past gate 1 to just short of gate 2.
    const DemoGatePlace from = kDemoGates[1], to = kDemoGates[2];
    std::string lines = "    <Entity Name=\"Checkpoint01_RespawnPath1\" Def=\"PathObject\" Pos=\"";
    char text[160];
    std::snprintf(text, sizeof text, "%g %.3f %g\" GameplaysMask=\"%u\">\n", double(from.x),
                  double(DemoLandscapeHeight(from.x, from.z)), double(from.z), unsigned(kDemoRaceModes));
    lines += text;
    for (int32_t i = 0; i < kDemoRespawnPathCount; ++i) {
        const float t = 0.1f + 0.8f * float(i) / float(kDemoRespawnPathCount - 1);
        const float x = from.x + (to.x - from.x) * t, z = from.z + (to.z - from.z) * t;
        std::snprintf(text, sizeof text, "      <Point p=\"%.3f %.3f %.3f\"/>\n", double(x),
                      double(DemoLandscapeHeight(x, z)), double(z));
        lines += text;
    }
    lines += "    </Entity>\n";
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"AutoRespawnTrigger\" Def=\"CheckPoint\" Pos=\"%g %.3f %g\" "
                  "box_dimensions=\"%g 4 %g\" GameplaysMask=\"%u\"/>\n",
                  double(kDemoRespawnTriggerX),
                  double(DemoLandscapeHeight(kDemoRespawnTriggerX, kDemoRespawnTriggerZ) + 2.0f),
                  double(kDemoRespawnTriggerZ), double(kDemoRespawnTriggerSize), double(kDemoRespawnTriggerSize),
                  unsigned(kDemoRaceModes));
    lines += text;
    return lines;
}

std::string DemoGameplayObjectsXml() {
    std::string lines;
    char text[200];
    for (int32_t i = 0; i < kDemoBonusSpawnCount; ++i) {
        const DemoGatePlace& at = kDemoBonusSpawns[i];
        std::snprintf(text, sizeof text, "    <Entity Name=\"BonusSpawnPoint%d\" Def=\"TagPoint\" Pos=\"%g %.3f %g\"/>\n",
                      int(i + 1), double(at.x), double(DemoLandscapeHeight(at.x, at.z)), double(at.z));
        lines += text;
    }
    std::snprintf(text, sizeof text, "    <Entity Name=\"ChaseFlagPath\" Def=\"PathObject\" Pos=\"%g %.3f %g\">\n",
                  double(kDemoChasePath[0].x), double(DemoLandscapeHeight(kDemoChasePath[0].x, kDemoChasePath[0].z)),
                  double(kDemoChasePath[0].z));
    lines += text;
    for (const DemoGatePlace& at : kDemoChasePath) {
        std::snprintf(text, sizeof text, "      <Point p=\"%g %.3f %g\"/>\n", double(at.x),
                      double(DemoLandscapeHeight(at.x, at.z)), double(at.z));
        lines += text;
    }
    lines += "    </Entity>\n";
    for (int32_t i = 0; i < kDemoRaceBonusCount; ++i) {
        const DemoGatePlace& a = kDemoGates[i];
        const DemoGatePlace& b = kDemoGates[(i + 1) % kDemoGateCount];
        const float x = (a.x + b.x) * 0.5f, z = (a.z + b.z) * 0.5f;
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"RaceBonus%d\" Def=\"RaceBonus\" Pos=\"%g %.3f %g\" GameplaysMask=\"%u\"/>\n",
                      int(i + 1), double(x), double(DemoLandscapeHeight(x, z)), double(z),
                      unsigned(kDemoGateModes));
        lines += text;
    }
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"GameFlag1\" Def=\"Gameplay_GameFlag\" Pos=\"%g %.3f %g\" GameplaysMask=\"%u\"/>\n",
                  double(kDemoFlagX), double(DemoLandscapeHeight(kDemoFlagX, kDemoFlagZ)), double(kDemoFlagZ),
                  unsigned(kDemoFlagModes));
    lines += text;
    return lines;
}

std::string DemoLevelLogicXml() {
    std::string lines;
    char text[2048]; // the longest entity below, with its outputs, fits
    const auto ground = [](float x, float z) { return double(DemoLandscapeHeight(x, z)); };
    // The gate and where it sends a player's vehicle.
    const float gx = kDemoTeleportGateX, gz = kDemoTeleportGateZ;
    const float tz = gz - kDemoTeleportDistance;
    lines += "    <Entity Name=\"demo_filter_playerVehicle\" Def=\"FilterPlayerVehicle\" Pos=\"0 0 0\"/>\n";
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"Location\" Pos=\"%g %.3f %g\" box_dimensions=\"12 8 12\" "
                  "filter=\"demo_filter_playerVehicle\">\n"
                  "      <ActionList Name=\"m_enterEvent\">\n"
                  "        <FireAction Target=\"%s\" Action=\"Teleport\" TimesToFire=\"-1\"/>\n"
                  "        <FireAction Target=\"demo_gate_shake\" Action=\"StartShake\" TimesToFire=\"-1\"/>\n"
                  "        <FireAction Target=\"demo_gate_fade\" Action=\"StartFade\" TimesToFire=\"-1\"/>\n"
                  "      </ActionList>\n"
                  "    </Entity>\n",
                  kDemoTeleportGateEntity, double(gx), ground(gx, gz) + 4.0, double(gz), kDemoTeleportPointEntity);
    lines += text;
    // Unturned: facing -Z, away from the gate.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"PointTeleport\" Pos=\"%g %.3f %g\" "
                  "target=\"!activator\"/>\n",
                  kDemoTeleportPointEntity, double(gx), ground(gx, tz) + double(kDemoTeleportHeight), double(tz));
    lines += text;
    // The halls' reverb: x 0..32, z 0..16, from the floor to the roof.
    const float hallBottom = kDemoHallFloorY, hallTop = kDemoWallHeight;
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"Location\" Pos=\"%g %g %g\" box_dimensions=\"%g %g %g\" "
                  "reverb_volume=\"1\">\n"
                  "      <ActionList Name=\"m_enterEvent\">\n"
                  "        <FireAction Target=\"demo_remover\" Action=\"ActivateTrigger\" TimesToFire=\"-1\"/>\n"
                  "        <FireAction Target=\"demo_music_volume\" Action=\"FadeVolume\" Params=\"0.5\" "
                  "TimesToFire=\"-1\"/>\n"
                  "        <FireAction Target=\"demo_hall_fog\" Action=\"ApplyFogSettings\" TimesToFire=\"-1\"/>\n"
                  "      </ActionList>\n"
                  "      <ActionList Name=\"m_leaveEvent\">\n"
                  "        <FireAction Target=\"demo_remover\" Action=\"DeactivateTrigger\" TimesToFire=\"-1\"/>\n"
                  "        <FireAction Target=\"demo_music_volume\" Action=\"RestoreVolume\" TimesToFire=\"-1\"/>\n"
                  "        <FireAction Target=\"demo_yard_fog\" Action=\"ApplyFogSettings\" TimesToFire=\"-1\"/>\n"
                  "      </ActionList>\n"
                  "    </Entity>\n",
                  kDemoHallReverbEntity, double((kDemoHallMinX + kDemoWallX) * 0.5f),
                  double((hallBottom + hallTop) * 0.5f), double((kDemoHallMinZ + kDemoHallMaxZ) * 0.5f),
                  double(kDemoWallX - kDemoHallMinX), double(hallTop - hallBottom),
                  double(kDemoHallMaxZ - kDemoHallMinZ));
    lines += text;
    // The wall beside bot a's route: 2 wide, 4 high, 8 long each.
    const char* const wall[3][2] = {{"demo_hurt", "TriggerHurt"},
                                    {"demo_remover", "TriggerRemove"},
                                    {"demo_clip", "BaseClip"}};
    for (int32_t i = 0; i < 3; ++i) {
        const float x = kDemoRouteWallX, z = kDemoRouteWallMinZ + 4.0f + 8.0f * float(i);
        const char* size = i == 2 ? "box_size" : "box_dimensions";
        const char* extra = i == 1 ? " start_disabled=\"1\"" : i == 2 ? " clip_type=\"5\"" : "";
        std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %.3f %g\" %s=\"2 4 8\"%s/>\n",
                      wall[i][0], wall[i][1], double(x), ground(x, z) + 2.0, double(z), size, extra);
        lines += text;
    }
    // Two places worth exploring, away from the bonus spawn points.
    const DemoGatePlace explore[2] = {{40.0f, -70.0f}, {-90.0f, 70.0f}};
    for (int32_t i = 0; i < 2; ++i) {
        std::snprintf(text, sizeof text, "    <Entity Name=\"ExplorePoint%d\" Def=\"TagPoint\" Pos=\"%g %.3f %g\"/>\n",
                      int(i + 1), double(explore[i].x), ground(explore[i].x, explore[i].z), double(explore[i].z));
        lines += text;
    }
    // A loop round the gate with 4-unit borders, following itself.
    std::snprintf(text, sizeof text, "    <Entity Name=\"demo_path\" Def=\"PathObject\" Pos=\"%g %.3f %g\">\n",
                  double(gx), ground(gx, gz), double(gz));
    lines += text;
    for (int32_t i = 0; i < kDemoLoopPathCount; ++i) {
        const float a = 6.2831853f * float(i) / float(kDemoLoopPathCount);
        const float x = gx + 16.0f * std::cos(a), z = gz + 16.0f * std::sin(a);
        std::snprintf(text, sizeof text, "      <Point p=\"%.3f %.3f %.3f\" lb=\"4.00\" rb=\"4.00\"/>\n", double(x),
                      ground(x, z), double(z));
        lines += text;
    }
    lines += "      <FollowingPath name=\"demo_path\"/>\n"
             "    </Entity>\n";
    // The glider on the loop's first point, one leg of the loop every
    // kDemoGliderLegTime seconds.
    {
        const float x = gx + 16.0f, z = gz;
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"%s\" Def=\"demo_glider\" Pos=\"%.3f %.3f %.3f\" path_name=\"demo_path\""
                      " time_between_wp=\"%g\"/>\n",
                      kDemoGliderEntity, double(x), ground(x, z), double(z), double(kDemoGliderLegTime));
        lines += text;
    }
    // The level's first logic chain: once loaded, a timer ticks every 2 s
    // through a relay into a counter; when the counter reaches 3 a branch
    // (true) has the console print a line, once.
    lines += "    <Entity Name=\"demo_logic_start\" Def=\"LogicMapLoad\" Pos=\"4 0 -6\">\n"
             "      <ActionList Name=\"m_onLoad\">\n"
             "        <FireAction Target=\"demo_logic_timer\" Action=\"Enable\"/>\n"
             "      </ActionList>\n"
             "    </Entity>\n"
             "    <Entity Name=\"demo_logic_timer\" Def=\"LogicTimer\" Pos=\"5 0 -6\" disabled=\"1\" timeout=\"2\">\n"
             "      <ActionList Name=\"m_onTimer\">\n"
             "        <FireAction Target=\"demo_logic_relay\" Action=\"Trigger\" TimesToFire=\"-1\"/>\n"
             "      </ActionList>\n"
             "    </Entity>\n"
             "    <Entity Name=\"demo_logic_relay\" Def=\"LogicRelay\" Pos=\"6 0 -6\">\n"
             "      <ActionList Name=\"m_onTrigger\">\n"
             "        <FireAction Target=\"demo_logic_counter\" Action=\"Add\" Params=\"1\" TimesToFire=\"-1\"/>\n"
             "      </ActionList>\n"
             "    </Entity>\n"
             "    <Entity Name=\"demo_logic_counter\" Def=\"LogicCounter\" Pos=\"7 0 -6\" max_value=\"3\">\n"
             "      <ActionList Name=\"m_onReachedMaxValue\">\n"
             "        <FireAction Target=\"demo_logic_branch\" Action=\"Test\"/>\n"
             "      </ActionList>\n"
             "    </Entity>\n"
             "    <Entity Name=\"demo_logic_branch\" Def=\"LogicBranch\" Pos=\"8 0 -6\" value=\"1\">\n"
             "      <ActionList Name=\"m_onTrue\">\n"
             "        <FireAction Target=\"demo_logic_console\" Action=\"ExecCommand\" "
             "Params=\"echo demo logic: counter reached 3\"/>\n"
             "      </ActionList>\n"
             "    </Entity>\n"
             "    <Entity Name=\"demo_logic_console\" Def=\"LogicConsoleCommand\" Pos=\"9 0 -6\"/>\n";
    // The wind loops in the yard; the music is softened in the halls.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"demo_wind\" Def=\"AmbientSound\" Pos=\"%g %.3f %g\" soundname=\"wind_loop\" "
                  "volume=\"0.6\" flags=\"3\" max_distance=\"40\"/>\n",
                  double(kDemoWindX), ground(kDemoWindX, kDemoWindZ) + 3.0, double(kDemoWindZ));
    lines += text;
    lines += "    <Entity Name=\"demo_music_volume\" Def=\"EnvSoundGroupVolume\" Pos=\"16 0 8\" sound_groups=\"1\" "
             "fade_over_time=\"2\"/>\n";
    // A flickering lamp under each hall's roof, 5 units above the floor.
    for (int32_t i = 0; i < 2; ++i) {
        std::snprintf(text, sizeof text, "    <Entity Name=\"demo_hall_lamp_%d\" Def=\"demo_lamp\" Pos=\"%g %g %g\"/>\n",
                      int(i + 1), double(kDemoHallMinX + 8.0f + 16.0f * float(i)), double(kDemoHallFloorY + 5.0f),
                      double((kDemoHallMinZ + kDemoHallMaxZ) * 0.5f));
        lines += text;
    }
    // What the gate does to the view as it sends a vehicle away: a shake
    // and a fade in from black over a second.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"demo_gate_shake\" Def=\"EnvShake\" Pos=\"%g %.3f %g\" amplitude=\"0.8\" "
                  "frequency=\"80\" radius=\"40\" duration=\"1\"/>\n"
                  "    <Entity Name=\"demo_gate_fade\" Def=\"EnvFade\" Pos=\"%g %.3f %g\" fade_alpha=\"0\" "
                  "fade_time=\"1\"/>\n",
                  double(gx), ground(gx, tz) + 2.0, double(tz), double(gx + 1.0f), ground(gx + 1.0f, tz) + 2.0,
                  double(tz));
    lines += text;
    // A blood splat on the west hall's floor: its Z axis turned to point down.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"demo_blood\" Def=\"BloodSplatDecal\" Pos=\"12 %g 4\" "
                  "Rot=\"0.7071 0 0 0.7071\" max_size=\"2\"/>\n",
                  double(kDemoHallFloorY + 1.0f));
    lines += text;
    // The soundscapes: the outdoor one over the yard, the nested one in the
    // east hall (its own radius of 2 units; the halls' walls hide it from
    // the yard).
    lines += "    <Entity Name=\"demo_soundscape_yard\" Def=\"EnvSoundscape\" Pos=\"-10 2 -20\" "
             "soundscape=\"demo_outdoor\" enable=\"1\"/>\n"
             "    <Entity Name=\"demo_soundscape_hall\" Def=\"EnvSoundscape\" Pos=\"24 1 8\" "
             "soundscape=\"demo_nested\" enable=\"1\"/>\n";
    // The level's environment: the engine's own light and shadow values,
    // the sun from the default direction (155 degrees down, 40 round), fog
    // from 60 to 400 units, rain around the views and on the vehicles, its
    // sound, and the sun flare.
    lines += "    <Entity Name=\"map_env_settings\" Def=\"EnvironmentSettings\" Pos=\"0 10 0\" "
             "fog_color=\"0xFF8C96A0\" fog_power=\"1\" fog_start=\"60\" fog_end=\"400\" fog_threshold=\"1\" "
             "ambient_color=\"0xFF202020\" diffuse_color=\"0xFF808080\" specular_color=\"0xFFC0C0C0\" "
             "light_dir=\"0.2717 -0.9063 0.3237\" shadow_dist=\"70\" shadow_height=\"50\" "
             "exposureScale=\"0.5\" wind_yaw=\"0\" remapTinLerp=\"0.5\" bloomnessFactor=\"1\" "
             "area_effect=\"particles\\demo\\rain\" area_effect_speed=\"particles\\demo\\rain_fast\" "
             "area_rain=\"1\" area_sound=\"rain_loop\" sunflare_size=\"100\" sunflare_occl=\"0.5\" "
             "sunflare_angle=\"150\" sunflare_color=\"0xFFC89682\"/>\n";
    // The halls' fog closes in as the listener enters them and opens again
    // as it leaves (the halls' reverb Location fires both).
    lines += "    <Entity Name=\"demo_hall_fog\" Def=\"EnvFog\" Pos=\"16 1 6\" fog_color=\"0xFF504840\" "
             "fog_start=\"10\" fog_end=\"120\" fog_power=\"1\" fog_threshold=\"1\" lerp_time=\"2\"/>\n"
             "    <Entity Name=\"demo_yard_fog\" Def=\"EnvFog\" Pos=\"16 1 -4\" fog_color=\"0xFF8C96A0\" "
             "fog_start=\"60\" fog_end=\"400\" fog_power=\"1\" fog_threshold=\"1\" lerp_time=\"2\"/>\n";
    // Two fog zones in the far corners of the yard: thicker, bluer fog
    // near them.
    for (int32_t i = 0; i < 2; ++i) {
        const float x = 100.0f, z = i == 0 ? 100.0f : -100.0f;
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"demo_fogscape_%d\" Def=\"EnvFogscape\" Pos=\"%g %.3f %g\" "
                      "fog_color=\"0xFF6070A0\" fog_start=\"20\" fog_end=\"%g\" fog_power=\"1\" "
                      "fog_threshold=\"1\" lerp_time=\"1\"/>\n",
                      int(i + 1), double(x), ground(x, z) + 2.0, double(z), i == 0 ? 200.0 : 250.0);
        lines += text;
    }
    // The sky; a spot light's shape thrown down onto the west hall's floor
    // (the projector looks along its Y axis, turned half round X; a level
    // gives every one of its keys, fov in radians: an absent key reads 1); a lamp
    // post in the east of the yard with a flare at its top.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"demo_sky\" Def=\"SkyDome\" Pos=\"0 40 0\"/>\n"
                  "    <Entity Name=\"demo_hall_projector\" Def=\"Projector\" Pos=\"4 %g 8\" Rot=\"1 0 0 0\" "
                  "fov=\"1.0472\" far_dist=\"12\" near_dist=\"0.1\" width=\"1\" height=\"1\" enabled=\"1\" "
                  "base_color=\"0xFFB4A082\"/>\n"
                  "    <Entity Name=\"demo_post\" Def=\"demo_post\" Pos=\"%g %.3f %g\"/>\n"
                  "    <Entity Name=\"demo_post_flare\" Def=\"demo_post_flare\" Pos=\"%g %.3f %g\"/>\n",
                  double(kDemoHallFloorY + 4.5f), double(kDemoPostX), ground(kDemoPostX, kDemoPostZ),
                  double(kDemoPostZ), double(kDemoPostX), ground(kDemoPostX, kDemoPostZ) + kDemoPostHeight + 0.2,
                  double(kDemoPostZ));
    lines += text;
    // A sign hung from the lamp post: the unit cube beside the post's top on
    // its +X side, its top corner on a ball joint at the post's face (the
    // anchor lies within both boxes); the joint keeps the level's limits.
    {
        const double postTop = ground(kDemoPostX, kDemoPostZ) + double(kDemoPostHeight);
        const double anchorX = double(kDemoPostX) + 0.15, anchorY = postTop - 0.1;
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"%s\" Def=\"demo_sign\" Pos=\"%g %.3f %g\"/>\n"
                      "    <Entity Name=\"demo_sign_joint\" Def=\"demo_joint\" Pos=\"%g %.3f %g\" "
                      "entity0=\"%s\" entity1=\"demo_post\" twist=\"10\" swing1=\"5\" swing2=\"5\"/>\n",
                      kDemoSignEntity, anchorX + 0.52, anchorY - 0.5, double(kDemoPostZ), anchorX, anchorY,
                      double(kDemoPostZ), kDemoSignEntity);
        lines += text;
    }
    // A laser fence between two posts, 1 unit above the ground: the beam
    // stands at the first post and ends at a tag point over the second;
    // while something blocks it, the gate's shake starts.
    {
        const float x0 = kDemoBeamX, x1 = kDemoBeamX + kDemoBeamLength, z = kDemoBeamZ;
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"demo_beam_post_1\" Def=\"demo_post\" Pos=\"%g %.3f %g\"/>\n"
                      "    <Entity Name=\"demo_beam_post_2\" Def=\"demo_post\" Pos=\"%g %.3f %g\"/>\n"
                      "    <Entity Name=\"demo_beam_end\" Def=\"TagPoint\" Pos=\"%g %.3f %g\"/>\n"
                      "    <Entity Name=\"%s\" Def=\"demo_beam\" Pos=\"%g %.3f %g\" beam_end=\"demo_beam_end\" "
                      "beam_intensity=\"1\">\n"
                      "      <ActionList Name=\"m_touchedEvent\">\n"
                      "        <FireAction Target=\"demo_gate_shake\" Action=\"StartShake\" TimesToFire=\"-1\"/>\n"
                      "      </ActionList>\n"
                      "    </Entity>\n",
                      double(x0), ground(x0, z), double(z), double(x1), ground(x1, z), double(z), double(x1),
                      ground(x1, z) + 1.0, double(z), kDemoBeamEntity, double(x0), ground(x0, z) + 1.0, double(z));
        lines += text;
    }
    // A pusher beside the demo box that sets its velocity to 8 along +Z.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"PhysPusher\" Pos=\"%g %.3f %g\" mode=\"2\" value=\"8\" "
                  "target1=\"%s\"/>\n",
                  kDemoPusherEntity, double(kDemoBoxX), ground(kDemoBoxX, kDemoBoxZ - 3.0f) + 1.0,
                  double(kDemoBoxZ - 3.0f), kDemoBoxEntity);
    lines += text;
    // Lightning in the north-east, off the race route, striking its three
    // tag points; the road train east of the depot, working its loop.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_lightning\" Pos=\"%g %.3f %g\" tag_prefix=\"%s\" "
                  "auto_shock_radius=\"5\"/>\n",
                  kDemoLightningEntity, double(kDemoLightningX), ground(kDemoLightningX, kDemoLightningZ),
                  double(kDemoLightningZ), kDemoLightningTagPrefix);
    lines += text;
    for (int32_t i = 0; i < kDemoLightningTargetCount; ++i) {
        const float x = kDemoLightningX + kDemoLightningTargets[i].dx;
        const float z = kDemoLightningZ + kDemoLightningTargets[i].dz;
        std::snprintf(text, sizeof text, "    <Entity Name=\"%s%d\" Def=\"TagPoint\" Pos=\"%g %.3f %g\"/>\n",
                      kDemoLightningTagPrefix, int(i + 1), double(x), ground(x, z), double(z));
        lines += text;
    }
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_road_train\" Pos=\"%g %.3f %g\" "
                  "startup_activity=\"%s\"/>\n",
                  kDemoRoadTrainEntity, double(kDemoRoadTrainX), ground(kDemoRoadTrainX, kDemoRoadTrainZ),
                  double(kDemoRoadTrainZ), kDemoRoadTrainActivity);
    lines += text;
    // A blast 4 units east of the demo box, idle until its Explode input; a
    // level node gives its blast keys (an absent float key reads 1).
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_blast\" Pos=\"%g %.3f %g\" blast_radius=\"8\" "
                  "blast_minDistance=\"0\"/>\n",
                  kDemoBlastEntity, double(kDemoBoxX + kDemoBlastOffset),
                  ground(kDemoBoxX + kDemoBlastOffset, kDemoBoxZ) + 0.5, double(kDemoBoxZ));
    lines += text;
    // The tornado's loop in the north of the yard, off the race route, and
    // the tornado on its first point; the level's light snowstorm.
    const float tx0 = kDemoTornadoX + kDemoTornadoLoopRadius;
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"PathObject\" Pos=\"%g %.3f %g\">\n",
                  kDemoTornadoPathEntity, double(kDemoTornadoX), ground(kDemoTornadoX, kDemoTornadoZ),
                  double(kDemoTornadoZ));
    lines += text;
    for (int32_t i = 0; i < kDemoTornadoPathCount; ++i) {
        const float a = 6.2831853f * float(i) / float(kDemoTornadoPathCount);
        const float x = kDemoTornadoX + kDemoTornadoLoopRadius * std::cos(a);
        const float z = kDemoTornadoZ + kDemoTornadoLoopRadius * std::sin(a);
        std::snprintf(text, sizeof text, "      <Point p=\"%.3f %.3f %.3f\"/>\n", double(x), ground(x, z), double(z));
        lines += text;
    }
    lines += "    </Entity>\n";
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_tornado\" Pos=\"%g %.3f %g\" path_name=\"%s\"/>\n"
                  "    <Entity Name=\"%s\" Def=\"demo_storm\" Pos=\"%g %.3f %g\"/>\n",
                  kDemoTornadoEntity, double(tx0), ground(tx0, kDemoTornadoZ), double(kDemoTornadoZ),
                  kDemoTornadoPathEntity, kDemoStormEntity, double(kDemoTornadoX), ground(kDemoTornadoX, 40.0f) + 2.0,
                  40.0);
    lines += text;
    return lines;
}

// The deer stand on the meadow's ground, along its diagonal.
std::string DemoMeadowXml() {
    std::string lines;
    char text[160];
    for (int32_t i = 0; i < kDemoDeerCount; ++i) {
        const float x = kDemoMeadowX + (float(i) - 0.5f) * kDemoDeerSpacing;
        const float z = kDemoMeadowZ + (float(i) - 0.5f) * kDemoDeerSpacing;
        std::snprintf(text, sizeof text, "    <Entity Name=\"%s%d\" Def=\"demo_deer\" Pos=\"%g %.3f %g\"/>\n",
                      kDemoDeerPrefix, int(i + 1), double(x), double(DemoLandscapeHeight(x, z)), double(z));
        lines += text;
    }
    return lines;
}

// Artifacts and vegetation beside bot a's line.
std::string DemoPlantsXml() {
    std::string lines;
    char text[256];
    const auto ground = [](float x, float z) { return double(DemoLandscapeHeight(x, z)); };
    // Absent keyed float attributes read 1: every key is spelled out.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_artifact\" Pos=\"%g %.3f %g\" start_active=\"1\" "
                  "respawn_time=\"10\"/>\n",
                  kDemoArtifactEntity, double(kDemoArtifactX),
                  ground(kDemoArtifactX, kDemoArtifactZ) + double(kDemoArtifactHeight), double(kDemoArtifactZ));
    lines += text;
    for (int32_t i = 0; i < kDemoBushCount; ++i) {
        const DemoPlantPlace& at = kDemoBushes[i];
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"demo_bush_%d\" Def=\"demo_bush\" Pos=\"%g %.3f %g\" scale=\"%g\"/>\n",
                      int(i + 1), double(at.x), ground(at.x, at.z), double(at.z), double(at.scale));
        lines += text;
    }
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_tree\" Pos=\"%g %.3f %g\" scale=\"%g\"/>\n",
                  kDemoTreeEntity, double(kDemoTree.x), ground(kDemoTree.x, kDemoTree.z), double(kDemoTree.z),
                  double(kDemoTree.scale));
    lines += text;
    return lines;
}

// The zombies on the ground along the bots' route, and the level rules
// that bring them back.
std::string DemoZombiesXml() {
    std::string lines;
    char text[200];
    for (const DemoZombiePlace& zombie : kDemoZombies) {
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %.3f %g\" Relationship=\"%d\"/>\n",
                      zombie.name, zombie.def, double(zombie.x),
                      double(DemoLandscapeHeight(zombie.x, zombie.z)), double(zombie.z),
                      int(kDemoZombieGroup));
        lines += text;
    }
    std::snprintf(
        text, sizeof text,
        "    <Entity Name=\"%s\" Def=\"LogicLevelRules\" Pos=\"%g %.3f %g\" zombie_respawn=\"1\"/>\n",
        kDemoLevelRulesEntity, double(kDemoZombieViewX),
        double(DemoLandscapeHeight(kDemoZombieViewX, kDemoZombieViewZ)), double(kDemoZombieViewZ));
    lines += text;
    return lines;
}

// The free weapons, dropped a little above the ground (kDemoWeapons).
std::string DemoWeaponsXml() {
    std::string lines;
    char text[200];
    for (const DemoWeaponPlace& weapon : kDemoWeapons) {
        std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %.3f %g\"%s%s%s/>\n",
                      weapon.name, weapon.def, double(weapon.x),
                      double(DemoLandscapeHeight(weapon.x, weapon.z) + kDemoWeaponDrop), double(weapon.z),
                      weapon.onSide ? " Rot=\"" : "", weapon.onSide ? kDemoWeaponSideRot : "",
                      weapon.onSide ? "\"" : "");
        lines += text;
    }
    return lines;
}

// The pick-ups, standing on the ground (kDemoItems).
std::string DemoItemsXml() {
    std::string lines;
    char text[200];
    for (const DemoItemPlace& item : kDemoItems) {
        std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %.3f %g\"/>\n", item.name,
                      item.def, double(item.x), double(DemoLandscapeHeight(item.x, item.z)), double(item.z));
        lines += text;
    }
    return lines;
}

// The on-foot player by the drop point, its two logic entities beside it and
// the cocoon on the west hall's floor (kDemoPlayerEntity ...).
std::string DemoOnFootXml() {
    std::string lines;
    char text[256];
    const double ground = double(DemoLandscapeHeight(kDemoPlayerX, kDemoPlayerZ));
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %.3f %g\" Rot=\"%s\"/>\n",
                  kDemoPlayerEntity, kDemoPlayerDef, double(kDemoPlayerX), ground, double(kDemoPlayerZ),
                  kDemoPlayerRot);
    lines += text;
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"EnvPlayerState\" Pos=\"%g %.3f %g\"/>\n",
                  kDemoPlayerStateEntity, double(kDemoPlayerX), ground + 2.0, double(kDemoPlayerZ + 1.0f));
    lines += text;
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"LogicChangePlayer\" Pos=\"%g %.3f %g\" new_player_def=\"%s\"/>\n",
                  kDemoChangePlayerEntity, double(kDemoPlayerX), ground + 2.0, double(kDemoPlayerZ + 2.0f),
                  kDemoChangePlayerDef);
    lines += text;
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %g %g\"/>\n", kDemoCocoonEntity,
                  kDemoCocoonDef, double(kDemoCocoonX), double(kDemoHallFloorY), double(kDemoCocoonZ));
    lines += text;
    return lines;
}

// The west hall's creatures: a squad (a logic entity, standing above the
// floor between them) and its two members on the hall's floor, their feet on
// it, joining it by name after load. They stand in a relationship group of
// their own, friendly to the player's, so that the east hall's creatures
// (hostile to the player) leave them be.
struct DemoMonsterPlace {
    const char* name;
    float x, z;
};
constexpr const char* kDemoSquadEntity = "demo_squad";
constexpr DemoMonsterPlace kDemoMonsters[] = {
    {"demo_monster_1", 5.0f, 12.0f},
    {"demo_monster_2", 8.0f, 12.0f},
};

std::string DemoMonstersXml() {
    std::string lines;
    char text[200];
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"Squad\" Pos=\"6.5 %g 13\"/>\n",
                  kDemoSquadEntity, double(kDemoHallFloorY + 1.0f));
    lines += text;
    for (const DemoMonsterPlace& monster : kDemoMonsters) {
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"%s\" Def=\"demo_monster\" Pos=\"%g %g %g\" Relationship=\"%d\" "
                      "squad_name=\"%s\"/>\n",
                      monster.name, double(monster.x), double(kDemoHallFloorY), double(monster.z),
                      int(kDemoMonsterGroup), kDemoSquadEntity);
        lines += text;
    }
    return lines;
}

// The east hall's creatures (kDemoHunterEntity ...): the Hunter by the
// doorway, the soldiers' squad (a logic entity standing above the floor
// between them) and its two members by the north side, their feet on the
// floor, joining it by name after load; the second patrols
// round where it stands. They stand in relationship group
// kDemoCreatureGroup, which the level's table makes hostile to the
// player's group 0.
std::string DemoEastHallXml() {
    std::string lines;
    char text[240];
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %g %g\" Relationship=\"%d\"/>\n",
                  kDemoHunterEntity, kDemoHunterDef, double(kDemoHunterX), double(kDemoHallFloorY),
                  double(kDemoHunterZ), int(kDemoCreatureGroup));
    lines += text;
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"Squad\" Pos=\"%g %g %g\"/>\n",
                  kDemoSoldierSquadEntity, double((kDemoSoldiers[0].x + kDemoSoldiers[1].x) * 0.5f),
                  double(kDemoHallFloorY + 1.0f), double(kDemoSoldiers[0].z));
    lines += text;
    for (const DemoSoldierPlace& soldier : kDemoSoldiers) {
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %g %g\" Relationship=\"%d\" squad_name=\"%s\"%s/>\n",
                      soldier.name, kDemoSoldierDef, double(soldier.x), double(kDemoHallFloorY), double(soldier.z),
                      int(kDemoCreatureGroup), kDemoSoldierSquadEntity, soldier.patrols ? " do_patrol=\"1\"" : "");
        lines += text;
    }
    return lines;
}

// The halls' alien creatures (kDemoAliens), the Surgeon with its squad and
// the Explorer's exploration points.
std::string DemoAlienCreaturesXml() {
    std::string lines;
    char text[240];
    for (const DemoAlienPlace& alien : kDemoAliens) {
        std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %g %g\" Relationship=\"%d\"%s/>\n",
                      alien.name, alien.def, double(alien.x), double(kDemoHallFloorY + alien.up), double(alien.z),
                      int(kDemoCreatureGroup), alien.up > 0.0f ? " hang=\"1\"" : "");
        lines += text;
    }
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"Squad\" Pos=\"%g %g %g\"/>\n",
                  kDemoSurgeonSquadEntity, double(kDemoSurgeonX), double(kDemoHallFloorY + 1.0f),
                  double(kDemoSurgeonZ));
    lines += text;
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %g %g\" Relationship=\"%d\" squad_name=\"%s\"/>\n",
                  kDemoSurgeonEntity, kDemoSurgeonDef, double(kDemoSurgeonX), double(kDemoHallFloorY),
                  double(kDemoSurgeonZ), int(kDemoCreatureGroup), kDemoSurgeonSquadEntity);
    lines += text;
    for (int32_t i = 0; i < kDemoExplorePointCount; ++i) {
        const DemoExplorePoint& point = kDemoExplorePoints[i];
        const float ground = point.inHall ? kDemoHallFloorY : DemoLandscapeHeight(point.x, point.z);
        std::snprintf(text, sizeof text, "    <Entity Name=\"ExplorePoint%d\" Def=\"TagPoint\" Pos=\"%g %.3f %g\"/>\n",
                      int(kDemoFirstExplorePoint + i), double(point.x), double(ground), double(point.z));
        lines += text;
    }
    return lines;
}

// The heavy creatures (kDemoHeavyGuards, kDemoHeavyGiants) on the ground,
// then the west hall's spawner and its deactivated prototype.
std::string DemoHeavyCreaturesXml() {
    std::string lines;
    char text[320];
    const auto place = [&](const DemoHeavyPlace& heavy) {
        std::snprintf(text, sizeof text,
                      "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %.3f %g\"%s%s%s Relationship=\"%d\"%s/>\n",
                      heavy.name, heavy.def, double(heavy.x), double(DemoLandscapeHeight(heavy.x, heavy.z)),
                      double(heavy.z), heavy.outward ? " Rot=\"" : "", heavy.outward ? kDemoOutwardRot : "",
                      heavy.outward ? "\"" : "", int(kDemoCreatureGroup),
                      heavy.turnedOff ? " start_turned_off=\"1\"" : "");
        lines += text;
    };
    for (const DemoHeavyPlace& heavy : kDemoHeavyGuards) place(heavy);
    for (const DemoHeavyPlace& heavy : kDemoHeavyGiants) place(heavy);
    // The prototype comes first: the spawner finds it by name as its
    // properties are set.
    std::snprintf(
        text, sizeof text,
        "    <Entity Name=\"%s\" Def=\"%s\" Pos=\"%g %g %g\" Relationship=\"%d\" start_inactive=\"1\"/>\n",
        kDemoSpawnPrototypeEntity, kDemoSpawnPrototypeDef, double(kDemoSpawnPrototypeX),
        double(kDemoHallFloorY), double(kDemoSpawnPrototypeZ), int(kDemoMonsterGroup));
    lines += text;
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"MonsterSpawner\" Pos=\"%g %g %g\" prototype_npc=\"%s\" "
                  "squad_name=\"%s\" is_active=\"1\" spawn_delay=\"%g\" max_active_npc=\"%d\" "
                  "max_spawn_npc=\"%d\" min_distance=\"%g\" max_distance=\"%g\"/>\n",
                  kDemoSpawnerEntity, double(kDemoSpawnerX), double(kDemoHallFloorY), double(kDemoSpawnerZ),
                  kDemoSpawnPrototypeEntity, kDemoSquadEntity, double(kDemoSpawnerDelay),
                  int(kDemoSpawnerMaxActive), int(kDemoSpawnerMaxSpawn), double(kDemoSpawnerMinDistance),
                  double(kDemoSpawnerMaxDistance));
    lines += text;
    return lines;
}

// The level props (kDemoProps): each keyed member of their classes given,
// since the map load sets an absent float to 1 and an absent switch to off.
std::string DemoPropsXml() {
    std::string lines;
    char text[1024];
    const double floor = double(kDemoHallFloorY);
    const auto ground = [](float x, float z) { return double(DemoLandscapeHeight(x, z)); };
    // The door open in the doorway, its front facing the east hall; the
    // lever beside it opens it, and can be pulled again 2 s after.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_door\" Pos=\"%g %g %g\" Rot=\"%s\" startOpened=\"1\"/>\n"
                  "    <Entity Name=\"%s\" Def=\"demo_lever\" Pos=\"%g %g %g\" reset_time=\"2\" "
                  "usable_many_times=\"1\">\n"
                  "      <ActionList Name=\"m_usedEvent\">\n"
                  "        <FireAction Target=\"%s\" Action=\"Open\" TimesToFire=\"-1\"/>\n"
                  "      </ActionList>\n"
                  "    </Entity>\n",
                  kDemoDoorEntity, double(kDemoDoorX), floor, double(kDemoDoorZ), kDemoOutwardRot, kDemoLeverEntity,
                  double(kDemoLeverX), floor, double(kDemoLeverZ), kDemoDoorEntity);
    lines += text;
    // The east hall's: the platform's top just above the floor, the gun,
    // the generator (off, usable) and the barrier (on).
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_elevator\" Pos=\"%g %g %g\" distace=\"%g\" speed=\"%g\" "
                  "axis=\"1\" finish=\"0\"/>\n"
                  "    <Entity Name=\"%s\" Def=\"demo_turret\" Pos=\"%g %g %g\"/>\n"
                  "    <Entity Name=\"%s\" Def=\"demo_generator\" Pos=\"%g %g %g\" active=\"0\" usable=\"1\"/>\n"
                  "    <Entity Name=\"%s\" Def=\"demo_energy_barrier\" Pos=\"%g %g %g\" active=\"1\" "
                  "width=\"%g\"/>\n",
                  kDemoElevatorEntity, double(kDemoElevatorX), floor + double(kDemoElevatorLift),
                  double(kDemoElevatorZ), double(kDemoElevatorDistance), double(kDemoElevatorSpeed),
                  kDemoTurretEntity, double(kDemoTurretX), floor, double(kDemoTurretZ), kDemoGeneratorEntity,
                  double(kDemoGeneratorX), floor, double(kDemoGeneratorZ), kDemoBarrierShieldEntity,
                  double(kDemoBarrierShieldX), floor, double(kDemoBarrierShieldZ), double(kDemoBarrierShieldWidth));
    lines += text;
    // North of the east hall: the valve sends the elevator up, the button
    // switches the barrier off; the beam with its one halo.
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_valve\" Pos=\"%g %.3f %g\" reset_time=\"0\" "
                  "usable_many_times=\"0\">\n"
                  "      <ActionList Name=\"m_usedEvent\">\n"
                  "        <FireAction Target=\"%s\" Action=\"Toggle\"/>\n"
                  "      </ActionList>\n"
                  "    </Entity>\n"
                  "    <Entity Name=\"%s\" Def=\"demo_button\" Pos=\"%g %.3f %g\" start_closed=\"0\">\n"
                  "      <ActionList Name=\"m_activatedEvent\">\n"
                  "        <FireAction Target=\"%s\" Action=\"Deactivate\" TimesToFire=\"-1\"/>\n"
                  "      </ActionList>\n"
                  "    </Entity>\n",
                  kDemoValveEntity, double(kDemoValveX), ground(kDemoValveX, kDemoValveZ), double(kDemoValveZ),
                  kDemoElevatorEntity, kDemoButtonEntity, double(kDemoButtonX), ground(kDemoButtonX, kDemoButtonZ),
                  double(kDemoButtonZ), kDemoBarrierShieldEntity);
    lines += text;
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_light_beam\" Pos=\"%g %.3f %g\" base_color=\"0xFF78C8FF\" "
                  "size=\"4\" width=\"0.6\" soft=\"0\" has_halo_1=\"1\" has_halo_2=\"0\"/>\n",
                  kDemoLightBeamEntity, double(kDemoLightBeamX), ground(kDemoLightBeamX, kDemoLightBeamZ),
                  double(kDemoLightBeamZ));
    lines += text;
    // The launcher turned about x: its -Z pitched down into the ground
    // ahead; the timer starts a burst every period.
    const double half = double(kDemoLauncherPitchDegrees) * 3.14159265358979 / 360.0;
    std::snprintf(text, sizeof text,
                  "    <Entity Name=\"%s\" Def=\"demo_launcher\" Pos=\"%g %.3f %g\" Rot=\"%.7f 0 0 %.7f\"/>\n"
                  "    <Entity Name=\"%s\" Def=\"LogicTimer\" Pos=\"%g %.3f %g\" disabled=\"0\" timeout=\"%g\">\n"
                  "      <ActionList Name=\"m_onTimer\">\n"
                  "        <FireAction Target=\"%s\" Action=\"StartFire\" TimesToFire=\"-1\"/>\n"
                  "        <FireAction Target=\"%s\" Action=\"StopFire\" Delay=\"%g\" TimesToFire=\"-1\"/>\n"
                  "      </ActionList>\n"
                  "    </Entity>\n",
                  kDemoLauncherEntity, double(kDemoLauncherX),
                  ground(kDemoLauncherX, kDemoLauncherZ) + double(kDemoLauncherHeight), double(kDemoLauncherZ),
                  -std::sin(half), std::cos(half), kDemoLauncherTimerEntity, double(kDemoLauncherX),
                  ground(kDemoLauncherX, kDemoLauncherZ + 1.0f) + 1.0, double(kDemoLauncherZ + 1.0f),
                  double(kDemoLauncherPeriod), kDemoLauncherEntity, kDemoLauncherEntity, double(kDemoLauncherBurst));
    lines += text;
    return lines;
}

// The patrol points of the west hall's creatures: demo_wp1 on the hall's
// floor, demo_wp2 and demo_wp3 in the yard beyond its open west side, each
// within demo_monster's aware distance (30) of demo_monster_1 and within
// walking reach of the next ("e_event demo_monster_1 ScriptPatrol demo_wp").
struct DemoPatrolPoint {
    const char* name;
    float x, z;
    bool inHall;
};
constexpr DemoPatrolPoint kDemoPatrolPoints[] = {
    {"demo_wp1", 3.0f, 6.0f, true},
    {"demo_wp2", -4.0f, 6.0f, false},
    {"demo_wp3", -4.0f, 13.0f, false},
};

std::string DemoPatrolPointsXml() {
    std::string lines;
    char text[160];
    for (const DemoPatrolPoint& point : kDemoPatrolPoints) {
        const float ground = point.inHall ? kDemoHallFloorY : DemoLandscapeHeight(point.x, point.z);
        std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"TagPoint\" Pos=\"%g %.3f %g\"/>\n", point.name,
                      double(point.x), double(ground), double(point.z));
        lines += text;
    }
    return lines;
}

// The corpse manager of the west hall's creatures: a logic entity whose
// inputs switch the creatures' forced dissolving of corpses on and off.
constexpr const char* kDemoCorpseManagerEntity = "demo_corpse_manager";

std::string DemoCorpseManagerXml() {
    char text[200];
    std::snprintf(text, sizeof text, "    <Entity Name=\"%s\" Def=\"LogicCorpseManager\" Pos=\"6.5 %g 11\"/>\n",
                  kDemoCorpseManagerEntity, double(kDemoHallFloorY + 1.0f));
    return text;
}

// The east hall's creatures and the player's group hostile to each other;
// the west hall's creatures and the player's group friends.
std::string DemoCreatureRelationships() {
    char text[320];
    std::snprintf(text, sizeof text,
                  "    <Relationship entryIdx=\"%d\" entryVal=\"2\"/>\n"
                  "    <Relationship entryIdx=\"%d\" entryVal=\"2\"/>\n"
                  "    <Relationship entryIdx=\"%d\" entryVal=\"0\"/>\n"
                  "    <Relationship entryIdx=\"%d\" entryVal=\"0\"/>\n",
                  int(kDemoCreatureGroup), int(kDemoCreatureGroup * 32), int(kDemoMonsterGroup),
                  int(kDemoMonsterGroup * 32));
    return text;
}

std::string DemoSceneXml() {
    // The buggy's root (its wheels' lowest point) on the ground; the flag
    // starts there and moves to the antenna when it is bound.
    char buggyPos[64];
    std::snprintf(buggyPos, sizeof buggyPos, "%g %.3f %g", double(kDemoBuggyX),
                  double(DemoLandscapeHeight(kDemoBuggyX, kDemoBuggyZ)), double(kDemoBuggyZ));
    char effectPos[64];
    std::snprintf(effectPos, sizeof effectPos, "%.3f %.3f %.3f", double(kDemoEffectX),
                  double(DemoLandscapeHeight(kDemoEffectX, kDemoEffectZ)), double(kDemoEffectZ));
    // The cubes' origins are their centres: the block's bottom on the
    // ground, the box's drop units above the ground.
    char boxPos[64];
    std::snprintf(boxPos, sizeof boxPos, "%g %.3f %g", double(kDemoBoxX),
                  double(DemoLandscapeHeight(kDemoBoxX, kDemoBoxZ) + kDemoBoxDrop), double(kDemoBoxZ));
    char blockPos[64];
    std::snprintf(blockPos, sizeof blockPos, "%g %.3f %g", double(kDemoBlockX),
                  double(DemoLandscapeHeight(kDemoBlockX, kDemoBlockZ) + 0.5f), double(kDemoBlockZ));
    char cratePos[64];
    std::snprintf(cratePos, sizeof cratePos, "%g %.3f %g", double(kDemoCrateX),
                  double(DemoLandscapeHeight(kDemoCrateX, kDemoCrateZ) + kDemoCrateDrop), double(kDemoCrateZ));
    char targetPos[64];
    std::snprintf(targetPos, sizeof targetPos, "%g %.3f %g", double(kDemoBreakTargetX),
                  double(DemoLandscapeHeight(kDemoBreakTargetX, kDemoCrateZ)), double(kDemoCrateZ));
    char idlerPos[64];
    std::snprintf(idlerPos, sizeof idlerPos, "%g %.3f %g", double(kDemoIdlerX),
                  double(DemoLandscapeHeight(kDemoIdlerX, kDemoIdlerZ)), double(kDemoIdlerZ));
    char truckPos[64];
    std::snprintf(truckPos, sizeof truckPos, "%g %.3f %g", double(kDemoTruckX),
                  double(DemoLandscapeHeight(kDemoTruckX, kDemoTruckZ) + kDemoTruckDrop), double(kDemoTruckZ));
    // The camera stands high behind the truck's right rear corner (the truck
    // faces -Z) and looks down at its roof; its Z axis turned towards it.
    char cameraPos[64];
    std::snprintf(cameraPos, sizeof cameraPos, "%g %.3f %g", double(kDemoCameraX),
                  double(DemoLandscapeHeight(kDemoCameraX, kDemoCameraZ) + kDemoCameraHeight), double(kDemoCameraZ));
    // The navigation markers stand on the ground.
    const auto groundPos = [](float x, float z) {
        char text[64];
        std::snprintf(text, sizeof text, "%g %.3f %g", double(x), double(DemoLandscapeHeight(x, z)), double(z));
        return std::string(text);
    };
    const std::string navSeedPos = groundPos(kDemoNavSeedX, kDemoNavSeedZ);
    const std::string jumpPos = groundPos(kDemoJumpX, kDemoJumpZ);
    const std::string jumpLandPos = groundPos(kDemoJumpX, kDemoJumpZ + kDemoJumpLength);
    // The bots are dropped like the truck; the barrier's centre is half its
    // height above the ground.
    const auto raisedPos = [](float x, float z, float up) {
        char text[64];
        std::snprintf(text, sizeof text, "%g %.3f %g", double(x), double(DemoLandscapeHeight(x, z) + up), double(z));
        return std::string(text);
    };
    const std::string botAPos = raisedPos(kDemoBotAX, kDemoBotAZ, kDemoTruckDrop);
    const std::string botBPos = raisedPos(kDemoBotBX, kDemoBotBZ, kDemoTruckDrop);
    const std::string goalPos = groundPos(kDemoGoalX, kDemoGoalZ);
    const std::string barrierPos = raisedPos(kDemoBarrierX, kDemoBarrierZ, kDemoBarrierHalfHeight);
    // The start grid's spots are dropped like the truck and turned half a
    // turn about Y (facing +Z).
    std::string startGrid;
    for (int32_t i = 0; i < kDemoStartCount; ++i) {
        char line[160];
        const std::string pos = raisedPos(DemoStartX(i), DemoStartZ(i), kDemoTruckDrop);
        std::snprintf(line, sizeof line,
                      "    <Entity Name=\"Start%02d\" Def=\"SpawnSpot\" Pos=\"%s\" Rot=\"0 1 0 0\"/>\n", int(i + 1),
                      pos.c_str());
        startGrid += line;
    }
    // Relationship entries are row * 32 + column, 2 meaning hostile.
    return std::string("<?xml version=\"1.0\"?>\n"
                       "<Scene>\n"
                       "  <EntityContainer>\n"
                       "    <Entity Name=\"marker_yard\" Def=\"marker\" Pos=\"4 0 -4\"/>\n"
                       "    <Entity Name=\"marker_hall\" Def=\"marker\" Pos=\"8 0 8\" Relationship=\"1\"/>\n"
                       "    <Entity Name=\"demo_buggy_1\" Def=\"demo_buggy\" Pos=\"") +
           buggyPos +
           "\"/>\n"
           "    <Entity Name=\"demo_flag_1\" Def=\"demo_flag\" Pos=\"" +
           buggyPos +
           "\" bindTo=\"demo_buggy_1:antenna\"/>\n"
           "    <Entity Name=\"" + kDemoEffectEntity + "\" Def=\"EffectEntity\" Pos=\"" + effectPos +
           "\" Effect=\"" + kDemoEffect + "\" isPlayed=\"1\"/>\n"
           "    <Entity Name=\"" + kDemoBoxEntity + "\" Def=\"demo_box\" Pos=\"" + boxPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoBlockEntity + "\" Def=\"demo_block\" Pos=\"" + blockPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoCrateEntity + "\" Def=\"demo_crate\" Pos=\"" + cratePos + "\">\n"
           "      <ActionList Name=\"m_breakEvent\">\n"
           "        <FireAction Target=\"" + kDemoBreakTarget + "\" Action=\"Remove\"/>\n"
           "      </ActionList>\n"
           "    </Entity>\n"
           "    <Entity Name=\"" + kDemoBreakTarget + "\" Def=\"marker\" Pos=\"" + targetPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoIdlerEntity + "\" Def=\"demo_idler\" Pos=\"" + idlerPos +
           "\" isPlayed=\"2\"/>\n"
           "    <Entity Name=\"" + kDemoTruckEntity + "\" Def=\"demo_truck\" Pos=\"" + truckPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoCameraEntity + "\" Def=\"demo_camera\" Pos=\"" + cameraPos +
           "\" Rot=\"" + kDemoCameraRot + "\" fov=\"" + kDemoCameraFov + "\" aimObj=\"" + kDemoTruckEntity +
           ":Roof\" dofFarPlane=\"300\" dofNearPlane=\"80\" dofFocusPlane=\"120\"/>\n"
           "    <Entity Name=\"" + kDemoNavSeedEntity + "\" Def=\"marker\" Pos=\"" + navSeedPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoJumpEntity + "\" Def=\"NavigationHelper\" Pos=\"" + jumpPos +
           "\" second_point_name=\"" + kDemoJumpLandEntity + "\"/>\n"
           "    <Entity Name=\"" + kDemoJumpLandEntity + "\" Def=\"marker\" Pos=\"" + jumpLandPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoBotAEntity + "\" Def=\"demo_truck\" Pos=\"" + botAPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoBotBEntity + "\" Def=\"demo_truck\" Pos=\"" + botBPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoGoalEntity + "\" Def=\"marker\" Pos=\"" + goalPos + "\"/>\n"
           "    <Entity Name=\"" + kDemoBarrierEntity + "\" Def=\"demo_barrier\" Pos=\"" + barrierPos + "\"/>\n" +
           startGrid + DemoCheckpointGatesXml() + DemoRaceHelpersXml() + DemoGameplayObjectsXml() +
           DemoLevelLogicXml() + DemoMeadowXml() + DemoPlantsXml() + DemoZombiesXml() + DemoWeaponsXml() +
           DemoMonstersXml() + DemoPatrolPointsXml() +
           DemoCorpseManagerXml() + DemoEastHallXml() + DemoOnFootXml() + DemoAlienCreaturesXml() + DemoHeavyCreaturesXml() +
           DemoPropsXml() + DemoItemsXml() +
           "  </EntityContainer>\n"
           "  <RelationshipTable>\n"
           "    <Relationship entryIdx=\"1\" entryVal=\"2\"/>\n"
           "    <Relationship entryIdx=\"32\" entryVal=\"2\"/>\n" +
           DemoCreatureRelationships() +
           "  </RelationshipTable>\n"
           "</Scene>\n";
}

bool WriteDemoScene(const std::string& folder) {
    const std::string text = DemoSceneXml();
    // The scene's own folder: the map's name as a folder beside it.
    const std::filesystem::path sceneFolder = std::filesystem::path(folder) / "demo";
    std::error_code error;
    std::filesystem::create_directories(sceneFolder, error);
    return WriteFile(sceneFolder / "scene.xml", text.data(), text.size());
}

// --- The demo's world graph ----------------------------------------------------------------

namespace {

// The designer's points of the creatures' world graph, on the ground: five
// in the yard west and south of the halls, six in the west hall (clear of
// its creatures at z 12), one each side of the doorway at x 16, four in the
// east hall short of its far wall, and six more leading over the yard to
// the on-foot player's spot. The game links them (wg_rebuild).
struct DemoGraphPoint {
    float x, z;
    bool inHall;
};
constexpr DemoGraphPoint kDemoGraphPoints[] = {
    {-10.0f, 2.0f, false}, {-4.0f, 8.0f, false}, {-10.0f, 14.0f, false}, {-4.0f, -4.0f, false},
    {4.0f, -6.0f, false},  {12.0f, -6.0f, false}, {3.0f, 3.0f, true},    {3.0f, 8.0f, true},
    {9.0f, 4.0f, true},    {9.0f, 8.0f, true},    {13.0f, 13.0f, true},  {13.0f, 8.0f, true},
    {19.0f, 8.0f, true},   {24.0f, 4.0f, true},   {24.0f, 12.0f, true},  {29.0f, 8.0f, true},
    {28.0f, 3.0f, true},   {-4.0f, 16.0f, false}, {6.0f, 18.5f, false},  {0.5f, 0.5f, true},
    // A way south-west over the yard from (-4, -4) to the on-foot player's
    // spot by the drop point, each point within linking reach (12) of the
    // next and the last within 12 of the player: clear of the truck, the
    // zombies' spot and the free weapons' row.
    {-6.0f, -13.0f, false}, {-11.0f, -22.0f, false}, {-16.0f, -31.0f, false}, {-21.0f, -39.0f, false},
    {-25.0f, -47.0f, false}, {-26.0f, -55.0f, false},
};
// How far above the ground a node stands, as the editing command places it.
constexpr float kDemoGraphLift = 0.1f;

} // namespace

std::string DemoWorldGraphText() {
    std::string text = "WorldGraph = {\n  nodes = {\n";
    char line[160];
    for (const DemoGraphPoint& point : kDemoGraphPoints) {
        const float ground = point.inHall ? kDemoHallFloorY : DemoLandscapeHeight(point.x, point.z);
        std::snprintf(line, sizeof line, "    { %g, %g, %g, { 0, 0, 0, 0, 0, 0, 0 }, 0 },\n", double(point.x),
                      double(ground + kDemoGraphLift), double(point.z));
        text += line;
    }
    text += "  },\n  links = {},\n}\n";
    return text;
}

bool WriteDemoWorldGraph(const std::string& folder) {
    const std::string text = DemoWorldGraphText();
    const std::filesystem::path sceneFolder = std::filesystem::path(folder) / "demo";
    std::error_code error;
    std::filesystem::create_directories(sceneFolder, error);
    return WriteFile(sceneFolder / "worldgraph.wga", text.data(), text.size());
}

} // namespace kyv::levelgen
