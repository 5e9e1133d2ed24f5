// The world graph's two file forms (layouts in WorldGraph.h and
// docs/world.md): the binary worldgraph.wgb and the script text
// worldgraph.wga.
//
// Both readers build the new graph apart and adopt it only when the whole
// file held together: counts inside the maxima, link ends that are nodes,
// finite positions and heights, for the binary form a length the counts
// give exactly. A refused file leaves the graph as it was, with one ERROR.
//
// The script text runs as a chunk of its own in an empty environment (no
// globals, no libraries, so it can neither reach the game's state nor set
// metatables), under an instruction budget; its tables are read with raw
// access only.
#include <lua.hpp>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/Stream.h"
#include "script/ScriptServer.h"
#include "world/ai/WorldGraph.h"

namespace kyv::ai {

namespace {

// The instruction budget of a script text: hook calls of this many
// instructions each.
inline constexpr int kGraphLuaHookInstructions = 10000;
// One more hook call than this raises the error, so a text gets about 2000 * 10000 = 20 million
// instructions before it is stopped.
inline constexpr int kGraphLuaHookCalls = 2000;

// Owns the buffer LoadFile hands out and gives it back to ReadBuffers when it leaves scope, on
// refusals too. Pass it by reference: a copy would free the same buffer twice.
struct GraphFileImage {
    void* data = nullptr;
    uint32_t size = 0;
    ~GraphFileImage() {
        if (data != nullptr) ReadBuffers::Free(data);
    }
};

// Shifting out the low byte first gives little-endian bytes whatever the machine's own order:
// 0x01020304 goes out as 04 03 02 01.
void PutGraphU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The bit pattern is stored, not a converted value, so ReadLeF32 gets the very same float back.
void PutGraphF32(std::vector<uint8_t>& out, float value) {
    PutGraphU32(out, std::bit_cast<uint32_t>(value));
}

bool GraphNodeFinite(const GraphNode& node) {
    if (!std::isfinite(node.position.x) || !std::isfinite(node.position.y) || !std::isfinite(node.position.z))
        return false;
    for (float height : node.heights)
        if (!std::isfinite(height)) return false;
    return true;
}

// Negative zeros become zeros: a script text folds every zero constant of a
// chunk into the first one it meets, so a -0 there would turn the other
// zeros negative and the text would not read back as it was written.
void GraphCanonicalZeros(std::vector<GraphNode>& nodes) {
    for (GraphNode& node : nodes) {
        // Under IEEE rounding -0 + 0 is +0 and every other finite value stays as it is, so adding
        // zero changes only the sign of negative zeros. A build that lets the compiler drop x + 0
        // (fast math) would undo this.
        node.position = node.position + Vec3{0.0f, 0.0f, 0.0f};
        for (float& height : node.heights) height += 0.0f;
    }
}

// Why the records do not hold together, or null.
const char* GraphRecordsFault(const std::vector<GraphNode>& nodes, const std::vector<GraphLink>& links) {
    for (const GraphNode& node : nodes)
        if (!GraphNodeFinite(node)) return "a node position or height is not a finite number";
    // With no nodes the count is 0 and no index is below it, so any link at all makes the records
    // fail. An empty graph without links passes.
    const int64_t count = int64_t(nodes.size());
    for (const GraphLink& link : links)
        if (link.from < 0 || link.from >= count || link.to < 0 || link.to >= count)
            return "a link end is not a node";
    return nullptr;
}

bool GraphWriteFile(const char* path, const void* data, size_t size, const char* what) {
    // The log prints this with %s, which must not be given a null pointer.
    const char* shown = path != nullptr ? path : "";
    FileServer* files = GetFileServer();
    PathString full;
    if (path == nullptr || files == nullptr || !files->GetFullPath(path, full)) {
        KYV_LOG_ERROR("World graph: %s save to '%s' failed", what, shown);
        return false;
    }
    TextFileWriter writer = files->Open(full.c_str(), 1);
    if (!writer.IsOpen()) {
        KYV_LOG_ERROR("World graph: %s save to '%s' failed", what, shown);
        return false;
    }
    // A short write (a full disk) fails the save rather than leaving a cut
    // file that looks saved.
    const bool written = writer.Write(data, uint32_t(size)) == size;
    // Closed before the result is looked at, so the file does not stay open when the write came up
    // short.
    writer.Close();
    if (!written) {
        KYV_LOG_ERROR("World graph: %s save to '%s' failed", what, shown);
        return false;
    }
    // Reached only after a full write, so a failed save is not announced to the file server. Paths
    // that are no data names are left out.
    if (FileServer::IsDataName(path)) files->AddFile(full.c_str());
    return true;
}

// On success the image holds the buffer and its destructor frees it. A load that reports success
// but gives no data counts as a failure, so callers may read image.data without testing it.
bool GraphReadFile(const char* dataName, GraphFileImage& image) {
    FileServer* files = GetFileServer();
    if (dataName == nullptr || files == nullptr || !FileServer::IsDataName(dataName) ||
        !files->LoadFile(dataName, &image.data, &image.size, nullptr) || image.data == nullptr) {
        KYV_LOG_ERROR("World graph: can not open file '%s'", dataName != nullptr ? dataName : "");
        return false;
    }
    return true;
}

// --- The script reader ------------------------------------------------------------------------

struct GraphLuaRead {
    // The text, size and name go in, set by LoadLuaFromMemory; the fields below them come out,
    // filled by GraphLuaReadBody.
    const char* text = nullptr;
    size_t size = 0;
    const char* name = nullptr;
    // A copy of Lua's error text. The string on the Lua stack may be collected once it is popped,
    // while fault is read after that.
    std::string message;
    std::vector<GraphNode> nodes;
    std::vector<GraphLink> links;
    // Null means no refusal. Otherwise it points to a literal or into message, so it is good only
    // as long as this struct lives and message is unchanged.
    const char* fault = nullptr;
};

// The number at t[index] (t at the stack position), raw; false when absent
// or no number (a string is not taken for one).
bool GraphLuaNumber(lua_State* state, int table, int index, double& out) {
    lua_rawgeti(state, table, index);
    const bool number = lua_type(state, -1) == LUA_TNUMBER;
    if (number) out = lua_tonumber(state, -1);
    // Popped on both outcomes, so calls can be chained in one condition without the stack growing.
    // A false result leaves out as it was.
    lua_pop(state, 1);
    return number;
}

// The bounds are inclusive. With 0 to 4294967295, 3 is taken while 3.5, -1 and 4294967296 are not;
// a double holds each 32-bit value exactly.
bool GraphLuaInteger(lua_State* state, int table, int index, double low, double high, int64_t& out) {
    double value = 0.0;
    if (!GraphLuaNumber(state, table, index, value)) return false;
    // Written as a negated range test so that NaN, which fails every comparison, is refused. It
    // must stand before the cast, since converting a double that does not fit into int64_t is
    // undefined.
    if (!(value >= low && value <= high) || std::floor(value) != value) return false;
    out = int64_t(value);
    return true;
}

// The length of the table at the stack position (raw), or -1 when it is no table.
int64_t GraphLuaLength(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TTABLE) return -1;
    // For a table with holes Lua may report the end of any filled run. A hole inside the reported
    // length reads as nil and gets its entry refused by the callers.
    return int64_t(lua_objlen(state, index));
}

// Takes an absolute stack index, because entries are pushed above the table while it is read.
// Failure returns leave those entries on the stack; LoadLuaFromMemory resets the top afterwards.
bool GraphLuaReadNodes(lua_State* state, int table, GraphLuaRead& read) {
    const int64_t count = GraphLuaLength(state, table);
    if (count < 0) {
        read.fault = "'nodes' is not a table";
        return false;
    }
    // Tested before the resize, so the memory asked for is bounded by the graph's maximum and not
    // by the text.
    if (count > WorldGraph::kMaxNodes) {
        read.fault = "more nodes than the graph holds";
        return false;
    }
    read.nodes.resize(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        // Lua arrays start at 1: node 0 of the graph is entry 1 of the table. Link ends in the
        // text still count from 0.
        lua_rawgeti(state, table, int(i + 1));
        const int entry = lua_gettop(state);
        GraphNode& node = read.nodes[size_t(i)];
        double x = 0.0, y = 0.0, z = 0.0;
        if (lua_type(state, entry) != LUA_TTABLE || !GraphLuaNumber(state, entry, 1, x) ||
            !GraphLuaNumber(state, entry, 2, y) || !GraphLuaNumber(state, entry, 3, z)) {
            read.fault = "a node is not { x, y, z, heights, flags }";
            return false;
        }
        // A number can be finite as a double and too large for a float, such as 1e39. It turns
        // infinite here and GraphRecordsFault refuses it later.
        node.position = Vec3{float(x), float(y), float(z)};
        lua_rawgeti(state, entry, 4);
        const int heights = lua_gettop(state);
        // Absent heights (nil) leave the zeros the node was made with. A table that is present
        // must give a number for each hull; further entries are ignored.
        if (lua_type(state, heights) == LUA_TTABLE) {
            for (int h = 0; h < kNavHullCount; ++h) {
                double height = 0.0;
                if (!GraphLuaNumber(state, heights, h + 1, height)) {
                    read.fault = "a node's heights are not seven numbers";
                    return false;
                }
                node.heights[h] = float(height);
            }
        } else if (lua_type(state, heights) != LUA_TNIL) {
            read.fault = "a node's heights are not a table";
            return false;
        }
        lua_pop(state, 1);
        int64_t flags = 0;
        lua_rawgeti(state, entry, 5);
        // GraphLuaInteger answers false for absent and for wrong values alike, so absence is
        // tested apart: no flags means 0, while a string or 1.5 refuses the file.
        const bool noFlags = lua_type(state, -1) == LUA_TNIL;
        lua_pop(state, 1);
        if (!noFlags && !GraphLuaInteger(state, entry, 5, 0.0, 4294967295.0, flags)) {
            read.fault = "a node's flags are not a whole number";
            return false;
        }
        node.flags = uint32_t(flags);
        // Drops the node's table, so each round starts at the same stack height. Left in place,
        // thousands of nodes would outgrow the slots reserved by GraphLuaReadBody.
        lua_pop(state, 1);
    }
    return true;
}

// Must run after GraphLuaReadNodes, because link ends are checked against the nodes already read.
bool GraphLuaReadLinks(lua_State* state, int table, GraphLuaRead& read) {
    const int64_t count = GraphLuaLength(state, table);
    if (count < 0) {
        read.fault = "'links' is not a table";
        return false;
    }
    if (count > WorldGraph::kMaxLinks) {
        read.fault = "more links than the graph holds";
        return false;
    }
    read.links.resize(size_t(count));
    // The highest valid index: 2 for three nodes. With no nodes it is -1, the range 0 to -1 is
    // empty, and any link is refused.
    const double lastNode = double(read.nodes.size()) - 1.0;
    for (int64_t i = 0; i < count; ++i) {
        lua_rawgeti(state, table, int(i + 1));
        const int entry = lua_gettop(state);
        if (lua_type(state, entry) != LUA_TTABLE) {
            read.fault = "a link is not { from, to, hull mask, flags }";
            return false;
        }
        int64_t from = 0, to = 0, mask = 0, flags = 0;
        double number = 0.0;
        // The ends are first tested only for being numbers, and the value read is thrown away, so
        // that the two messages stay apart. With three nodes, { "a", 0, 1 } has the wrong form,
        // while { 3, 0, 1 } names an end that is not a node.
        if (!GraphLuaNumber(state, entry, 1, number) || !GraphLuaNumber(state, entry, 2, number) ||
            !GraphLuaInteger(state, entry, 3, 0.0, 4294967295.0, mask)) {
            read.fault = "a link is not { from, to, hull mask, flags }";
            return false;
        }
        if (!GraphLuaInteger(state, entry, 1, 0.0, lastNode, from) ||
            !GraphLuaInteger(state, entry, 2, 0.0, lastNode, to)) {
            read.fault = "a link end is not a node";
            return false;
        }
        lua_rawgeti(state, entry, 4);
        const bool noFlags = lua_type(state, -1) == LUA_TNIL;
        lua_pop(state, 1);
        if (!noFlags && !GraphLuaInteger(state, entry, 4, 0.0, 4294967295.0, flags)) {
            read.fault = "a link's flags are not a whole number";
            return false;
        }
        read.links[size_t(i)] = GraphLink{int32_t(from), int32_t(to), uint32_t(mask), uint32_t(flags), 0.0f};
        lua_pop(state, 1);
    }
    return true;
}

// Global because a Lua hook is passed no context of its own. GraphLuaReadBody zeroes it before
// each run, and one reader at a time may use it.
int g_graphLuaHookCalls = 0;

void GraphLuaBudgetHook(lua_State* state, lua_Debug*) {
    // luaL_error does not return: it leaves the running chunk and ends in the ProtectedCall of
    // GraphLuaReadBody, which sees a nonzero status.
    if (++g_graphLuaHookCalls > kGraphLuaHookCalls) luaL_error(state, "the world graph text runs too long");
}

// Run protected (ScriptServer::RunProtected): loads the text as a chunk with
// an empty environment of its own, runs it under the budget and reads the
// environment's WorldGraph table.
int GraphLuaReadBody(lua_State* state, void* context) {
    // Refusals are reported through read.fault and the return value is the count of Lua results,
    // so 0 stands on every path. Errors Lua raises outside the inner call leave through
    // RunProtected instead.
    GraphLuaRead& read = *static_cast<GraphLuaRead*>(context);
    lua_checkstack(state, 16);
    if (ScriptServer::LoadText(state, read.text, read.size, read.name) != 0) {
        read.message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "it does not load";
        read.fault = read.message.c_str();
        return 0;
    }
    lua_newtable(state);
    const int environment = lua_gettop(state);
    // lua_setfenv pops the table it installs, so a copy is given away and the original stays on
    // the stack to be read after the run.
    lua_pushvalue(state, environment);
    lua_setfenv(state, environment - 1);
    // The call consumes the function it runs, so a copy of the chunk goes on top. With the chunk
    // at slot c and the environment at c + 1, the environment is still at c + 1 afterwards.
    lua_pushvalue(state, environment - 1);
    const lua_Hook oldHook = lua_gethook(state);
    const int oldMask = lua_gethookmask(state);
    const int oldCount = lua_gethookcount(state);
    g_graphLuaHookCalls = 0;
    lua_sethook(state, GraphLuaBudgetHook, LUA_MASKCOUNT, kGraphLuaHookInstructions);
    const int status = ScriptServer::ProtectedCall(state, 0, 0, 0);
    // Put back before the status is looked at, so a text that failed does not leave the budget
    // hook on the shared script state.
    lua_sethook(state, oldHook, oldMask, oldCount);
    if (status != 0) {
        read.message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "it fails to run";
        read.fault = read.message.c_str();
        return 0;
    }
    lua_settop(state, environment);
    lua_pushliteral(state, "WorldGraph");
    lua_rawget(state, environment);
    const int graph = lua_gettop(state);
    if (lua_type(state, graph) != LUA_TTABLE) {
        read.fault = "it sets no table WorldGraph";
        return 0;
    }
    lua_pushliteral(state, "nodes");
    lua_rawget(state, graph);
    if (!GraphLuaReadNodes(state, lua_gettop(state), read)) return 0;
    // Removes the nodes table so that the links lookup starts again from the graph's slot.
    lua_settop(state, graph);
    lua_pushliteral(state, "links");
    lua_rawget(state, graph);
    // No links table: a graph of nodes still to be linked.
    if (lua_type(state, -1) != LUA_TNIL) GraphLuaReadLinks(state, lua_gettop(state), read);
    // A failed links read needs no handling here, since it has already set read.fault.
    return 0;
}

} // namespace

