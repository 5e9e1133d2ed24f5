// The console's backend and service in the game (see GameConsole.h).
#include "app/GameConsole.h"

#include <algorithm>
#include <cmath>

#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

#include "text/DebugText.h"
#include "text/ScreenQuadBatch.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/RenderDevice.h"
#include "render/ShaderParams.h"
#include "render/VertexFormats.h"

namespace kyv {

namespace {

// Copies text into out (size bytes), cut and terminated; nothing for size 0.
void CopyCut(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    StrCopy(out, size, text ? text : "");
}

} // namespace

// ---------------------------------------------------------------- scripts

bool ScriptConsoleBackend::RunScript(const char* text, const char* chunkName, char* error, size_t errorSize) {
    CopyCut("", error, errorSize);
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) {
        CopyCut("ScriptServer: not started", error, errorSize);
        return false;
    }
    if (server.ExecuteString(text ? text : "", chunkName)) return true;
    CopyCut(server.GetLastMessage(), error, errorSize);
    return false;
}

bool ScriptConsoleBackend::Autocomplete(const char* input, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return false;
    ScriptDict globals = server.GetGlobals();
    ScriptDict sys;
    if (!globals.GetTable("sys", sys)) return false;
    if (!sys.BeginFieldCall("autocomplete")) return false;
    sys.PushArgString(input ? input : "");
    const char* completed = nullptr;
    // The text lives on the script state until it runs again: copied at once.
    if (!sys.EndCallString(completed) || !completed) return false;
    CopyCut(completed, out, outSize);
    return true;
}

// ---------------------------------------------------------------- drawing


namespace {

constexpr const char* kBackgroundPattern = "misc\\console";
// The background's colour before the shader fades it with the shown
// fraction: a dark, slightly blue grey that lets the game show through.
constexpr float kBackgroundColour[4] = {0.02f, 0.03f, 0.06f, 0.85f};
// Blend mode of the debug text's runs (the text service's).
constexpr uint32_t kTextBlendMode = 2;

rend::Vector4 ArgbToVector(uint32_t argb) {
    return rend::Vector4{float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                   float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
}

// The console over the debug text (the 8 font), the command stream and the
// "misc\console" quad. Text is queued in one run per draw: the first print
// opens it (blend mode pushed, font selected), Flush records and closes it.
class RenderConsoleBackend final : public ScriptConsoleBackend {
public:
    bool SelectFont(int32_t& cellWidth, int32_t& cellHeight) override {
        if (!TextReady()) return false;
        DebugText_SetFont(DebugText_Font8);
        if (DebugText_GetFont() < 0) return false;
        // Whole pixels the console lays its rows out in, never narrower than
        // the glyphs the debug text advances by.
        cellWidth = int32_t(std::ceil(DebugText_GetCellWidth()));
        cellHeight = int32_t(std::ceil(DebugText_GetCellHeight()));
        return cellWidth > 0 && cellHeight > 0;
    }

    bool CreateBackground() override {
        ReleaseBackground();
        rend::MaterialManager* manager = rend::GetMaterialManager();
        if (!manager) {
            KYV_LOG_ERROR("Console: no material manager for the pattern '%s'", kBackgroundPattern);
            return false;
        }
        // FindPattern answers the default pattern for a missing one.
        rend::MaterialPattern* pattern = manager->FindPattern(kBackgroundPattern);
        if (!pattern || pattern == manager->DefaultPattern()) {
            KYV_LOG_ERROR("Console: material pattern '%s' not found", kBackgroundPattern);
            return false;
        }
        rend::Material* material = rend::MaterialPattern::CreateMaterial(pattern);
        rend::MaterialInstance* instance = material ? rend::CreateMaterialInstance(material) : nullptr;
        if (!instance) {
            KYV_LOG_ERROR("Console: cannot create an instance of '%s'", kBackgroundPattern);
            return false;
        }
        rend::AddRefInstance(instance);
        m_instance = instance;
        m_geometry = MakeQuad();
        if (!m_geometry) {
            ReleaseBackground();
            return false;
        }
        return true;
    }

    void ReleaseBackground() override {
        if (m_instance && rend::GetMaterialManager()) rend::ReleaseInstance(m_instance);
        m_instance = nullptr;
        if (m_geometry) m_geometry->Release();
        m_geometry = nullptr;
    }

    void DrawBackground(float width, float height, float shownFraction) override {
        const rend::Vector4 colour{kBackgroundColour[0], kBackgroundColour[1], kBackgroundColour[2],
                             kBackgroundColour[3]};
        DrawQuad(0.0f, 0.0f, width, height, colour, shownFraction);
    }

    // A solid quad: the debug shapes are not drawn by the stream's executor.
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t argb) override {
        if (x1 <= x0 || y1 <= y0) return;
        DrawQuad(x0, y0, x1 - x0, y1 - y0, ArgbToVector(argb), 1.0f);
    }

    void PrintCells(const uint16_t* cells, float x, float y, uint32_t count, uint8_t alpha) override {
        if (!cells || count == 0 || !OpenRun()) return;
        // Character byte then colour byte, whatever the host's byte order.
        uint8_t bytes[2 * Console::kMaxColumns];
        while (count > 0) {
            const uint32_t n = std::min(count, Console::kMaxColumns);
            for (uint32_t i = 0; i < n; ++i) {
                bytes[2 * i] = uint8_t(cells[i] & 0xFF);
                bytes[2 * i + 1] = uint8_t(cells[i] >> 8);
            }
            DebugText_PrintCells(bytes, x, y, int32_t(n), alpha);
            x += float(n) * DebugText_GetCellWidth();
            cells += n;
            count -= n;
        }
    }

    void PrintText(float x, float y, uint32_t argb, const char* text) override {
        if (!text || !OpenRun()) return;
        DebugText_CurrentColour = argb;
        DebugText_PrintfPlain(x, y, "%s", text);
    }

    void Flush() override {
        if (!m_runOpen) return;
        m_runOpen = false;
        // Records the queued glyphs and pops the blend mode OpenRun pushed.
        DebugText_Flush();
    }

    bool BeginStandaloneFrame() override {
        if (!rend::Globals().device) return false;
        if (!rend::BindDeviceToCurrentThread() || !rend::TestDevice()) {
            rend::ReleaseDeviceFromCurrentThread();
            return false;
        }
        rend::BeginScene();
        // The picture behind is whatever the last present left: black.
        rend::ClearNow(0xFF000000u, 6);
        return true;
    }

    void EndStandaloneFrame() override {
        Flush();
        // The quads first: the recorded text draws read them.
        ScreenQuadBatch_Upload();
        rend::SwapCommandBuffers();
        rend::ExecuteCommands();
        rend::EndFrame();
        rend::Present();
        rend::ReleaseDeviceFromCurrentThread();
    }

private:
    static bool TextReady() { return DebugText_GetMaterial() != nullptr && DebugText_Font8 >= 0; }

    bool OpenRun() {
        if (m_runOpen) return true;
        if (!TextReady()) return false;
        rend::PushBlendMode(kTextBlendMode);
        DebugText_SetFont(DebugText_Font8);
        m_runOpen = true;
        return true;
    }

    // A unit square (0,0)-(1,1) that the shader places in pixels.
    static rend::Geometry* MakeQuad() {
        const int32_t format = rend::FindVertexFormat("X", 1);
        if (format <= 0) {
            KYV_LOG_ERROR("Console: vertex format 'X' missing");
            return nullptr;
        }
        rend::Geometry* geometry = rend::CreateGeometry(4, 6, rend::kPrimTriangleList, uint32_t(format));
        if (!geometry) return nullptr;
        geometry->AddRef();
        rend::GeometryWriter* writer = geometry->Lock(-1, 0, 0, -1, 0);
        if (!writer) {
            KYV_LOG_ERROR("Console: the background quad cannot be written");
            geometry->Release();
            return nullptr;
        }
        const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
        for (const auto& corner : corners)
            writer->WriteElement(rend::kSlotPosition, corner[0], corner[1], 0.0f, 1.0f);
        for (uint16_t index : {0, 1, 2, 2, 3, 0}) writer->WriteIndex(index);
        geometry->Unlock();
        return geometry;
    }

    // The quad at (x, y) of width x height pixels in colour, faded by the
    // shown fraction: the values travel with the draw in the stream.
    void DrawQuad(float x, float y, float width, float height, const rend::Vector4& colour, float shownFraction) {
        if (!m_instance || !m_geometry || !(width > 0.0f) || !(height > 0.0f)) return;
        rend::SetMaterialFloat4(m_instance, rend::PARAM_UserParam0_Float4, rend::Vector4{x, y, width, height});
        rend::SetMaterialFloat4(m_instance, rend::PARAM_UserParam0_Float4 + 1, colour);
        rend::SetMaterialFloat4(m_instance, rend::PARAM_UserParam0_Float4 + 2,
                                rend::Vector4{shownFraction, 0.0f, 0.0f, 0.0f});
        rend::DrawGeometry(m_geometry, m_instance, 0, 0);
    }

    rend::MaterialInstance* m_instance = nullptr;
    rend::Geometry* m_geometry = nullptr;
    bool m_runOpen = false;
};

RenderConsoleBackend g_backend;

} // namespace


