// The world graph (WorldGraph.h).
#include "world/ai/WorldGraph.h"

#include "world/ai/MoveTester.h"

namespace kyv::ai {

WorldGraph::WorldGraph() = default;
WorldGraph::~WorldGraph() = default;

void WorldGraph::Create() {
    m_nodes.clear();
    m_links.clear();
    m_loaded = true;
    m_needsRebuild = false;
}

void WorldGraph::Destroy() {
    m_nodes.clear();
    m_links.clear();
    m_loaded = false;
    m_needsRebuild = false;
}

const Vec3& WorldGraph::GetNodePosition(int32_t node) const { return m_nodes[static_cast<size_t>(node)].position; }
int32_t WorldGraph::FindLink(int32_t, int32_t) const { return -1; }
int32_t WorldGraph::CreateNode(const Vec3&) { return -1; }
bool WorldGraph::DeleteNode(int32_t) { return false; }
int32_t WorldGraph::FindNodeOnRay(const Vec3&, const Vec3&) const { return -1; }
void WorldGraph::Rebuild() {}
int32_t WorldGraph::AddLink(int32_t, int32_t, uint32_t, uint32_t) { return -1; }
int32_t WorldGraph::FindNodeAt(const Vec3&, int32_t) const { return -1; }
bool WorldGraph::BuildRoute(const MoveTester&, const Vec3&, const Vec3&, NavPath&, float, int32_t, BaseEntity*) {
    return false;
}
bool WorldGraph::BuildDirectRoute(const Vec3&, const MoveTester&, const Vec3&, NavPath&, float, int32_t,
                                  BaseEntity*) {
    return false;
}
bool WorldGraph::BuildGraphRoute(const MoveTester&, const Vec3&, const Vec3&, NavPath&, float, int32_t,
                                 BaseEntity*) {
    return false;
}
bool WorldGraph::FindRoute(const MoveTester&, const Vec3&, float, NavPath&, const Vec3&) { return false; }
void WorldGraph::BlockLink(int32_t, int32_t) {}
bool WorldGraph::IsLinkUsable(int32_t, const MoveTester*) { return false; }
bool WorldGraph::TestDirectWalk(const MoveTester&, const Vec3&, const Vec3&, float, BaseEntity*) const {
    return false;
}
bool WorldGraph::TestRoute(const Vec3&, const Vec3&) { return false; }
void WorldGraph::BeginFrame() { m_retestUsed = false; }
bool WorldGraph::Save(const char*) const { return false; }
bool WorldGraph::SaveLua(const char*) const { return false; }
bool WorldGraph::Load(const char*) { return false; }
bool WorldGraph::LoadLua(const char*) { return false; }
bool WorldGraph::LoadFromMemory(const uint8_t*, size_t, const char*) { return false; }
bool WorldGraph::LoadLuaFromMemory(const char*, size_t, const char*) { return false; }
void WorldGraph::WriteBinary(std::vector<uint8_t>&) const {}
void WorldGraph::WriteLua(std::vector<char>&) const {}
void WorldGraph::DebugDraw() const {}
float WorldGraph::Now() const { return m_now ? m_now() : 0.0f; }
bool WorldGraph::Adopt(std::vector<GraphNode>&, std::vector<GraphLink>&, const char*) { return false; }

WorldGraph& GetWorldGraph() {
    static WorldGraph graph;
    return graph;
}

} // namespace kyv::ai