void WorldGraph::WriteBinary(std::vector<uint8_t>& out) const {
    out.clear();
    // The exact final size, the same sum LoadFromMemory demands: two nodes and one link give 28 +
    // 88 + 16 = 132 bytes.
    out.reserve(kWorldGraphHeaderBytes + kWorldGraphNodeBytes * m_nodes.size() +
                kWorldGraphLinkBytes * m_links.size());
    // The array's size counts the closing zero byte, so all 16 bytes of the tag field are written.
    out.insert(out.end(), kWorldGraphTag, kWorldGraphTag + sizeof(kWorldGraphTag));
    PutGraphU32(out, uint32_t(kWorldGraphVersion));
    PutGraphU32(out, uint32_t(m_nodes.size()));
    PutGraphU32(out, uint32_t(m_links.size()));
    // The order of these writes is the record layout LoadFromMemory reads by offset: 12 bytes of
    // position, 28 of heights and 4 of flags. A change here needs the same change there and in the
    // size constants.
    for (const GraphNode& node : m_nodes) {
        PutGraphF32(out, node.position.x);
        PutGraphF32(out, node.position.y);
        PutGraphF32(out, node.position.z);
        for (float height : node.heights) PutGraphF32(out, height);
        PutGraphU32(out, node.flags);
    }
    for (const GraphLink& link : m_links) {
        PutGraphU32(out, uint32_t(link.from));
        PutGraphU32(out, uint32_t(link.to));
        PutGraphU32(out, link.hullMask);
        // A block lasts seconds of one game: it is not kept.
        PutGraphU32(out, link.flags & ~kGraphLinkBlocked);
    }
}

