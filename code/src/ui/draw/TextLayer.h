#pragma once
// TextLayer (layer type 8): a window layer that shows a text in its
// rectangle, either its own text or the text of a STRING resource it holds a
// reference on, with a UI font, text format flags and three spacings. The
// font manager lays the text out into the layer's own layout buffer and draws
// it; the layer keeps that buffer between frames and lays the text out again
// only after something that shapes the layout changed (text, rectangles,
// colour, flags, font, spacings, a device reset or a resource reload).
//
// Text is drawn outside the UI drawer's quad run: DrawText submits the
// drawer's queued quads first, so that what was drawn before stays below the
// text, and puts the drawer back into drawing mode afterwards.
//
// Main thread only.
#include <cstdint>
#include <string>

#include "ui/UiHelpers.h"
#include "ui/draw/WndLayer.h"

namespace kyv {

class ScriptDict;
class TextLayoutBuffer;

class TextLayer : public WndLayer {
    KYV_DECLARE_CLASS(TextLayer)
public:
    // Text format flags. Before a layout the font manager keeps the first
    // horizontal and the first vertical alignment set (left and top when
    // none); word break drops single line and no clip.
    static constexpr uint32_t kTfLeft = 0x1;
    static constexpr uint32_t kTfHCenter = 0x2;
    static constexpr uint32_t kTfRight = 0x4;
    static constexpr uint32_t kTfFull = 0x8;
    static constexpr uint32_t kTfTop = 0x10;
    static constexpr uint32_t kTfVCenter = 0x20;
    static constexpr uint32_t kTfBottom = 0x40;
    static constexpr uint32_t kTfSingleLine = 0x80;
    static constexpr uint32_t kTfWordBreak = 0x100;
    static constexpr uint32_t kTfNoClip = 0x200;
    static constexpr uint32_t kTfIgnoreFormatSymbols = 0x400;
    static constexpr uint32_t kDefaultFormatFlags = kTfLeft | kTfTop;
    // A spacing of this value takes the font's own.
    static constexpr int32_t kFontSpacing = -666;

    TextLayer();
    // Deletes the layout buffer and releases the text handle.
    ~TextLayer() override;

    // Both mark the layout dirty (the colour is baked into the laid-out glyphs).
    void SetRect(const UiRect& rect) override;
    void SetColor(uint32_t color) override;
    // DrawText with the shown text.
    void Draw(const LayerDrawRects& rects) override;
    // The common keys, then "text" ("^name" of a STRING resource, else the
    // layer's own text), "formatFlags", "formatInfoSz" ({lines, runs}),
    // "font" (UiFontDesc::Read) and the three spacings. False when the common
    // part fails (nothing else read), when "formatInfoSz" is not two numbers,
    // when the font cannot be had, or when the layer ends without a font;
    // what was read stays.
    bool Load(const ScriptDict& desc, bool stretch) override;
    // The text-aware copy, text included.
    bool CopyFrom(const WndLayer* other) override;
    // The common copy, then (with copyText) the own text and text handle, the
    // flags, the font reference, the spacings and a layout buffer of at least
    // the other's capacities. False when other is not exactly a TextLayer.
    virtual bool CopyFrom(const WndLayer* other, bool copyText);
    // Both mark the layout dirty, so the next draw lays the text out again.
    void OnResetDevice() override;
    void RestoreResources() override;

    // Lays text out when the rectangles are not nearly (0.001) those of the
    // last layout, the layout is dirty or the text differs from the one laid
    // out, then draws the laid-out buffer. An empty or null text draws
    // nothing and changes nothing. Without a font manager nothing happens.
    virtual void DrawText(const LayerDrawRects& rects, const char* text);

    // Null counts as empty; drops the text handle.
    void SetText(const char* text);
    // Empties the own text and takes a reference on a live handle. Any
    // handle is stored, -1 and dead ones too.
    void SetTextHandle(int32_t handle);
    // Forgets the pattern name and height, then takes the handle (the height
    // that font was made for when the font manager knows it). True when the
    // handle is not -1.
    bool SetFont(int32_t fontHandle);
    // Replaces a layout buffer that holds fewer lines or runs per line, or
    // makes one when there is none (capacities rounded up to the font
    // manager's buffer classes); a large enough buffer stays.
    void ResizeTextFormatStructure(int32_t lines, int32_t runsPerLine);

    // The STRING resource's text while a handle is held (UiManager's
    // "BAD_STRING_HANDLE" for a dead one), else the own text.
    const char* GetText() const;
    const std::string& GetOwnText() const { return m_text; }
    int32_t GetTextHandle() const { return m_textHandle; }
    uint32_t GetFormatFlags() const { return m_formatFlags; }
    void SetFormatFlags(uint32_t flags);
    const UiFontDesc& GetFont() const { return m_font; }
    int32_t GetFontHandle() const { return m_font.fontHandle; }
    int32_t GetCharSpacing() const { return m_charSpacing; }
    int32_t GetWordSpacing() const { return m_wordSpacing; }
    int32_t GetLineSpacing() const { return m_lineSpacing; }
    void SetCharSpacing(int32_t value);
    void SetWordSpacing(int32_t value);
    void SetLineSpacing(int32_t value);
    const TextLayoutBuffer* GetLayoutBuffer() const { return m_layout; }
    bool IsLayoutDirty() const { return m_layoutDirty; }
    void MarkLayoutDirty() { m_layoutDirty = true; }

private:
    void DeleteLayout();
    // Drops the layout buffer when it cannot hold lines x runsPerLine, then
    // has the font manager make one of these capacities when there is none.
    void EnsureLayoutCapacity(int32_t lines, int32_t runsPerLine);
    void ReleaseTextHandle();

    uint32_t m_formatFlags = kDefaultFormatFlags;
    UiFontDesc m_font;
    TextLayoutBuffer* m_layout = nullptr;
    bool m_layoutDirty = true;
    LayerDrawRects m_laidOutRects;
    // The text of the last layout: the buffer's runs index it.
    std::string m_laidOutText;
    int32_t m_charSpacing = kFontSpacing;
    int32_t m_wordSpacing = kFontSpacing;
    int32_t m_lineSpacing = kFontSpacing;
    int32_t m_textHandle = -1;
    std::string m_text;
};

} // namespace kyv
