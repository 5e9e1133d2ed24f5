#pragma once
// The border frame: a box of nine texture pieces (four corners, four edges
// and a background) drawn around a rectangle through the UI drawer. Sizes
// are read in pixels of the reference screen nearest to the display's
// aspect ratio and kept in virtual-screen units; each piece names a TEXTURE
// resource, held with a reference. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "ui/draw/WndFrame.h"

namespace kyv {

class BorderFrame : public WndFrame {
    KYV_DECLARE_CLASS(BorderFrame)
public:
    // Piece order of the name and handle arrays.
    enum Piece : int32_t {
        kCornerLT,
        kCornerRT,
        kCornerLB,
        kCornerRB,
        kBorderL,
        kBorderT,
        kBorderR,
        kBorderB,
        kBackground,
        kPieceCount,
    };

    BorderFrame() { SetClass(&s_classInfo); }
    // Drops the pieces' references.
    ~BorderFrame() override;

    // Background (tiled; inset by the border with the inner background
    // flag), the corners stretched, then the edges tiled, each cut to clip;
    // a piece without a texture is skipped. Nothing without a UI drawer.
    void Draw(const UiRect& rect, const UiRect& clip, uint32_t colour) override;
    // Reads "borderWidth", "borderVisWidth", "cornerSize", "innerBg" and the
    // nine piece names up to and including the section's closing brace;
    // other tokens are skipped. False when a named piece texture is not a
    // TEXTURE resource (its handle stays -1; the others are kept).
    bool Load(Lexan& lexan) override;

    // The handle of a piece (-1 none, also for an index outside the array).
    int32_t GetPieceHandle(int32_t index) const {
        return index >= 0 && index < m_handleCount ? m_handles[index] : -1;
    }
    const char* GetPieceName(int32_t index) const {
        return index >= 0 && index < m_nameCount ? m_names[index].c_str() : "";
    }
    float GetBorderWidth() const { return m_borderWidth; }
    float GetBorderHeight() const { return m_borderHeight; }
    float GetVisibleBorderWidth() const { return m_visBorderWidth; }
    float GetVisibleBorderHeight() const { return m_visBorderHeight; }
    float GetCornerWidth() const { return m_cornerWidth; }
    float GetCornerHeight() const { return m_cornerHeight; }
    bool IsBgInner() const { return m_innerBg; }

private:
    // Each held handle loses its reference and becomes -1.
    void DropPieces();

    FixedString<59> m_names[kPieceCount];
    int32_t m_nameCount = 0;
    int32_t m_handles[kPieceCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_handleCount = 0;
    float m_borderWidth = 0.0f;
    float m_borderHeight = 0.0f;
    float m_visBorderWidth = 0.0f;
    float m_visBorderHeight = 0.0f;
    float m_cornerWidth = 0.0f;
    float m_cornerHeight = 0.0f;
    bool m_innerBg = false;
};

} // namespace kyv
