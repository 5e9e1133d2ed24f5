// Reading and writing navmesh.nmb / .nmx.
//
// The loader takes the whole file into memory and reads every record field
// by field from the image. Beyond the header checks it refuses (as a
// corrupted file, leaving the mesh empty) anything a query would trust
// blindly: a length other than the counts give, a cell size other than 8, a
// rectangle outside 1..6 cells or past the scene's grid, a node's link range
// past the links, and a link whose ends are not nodes or which its node's
// range holds without starting at that node, and a NaN or infinite node
// height or edge end (every distance and height test would go wrong
// silently). A link outside every node's
// range is kept: nothing reaches it through a node, and its ends are checked
// like any other link's so that a walk over all links stays inside the nodes.
#include "world/ai/NavMesh.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/FileServer.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/TextConversions.h"
#include "scene/Scene.h"

namespace kyv::ai {

namespace {

// The whole file, given back to the read buffers when done.
struct NavFileImage {
    void* data = nullptr;
    uint32_t size = 0;
    ~NavFileImage() {
        if (data != nullptr) ReadBuffers::Free(data);
    }
    const uint8_t* At(uint64_t offset) const { return static_cast<const uint8_t*>(data) + offset; }
};

inline constexpr uint32_t kNavMaxRectCells = 6;

NavNode ReadNavNode(const uint8_t* p) {
    NavNode node;
    node.height = ReadLeF32(p);
    node.cellX = ReadLeU16(p + 4);
    node.cellZ = ReadLeU16(p + 6);
    node.normalX = int16_t(ReadLeU16(p + 8));
    node.normalZ = int16_t(ReadLeU16(p + 10));
    node.firstLink = int32_t(ReadLeU32(p + 12));
    node.linkCount = p[16];
    // A file carries no dynamic links, so no node may claim one.
    node.flags = uint8_t(p[17] & ~kNavNodeDynamicLinks);
    node.sizeX = p[18];
    node.sizeZ = p[19];
    return node;
}

Vec3 ReadNavVec3(const uint8_t* p) {
    return Vec3{ReadLeF32(p), ReadLeF32(p + 4), ReadLeF32(p + 8)};
}

NavLink ReadNavLink(const uint8_t* p) {
    NavLink link;
    link.from = int32_t(ReadLeU32(p));
    link.to = int32_t(ReadLeU32(p + 4));
    link.edgeStart = ReadNavVec3(p + 8);
    link.edgeEnd = ReadNavVec3(p + 20);
    return link;
}

bool NavCountInRange(int32_t count) {
    return count >= 0 && count <= kNavMeshMaxRecords;
}

bool NavFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether the loaded records hold together: finite heights and edges,
// rectangles on the grid, link ranges inside the links, every link in a
// node's range owned by that node, every link's ends nodes.
bool NavRecordsSound(const std::vector<NavNode>& nodes, const std::vector<NavLink>& links) {
    const int64_t cellsX = NavMesh::CellsX();
    const int64_t cellsZ = NavMesh::CellsZ();
    const int64_t nodeCount = int64_t(nodes.size());
    const int64_t linkCount = int64_t(links.size());
    for (int64_t n = 0; n < nodeCount; ++n) {
        const NavNode& node = nodes[size_t(n)];
        if (!std::isfinite(node.height)) return false;
        if (node.sizeX < 1 || node.sizeX > kNavMaxRectCells || node.sizeZ < 1 ||
            node.sizeZ > kNavMaxRectCells)
            return false;
        if (int64_t(node.cellX) + node.sizeX > cellsX || int64_t(node.cellZ) + node.sizeZ > cellsZ)
            return false;
        if (node.firstLink < 0 || int64_t(node.firstLink) + node.linkCount > linkCount) return false;
        for (int32_t i = 0; i < node.linkCount; ++i)
            if (links[size_t(node.firstLink + i)].from != n) return false;
    }
    for (const NavLink& link : links) {
        if (!NavFinite(link.edgeStart) || !NavFinite(link.edgeEnd)) return false;
        if (link.from < 0 || link.from >= nodeCount || link.to < 0 || link.to >= nodeCount) return false;
    }
    return true;
}

void PutNavU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutNavU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutNavF32(std::vector<uint8_t>& out, float value) {
    PutNavU32(out, std::bit_cast<uint32_t>(value));
}

void PutNavVec3(std::vector<uint8_t>& out, const Vec3& v) {
    PutNavF32(out, v.x);
    PutNavF32(out, v.y);
    PutNavF32(out, v.z);
}

} // namespace

bool NavMesh::Load(const char* fileName) {
    Destroy();
    const char* shown = fileName != nullptr ? fileName : "";
    NavFileImage image;
    FileServer* files = GetFileServer();
    if (fileName == nullptr || files == nullptr ||
        !files->LoadFile(fileName, &image.data, &image.size, nullptr) || image.data == nullptr) {
        KYV_LOG_ERROR("Can not open file '%s' ", shown);
        return false;
    }
    const uint64_t size = image.size;
    const auto corrupted = [&] {
        KYV_LOG_ERROR("file '%s' corrupted", shown);
        return false;
    };

    if (size < sizeof(kNavMeshTag) || std::memcmp(image.At(0), kNavMeshTag, sizeof(kNavMeshTag)) != 0) {
        KYV_LOG_ERROR("ERROR: Bad NavMesh save header for '%s'", shown);
        return false;
    }
    if (size < 20) return corrupted();
    const uint32_t version = ReadLeU32(image.At(16));
    if (version != kNavMeshVersion) {
        KYV_LOG_ERROR("ERROR: Bad NavMesh save version for '%s' (%d expected, but got %d)", shown,
                      int(kNavMeshVersion), int(version));
        return false;
    }
    if (size < 24) return corrupted();
    const uint32_t hash = ReadLeU32(image.At(20));
    const uint32_t sceneHash = SceneHash();
    if (hash != sceneHash) {
        KYV_LOG_ERROR("ERROR: Scene was changed. Need rebuild NavMesh (got 0x%x and need 0x%x )", hash,
                      sceneHash);
        return false;
    }
    if (size < 32) return corrupted();
    // Cell arithmetic is fixed at 8 units; a mesh made for another cell
    // size would put every node in the wrong place.
    const float cellSize = ReadLeF32(image.At(24));
    if (cellSize != kNavCellSize) return corrupted();
    const int32_t nodeCount = int32_t(ReadLeU32(image.At(28)));
    if (!NavCountInRange(nodeCount)) return corrupted();
    const uint64_t linkCountOffset = 32 + uint64_t(kNavNodeBytes) * uint64_t(nodeCount);
    if (size < linkCountOffset + 4) return corrupted();
    const int32_t linkCount = int32_t(ReadLeU32(image.At(linkCountOffset)));
    if (!NavCountInRange(linkCount)) return corrupted();
    if (size != linkCountOffset + 4 + uint64_t(kNavLinkBytes) * uint64_t(linkCount)) return corrupted();

    std::vector<NavNode> nodes(static_cast<size_t>(nodeCount));
    for (int32_t i = 0; i < nodeCount; ++i)
        nodes[size_t(i)] = ReadNavNode(image.At(32 + uint64_t(kNavNodeBytes) * i));
    std::vector<NavLink> links(static_cast<size_t>(linkCount));
    for (int32_t i = 0; i < linkCount; ++i)
        links[size_t(i)] = ReadNavLink(image.At(linkCountOffset + 4 + uint64_t(kNavLinkBytes) * i));
    if (!NavRecordsSound(nodes, links)) return corrupted();

    m_cellSize = cellSize;
    m_nodes = std::move(nodes);
    m_links = std::move(links);
    BuildBucketIndex();
    ReserveSearchSpace();
    return true;
}

void NavMesh::Save(const char* fileName, bool byteSwapped) const {
    if (m_nodes.empty()) return;
    const char* shown = fileName != nullptr ? fileName : "";

    std::vector<uint8_t> image;
    image.reserve(kNavMeshHeaderBytes + kNavNodeBytes * m_nodes.size() + kNavLinkBytes * m_links.size());
    image.insert(image.end(), kNavMeshTag, kNavMeshTag + sizeof(kNavMeshTag));
    PutNavU32(image, kNavMeshVersion);
    // The big-endian twin is read where the landscape's word is not part of
    // the scene's identity.
    PutNavU32(image, byteSwapped ? GetScene().m_checksum : SceneHash());
    PutNavF32(image, m_cellSize);
    PutNavU32(image, uint32_t(m_nodes.size()));
    const size_t nodesOffset = image.size();
    for (const NavNode& node : m_nodes) {
        PutNavF32(image, node.height);
        PutNavU16(image, node.cellX);
        PutNavU16(image, node.cellZ);
        PutNavU16(image, uint16_t(node.normalX));
        PutNavU16(image, uint16_t(node.normalZ));
        PutNavU32(image, uint32_t(node.firstLink));
        image.push_back(node.linkCount);
        image.push_back(uint8_t(node.flags & ~kNavNodeDynamicLinks)); // dynamic links are never saved
        image.push_back(node.sizeX);
        image.push_back(node.sizeZ);
    }
    const size_t linkCountOffset = image.size();
    PutNavU32(image, uint32_t(m_links.size()));
    for (const NavLink& link : m_links) {
        PutNavU32(image, uint32_t(link.from));
        PutNavU32(image, uint32_t(link.to));
        PutNavVec3(image, link.edgeStart);
        PutNavVec3(image, link.edgeEnd);
    }

    if (byteSwapped) {
        SwapBytes32(image.data() + 16, 4); // version, hash, cell size, node count
        SwapBytes32(image.data() + linkCountOffset, 1);
        ByteSwapByLayout(image.data() + nodesOffset, kNavNodeLayout, uint32_t(m_nodes.size()));
        ByteSwapByLayout(image.data() + linkCountOffset + 4, kNavLinkLayout, uint32_t(m_links.size()));
    }

    FileServer* files = GetFileServer();
    PathString path;
    if (fileName == nullptr || files == nullptr || !files->GetFullPath(fileName, path)) {
        KYV_LOG_ERROR("Navigation Mesh save to '%s' failed", shown);
        return;
    }
    TextFileWriter writer = files->Open(path.c_str(), 1);
    if (!writer.IsOpen()) {
        KYV_LOG_ERROR("Navigation Mesh save to '%s' failed", shown);
        return;
    }
    // A short write (a full disk) is reported the same way rather than
    // leaving a cut file that looks saved.
    const bool written = writer.Write(image.data(), uint32_t(image.size())) == image.size();
    writer.Close();
    if (!written) {
        KYV_LOG_ERROR("Navigation Mesh save to '%s' failed", shown);
        return;
    }
    // A mesh written into a data folder joins the index, so that the level
    // finds it by its data name the next time it loads.
    if (FileServer::IsDataName(fileName)) files->AddFile(path.c_str());
}

} // namespace kyv::ai