void WorldGraph::WriteLua(std::vector<char>& out) const {
    out.clear();
    char line[512];
    // Appends the characters without a closing zero, so out is no C string and must be used with
    // its size.
    const auto put = [&out](const char* text) { out.insert(out.end(), text, text + std::strlen(text)); };
    put("WorldGraph = {\n  nodes = {\n");
    for (const GraphNode& node : m_nodes) {
        // Nine significant digits give every float back exactly.
        std::snprintf(line, sizeof(line), "    { %.9g, %.9g, %.9g, {", double(node.position.x),
                      double(node.position.y), double(node.position.z));
        put(line);
        for (int h = 0; h < kNavHullCount; ++h) {
            std::snprintf(line, sizeof(line), h == 0 ? " %.9g" : ", %.9g", double(node.heights[h]));
            put(line);
        }
        std::snprintf(line, sizeof(line), " }, %u },\n", unsigned(node.flags));
        put(line);
    }
    put("  },\n  links = {\n");
    for (const GraphLink& link : m_links) {
        std::snprintf(line, sizeof(line), "    { %d, %d, %u, %u },\n", int(link.from), int(link.to),
                      unsigned(link.hullMask), unsigned(link.flags & ~kGraphLinkBlocked));
        put(line);
    }
    put("  },\n}\n");
}