ConsoleBackend& GetGameConsoleBackend() { return g_backend; }

// ---------------------------------------------------------------- service

GameConsoleService::GameConsoleService(ConsoleBackend* backend)
    : m_backend(backend ? backend : &GetGameConsoleBackend()) {}

bool GameConsoleService::Create(int width, int height) {
    if (width <= 0 || height <= 0) {
        KYV_LOG_ERROR("Console: screen size %dx%d refused", width, height);
        return false;
    }
    if (Console::Get()) return true;
    Console* console = Console::Create(m_backend);
    if (!console) return false;
    console->Init(width, height);
    console->SetEnabled(m_enabled);
    console->SetOpen(false);
    return true;
}

void GameConsoleService::Destroy() { Console::Destroy(); }

bool GameConsoleService::Exists() const { return Console::Get() != nullptr; }

bool GameConsoleService::IsOpen() const {
    const Console* console = Console::Get();
    return console && console->IsShown();
}

void GameConsoleService::Toggle() {
    if (Console* console = Console::Get()) console->Toggle();
}

void GameConsoleService::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (Console* console = Console::Get()) console->SetEnabled(enabled);
}

void GameConsoleService::HandleEvent(int id, long long p1, long long p2) {
    Console* console = Console::Get();
    if (!console) return;
    KernelEvent event;
    event.id = id;
    event.param1 = intptr_t(p1);
    event.param2 = intptr_t(p2);
    console->HandleEvent(event);
}

void GameConsoleService::SetOpen(bool open) {
    if (Console* console = Console::Get()) console->SetOpen(open);
}

void GameConsoleService::Resize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (Console* console = Console::Get()) console->Resize(width, height);
}

void GameConsoleService::Draw() {
    Console* console = Console::Get();
    if (!console) return;
    console->Draw();
    m_backend->Flush();
}

GameConsoleService& GetGameConsoleService() {
    static GameConsoleService service;
    return service;
}

} // namespace kyv
