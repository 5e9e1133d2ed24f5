#pragma once
// Packet drawings: recorded UI drawing programs. Scripts append packets,
// each a state change (colour, rectangle, clip, coordinates, rotation,
// masks, blend mode, font, text settings) or a draw (a texture, a text), and
// Draw replays the whole list each time, textured quads through the UI
// drawer and texts through the font manager. Packets keep their index, so a
// script can change one value of a recorded program without rebuilding it.
//
// Free drawings are made and released by scripts through the UI drawer; a
// PacketLayer owns one, which scripts cannot release. Main thread only.
#include <cstdint>
#include <vector>

#include "core/ClassInfo.h"
#include "ui/UiHelpers.h"
#include "ui/UiValue.h"
#include "ui/draw/WndLayer.h"

namespace kyv {

class UiDrawer;
class FontManager;

class PacketDrawing : public kyvUnk {
    KYV_DECLARE_CLASS(PacketDrawing)
public:
    enum Op : uint32_t {
        kOpText = 0,
        kOpTexture = 1,
        kOpColor = 2,
        kOpRect = 3,
        kOpClipRect = 4,
        kOpMaskTexture1 = 5,
        kOpMaskRect1 = 6,
        kOpMaskTexture2 = 7,
        kOpMaskRect2 = 8,
        kOpBlendMode = 9,
        kOpTextureUV = 10,
        kOpFont = 11,
        kOpTextFormatFlags = 12,
        kOpTextSpacings = 13,
        kOpAngle = 14,
        kOpUVAngle = 15,
        kOpRotationCenter = 16,
        kOpCount = 17,
    };

    struct Packet {
        uint32_t op = 0;
        UiValue value;
    };

    PacketDrawing() { SetClass(&s_classInfo); }
    ~PacketDrawing() override = default;

    void SetCapacity(uint32_t count);
    uint32_t GetSize() const { return uint32_t(m_packets.size()); }
    // Removes every packet.
    void Reset() { m_packets.clear(); }
    void PopItems(uint32_t count);
    // Nothing unless both indices are below the size.
    void SwapItems(uint32_t i, uint32_t j);

    // Appends a packet (a value of the opcode's kind, see the Push methods).
    void Push(uint32_t op, const UiValue& value);
    void PushText(const char* text);
    void PushInt(uint32_t op, int32_t value);
    void PushUInt(uint32_t op, uint32_t value);
    void PushFloat(uint32_t op, float value);
    void PushQuad(uint32_t op, const Quat& value);
    void PushVec3(uint32_t op, const Vec3& value);

    // The packet at index when it has opcode op, else null.
    const UiValue* Find(uint32_t index, uint32_t op) const;
    UiValue* Find(uint32_t index, uint32_t op);
    const Packet* GetPackets() const { return m_packets.data(); }

    // Replays the packets (nothing without packets or a UI drawer).
    void Draw();

    bool IsOwnedByLayer() const { return m_ownedByLayer; }
    void SetOwnedByLayer(bool owned) { m_ownedByLayer = owned; }

    // The most packets a drawing holds; pushes beyond are dropped.
    static constexpr uint32_t kMaxPackets = 1u << 20;

private:
    struct Replay;

    std::vector<Packet> m_packets;
    bool m_ownedByLayer = false;
};

// A window layer that owns a packet drawing and replays it when drawn; it
// loads and copies only the common layer part (a copy starts empty).
class PacketLayer : public WndLayer {
    KYV_DECLARE_CLASS(PacketLayer)
public:
    PacketLayer();
    ~PacketLayer() override;

    void Draw(const LayerDrawRects& rects) override;
    bool CopyFrom(const WndLayer* other) override;

    PacketDrawing* GetDrawing() const { return m_drawing; }

private:
    PacketDrawing* m_drawing = nullptr;
};

} // namespace kyv