// The whole form is built in memory and handed over in one write. A created graph without nodes
// saves as a bare header; without a graph nothing is written or logged.
bool WorldGraph::Save(const char* path) const {
    if (!m_loaded) return false;
    std::vector<uint8_t> image;
    WriteBinary(image);
    return GraphWriteFile(path, image.data(), image.size(), "binary");
}

bool WorldGraph::SaveLua(const char* path) const {
    if (!m_loaded) return false;
    std::vector<char> text;
    WriteLua(text);
    return GraphWriteFile(path, text.data(), text.size(), "script");
}

bool WorldGraph::Load(const char* dataName) {
    // Lives until the function returns, after LoadFromMemory has copied the records out of the
    // buffer.
    GraphFileImage image;
    if (!GraphReadFile(dataName, image)) return false;
    return LoadFromMemory(static_cast<const uint8_t*>(image.data), image.size, dataName);
}

bool WorldGraph::LoadLua(const char* dataName) {
    GraphFileImage image;
    if (!GraphReadFile(dataName, image)) return false;
    return LoadLuaFromMemory(static_cast<const char*>(image.data), image.size, dataName);
}

bool WorldGraph::LoadFromMemory(const uint8_t* data, size_t size, const char* name) {
    const char* shown = name != nullptr ? name : "";
    const auto refuse = [shown](const char* why) {
        KYV_LOG_ERROR("World graph file '%s' refused: %s", shown, why);
        return false;
    };
    // Comes first because the tag, version and count reads below reach up to byte 28.
    if (data == nullptr || size < kWorldGraphHeaderBytes) return refuse("shorter than its header");
    if (std::memcmp(data, kWorldGraphTag, sizeof(kWorldGraphTag)) != 0) return refuse("no world graph tag");
    const int32_t version = int32_t(ReadLeU32(data + 16));
    if (version != kWorldGraphVersion) return refuse("unknown version");
    // A stored count of 0x80000000 or more turns negative in the cast and falls to the test below
    // zero.
    const int32_t nodeCount = int32_t(ReadLeU32(data + 20));
    const int32_t linkCount = int32_t(ReadLeU32(data + 24));
    if (nodeCount < 0 || nodeCount > kMaxNodes) return refuse("node count out of range");
    if (linkCount < 0 || linkCount > kMaxLinks) return refuse("link count out of range");
    // For two nodes the links start at 28 + 88 = 116. The exact length test that follows is also
    // what keeps the record loops inside the data, so they carry no bounds checks.
    const uint64_t linksOffset =
        kWorldGraphHeaderBytes + uint64_t(kWorldGraphNodeBytes) * uint64_t(nodeCount);
    if (uint64_t(size) != linksOffset + uint64_t(kWorldGraphLinkBytes) * uint64_t(linkCount))
        return refuse("its length is not what its counts give");

    std::vector<GraphNode> nodes(static_cast<size_t>(nodeCount));
    for (int32_t i = 0; i < nodeCount; ++i) {
        const uint8_t* p = data + kWorldGraphHeaderBytes + uint64_t(kWorldGraphNodeBytes) * uint64_t(i);
        GraphNode& node = nodes[size_t(i)];
        node.position = Vec3{ReadLeF32(p), ReadLeF32(p + 4), ReadLeF32(p + 8)};
        for (int h = 0; h < kNavHullCount; ++h) node.heights[h] = ReadLeF32(p + 12 + 4 * h);
        node.flags = ReadLeU32(p + 40);
    }
    std::vector<GraphLink> links(static_cast<size_t>(linkCount));
    for (int32_t i = 0; i < linkCount; ++i) {
        const uint8_t* p = data + linksOffset + uint64_t(kWorldGraphLinkBytes) * uint64_t(i);
        // An end stored as 0xFFFFFFFF becomes -1 here and is refused by GraphRecordsFault.
        links[size_t(i)] = GraphLink{int32_t(ReadLeU32(p)), int32_t(ReadLeU32(p + 4)), ReadLeU32(p + 8),
                                     ReadLeU32(p + 12), 0.0f};
    }
    if (const char* fault = GraphRecordsFault(nodes, links)) return refuse(fault);
    // Done for the binary form too, so a graph loaded from it can be written as script text and
    // read back unchanged.
    GraphCanonicalZeros(nodes);
    Adopt(nodes, links);
    return true;
}

