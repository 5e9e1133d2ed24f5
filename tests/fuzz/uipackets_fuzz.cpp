// Fuzz target: packet drawings and vertex streams as scripts fill them. A
// fixture UI manager over the recording device holds one texture resource;
// the input is a list of commands, each one byte and its operands (integers
// and floats little-endian, texts a length byte and that many bytes):
//
//   0..16   append a packet of that opcode with a value of its kind
//   17      replace packet <u32 index> of opcode <u8> with a value of its kind
//   18      pop <u32> packets          19  swap packets <u32> <u32>
//   20      reserve <u32> packets      21  replay the drawing
//   22      push a stream quad <4 floats> <u32 colour> <4 floats>
//   23      push a vertex <2 floats> <u32 colour> <2 floats>
//   24      set vertex <u32> to <2 floats> <u32 colour> <2 floats>
//   25      set quad <u32> to <4 floats> <u32 colour> <4 floats>
//   26      swap vertices <u32> <u32>  27  swap quads <u32> <u32>
//   28      colour vertices <u32 first> <u32 count> <u32 colour>
//   29      colour quad <u32> <u32>    30  coordinates of vertex <u32> <2 floats>
//   31      pop <u32> vertices         32  pop <u32> quads
//   33      size <u32>                 34  reserve <u32> vertices
//   35      texture <i32 handle>       36  draw the stream
//   37      read vertex <u32> and quad <u32> back
//
// A command cut short by the end of the input is dropped; other bytes are
// skipped. After the commands the drawing is replayed and the stream drawn
// once more. Handles in packets are taken modulo a small range around the
// fixture's texture, so live, dead and -1 handles all come up.
//
// Checks: the stream never holds more than its bound, reads outside it answer
// the empty value, the batch's write index stays a whole number of quads, and
// the drawer's blend and mask state is back where the replay found it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "render/CommandStream.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "script/ScriptServer.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/UiDrawer.h"
#include "ui/draw/VertexStream.h"
#include "ui/res/UiResourceKinds.h"

namespace fuzz_uipackets {

using namespace kyv;

constexpr size_t kMaxCommands = 4096;

void Check(bool condition) {
    if (!condition) std::abort();
}

rend::Texture* g_texture = nullptr;

bool Prepare() {
    fuzz::PrepareUi("UI = { NUM_OBJ_IDS = 2, NUM_EVENTS = 64 }");
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(1024, 768, false) || !ScreenQuadBatch_Create()) std::abort();
    g_texture = rend::CreateDynamicTexture("$uipackets", 8, 8, rend::DYNTEX_ManagedA8R8G8B8, false);
    Check(g_texture != nullptr);
    return true;
}