bool WorldGraph::LoadLuaFromMemory(const char* text, size_t size, const char* name) {
    const char* shown = name != nullptr ? name : "";
    const auto refuse = [shown](const char* why) {
        KYV_LOG_ERROR("World graph file '%s' refused: %s", shown, why);
        return false;
    };
    ScriptServer& scripts = GetScriptServer();
    lua_State* state = scripts.GetState();
    if (state == nullptr) return refuse("the script server is not started");
    if (text == nullptr) return refuse("no text");
    // GraphLuaReadBody returns early from many depths; resetting to this height after the
    // protected run clears whatever it left.
    const int top = lua_gettop(state);
    if (!lua_checkstack(state, 8)) return refuse("no script stack");
    GraphLuaRead read;
    read.text = text;
    read.size = size;
    read.name = shown;
    const int readStatus = ScriptServer::RunProtected(state, GraphLuaReadBody, &read, 0);
    lua_settop(state, top);
    // Tested before read.fault: a body cut off by a Lua error may have set no fault while its
    // records are only half filled.
    if (readStatus != 0) return refuse("its tables could not be read");
    if (read.fault != nullptr) return refuse(read.fault);
    if (const char* fault = GraphRecordsFault(read.nodes, read.links)) return refuse(fault);
    GraphCanonicalZeros(read.nodes);
    Adopt(read.nodes, read.links);
    return true;
}

} // namespace kyv::ai