// The input, read field by field.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    bool Byte(uint8_t& out) {
        if (m_at >= m_size) return false;
        out = m_data[m_at++];
        return true;
    }
    bool U32(uint32_t& out) {
        if (m_size - m_at < 4) return false;
        out = uint32_t(m_data[m_at]) | uint32_t(m_data[m_at + 1]) << 8 | uint32_t(m_data[m_at + 2]) << 16 |
              uint32_t(m_data[m_at + 3]) << 24;
        m_at += 4;
        return true;
    }
    bool Float(float& out) {
        uint32_t bits = 0;
        if (!U32(bits)) return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    bool Floats(float* out, int n) {
        for (int i = 0; i < n; ++i)
            if (!Float(out[i])) return false;
        return true;
    }
    bool Text(std::string& out) {
        uint8_t length = 0;
        if (!Byte(length) || m_size - m_at < length) return false;
        out.assign(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A value of the opcode's kind; handles land near the fixture's texture.
bool ReadValue(Reader& in, uint32_t op, int32_t texture, UiValue& value) {
    switch (op) {
    case PacketDrawing::kOpText: {
        std::string text;
        if (!in.Text(text)) return false;
        value.SetString(text.c_str());
        return true;
    }
    case PacketDrawing::kOpTexture:
    case PacketDrawing::kOpMaskTexture1:
    case PacketDrawing::kOpMaskTexture2: {
        uint8_t pick = 0;
        if (!in.Byte(pick)) return false;
        value.SetInt(pick % 4 == 0 ? -1 : texture + int32_t(pick % 4) - 1);
        return true;
    }
    case PacketDrawing::kOpBlendMode:
    case PacketDrawing::kOpFont: {
        uint32_t v = 0;
        if (!in.U32(v)) return false;
        value.SetInt(int32_t(v));
        return true;
    }
    case PacketDrawing::kOpColor:
    case PacketDrawing::kOpTextFormatFlags: {
        uint32_t v = 0;
        if (!in.U32(v)) return false;
        value.SetUInt(v);
        return true;
    }
    case PacketDrawing::kOpAngle:
    case PacketDrawing::kOpUVAngle: {
        float f = 0.0f;
        if (!in.Float(f)) return false;
        value.SetFloat(f);
        return true;
    }
    case PacketDrawing::kOpTextSpacings:
    case PacketDrawing::kOpRotationCenter: {
        float v[3];
        if (!in.Floats(v, 3)) return false;
        value.SetVector3(v[0], v[1], v[2]);
        return true;
    }
    default: {
        float q[4];
        if (!in.Floats(q, 4)) return false;
        value.SetQuat(q[0], q[1], q[2], q[3]);
        return true;
    }
    }
}

void DrawAndCheck(UiDrawer& drawer, PacketDrawing& drawing, const VertexStream& stream) {
    drawer.BeginUiDrawing();
    drawing.Draw();
    Check(drawer.IsDrawing() && !drawer.IsMasking());
    drawer.DrawVertexStream(stream);
    drawer.EndUiDrawing();
    Check(ScreenQuadBatch_GetWriteIndex() % 4 == 0);
    Check(ScreenQuadBatch_GetWriteIndex() <= kScreenQuadBatchVertices);
}

// One command; false when the input ran out inside it.
bool RunCommand(Reader& in, uint8_t command, int32_t texture, UiDrawer& drawer, PacketDrawing& drawing,
                VertexStream& stream) {
    uint32_t a = 0, b = 0, c = 0;
    float f[8];
    UiValue value;
    if (command < PacketDrawing::kOpCount) {
        if (!ReadValue(in, command, texture, value)) return false;
        drawing.Push(command, value);
        return true;
    }
    switch (command) {
    case 17: {
        uint8_t op = 0;
        if (!in.U32(a) || !in.Byte(op)) return false;
        op %= PacketDrawing::kOpCount;
        if (!ReadValue(in, op, texture, value)) return false;
        if (UiValue* stored = drawing.Find(a, op)) *stored = value;
        return true;
    }
    case 18:
        if (!in.U32(a)) return false;
        drawing.PopItems(a);
        return true;
    case 19:
        if (!in.U32(a) || !in.U32(b)) return false;
        drawing.SwapItems(a, b);
        return true;
    case 20:
        if (!in.U32(a)) return false;
        drawing.SetCapacity(a);
        return true;
    case 21:
        DrawAndCheck(drawer, drawing, VertexStream());
        return true;
    case 22:
        if (!in.Floats(f, 4) || !in.U32(a) || !in.Floats(f + 4, 4)) return false;
        stream.PushQuad(UiRect{f[0], f[1], f[2], f[3]}, a, f[4], f[5], f[6], f[7]);
        return true;
    case 23:
        if (!in.Floats(f, 2) || !in.U32(a) || !in.Floats(f + 2, 2)) return false;
        stream.PushVertex(f[0], f[1], a, f[2], f[3]);
        return true;
    case 24:
        if (!in.U32(b) || !in.Floats(f, 2) || !in.U32(a) || !in.Floats(f + 2, 2)) return false;
        Check(stream.SetVertex(b, f[0], f[1], a, f[2], f[3]) == stream.IsInside(b));
        return true;
    case 25:
        if (!in.U32(b) || !in.Floats(f, 4) || !in.U32(a) || !in.Floats(f + 4, 4)) return false;
        Check(stream.SetQuad(b, UiRect{f[0], f[1], f[2], f[3]}, a, f[4], f[5], f[6], f[7]) ==
              stream.IsQuadInside(b));
        return true;
    case 26:
        if (!in.U32(a) || !in.U32(b)) return false;
        stream.SwapVertices(a, b);
        return true;
    case 27:
        if (!in.U32(a) || !in.U32(b)) return false;
        stream.SwapQuads(a, b);
        return true;
    case 28:
        if (!in.U32(a) || !in.U32(b) || !in.U32(c)) return false;
        stream.SetColorOnRange(a, b, c);
        return true;
    case 29:
        if (!in.U32(a) || !in.U32(b)) return false;
        stream.SetQuadColor(a, b);
        return true;
    case 30:
        if (!in.U32(a) || !in.Floats(f, 2)) return false;
        stream.SetTcs(a, f[0], f[1]);
        return true;
    case 31:
        if (!in.U32(a)) return false;
        stream.PopVertices(a);
        return true;
    case 32:
        if (!in.U32(a)) return false;
        stream.PopQuads(a);
        return true;
    case 33:
        if (!in.U32(a)) return false;
        stream.SetSize(a);
        return true;
    case 34:
        if (!in.U32(a)) return false;
        stream.SetCapacity(a);
        return true;
    case 35:
        if (!in.U32(a)) return false;
        stream.SetTexture(texture + int32_t(a % 4) - 1);
        return true;
    case 36:
        DrawAndCheck(drawer, drawing, stream);
        return true;
    case 37:
        if (!in.U32(a) || !in.U32(b)) return false;
        if (!stream.IsInside(a))
            Check(stream.GetColor(a) == 0 && stream.GetU(a) == 0.0f && stream.GetPos(a).x == 0.0f);
        if (!stream.IsQuadInside(b)) Check(stream.GetQuadRect(b).width == 0.0f);
        return true;
    default:
        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    UiManager::CreateUiManager();
    UiManager* ui = UiManager::Get();
    UiDrawer* drawer = UiDrawer::Get();
    Check(ui != nullptr && drawer != nullptr);
    auto* resource = new UiResourceTexture();
    resource->SetName("image");
    resource->SetResourceType(int32_t(kUiResTexture));
    resource->SetTexture(g_texture);
    int32_t texture = kUiNoResource;
    Check(ui->GetResources()->RegisterResource(resource, -1, &texture));

    {
        PacketDrawing drawing;
        VertexStream stream;
        fuzz::Reached();
        Reader in(data, size);
        uint8_t command = 0;
        for (size_t n = 0; n < kMaxCommands && in.Byte(command); ++n)
            if (!RunCommand(in, command, texture, *drawer, drawing, stream)) break;
        Check(stream.GetSize() <= VertexStream::kMaxVertices);
        DrawAndCheck(*drawer, drawing, stream);
        ScreenQuadBatch_Upload();
    }
    // The recorded frame is dropped with the references its records hold.
    rend::SwapCommandBuffers();
    rend::SwapCommandBuffers();

    UiManager::DestroyUiManager();
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_uipackets
