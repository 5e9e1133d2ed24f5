/*
 * Puts the renderer on top of a controllable graphics object and gives each test a fresh start.
 * FakeObject answers capability queries from its public fields or passes them to an inner
 * recording object, and it notes the arguments of device creation. For each test RenderFixture
 * resets the cvars, empties the in-memory file table, installs its loader and subscribes the event
 * spy, and only then hands a new FakeObject to InitWithObject. A test changes the object's fields
 * before the renderer call that reads them, then inspects the recorded calls, the event ids or the
 * log. TearDown shuts the renderer down before the spy leaves the kernel.
 */
#pragma once
// A graphics object for the render tests: the recording device behind an
// adapter whose answers the tests choose (ten-bit display support, multisample
// quality levels, capabilities, adapter identity, display modes, creation
// failures), a log capture and an event spy, and the fixture that starts the
// renderer over them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/UserFolders.h"
#include "support/LogCapture.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/RenderDevice.h"

namespace kyv::rend::test {

using namespace kyv::gfx;

class FakeObject final : public Object {
public:
    // The inner object is created in the initializer list, so the body can already query it. Its
    // caps become the starting value of the caps field, and a test needs to change only the
    // members it cares about.
    FakeObject() : m_inner(CreateObject(DeviceKind::Recording)) {
        m_inner->GetDeviceCaps(&caps);
        adapter = AdapterIdentifier{};
        std::snprintf(adapter.description, sizeof adapter.description, "%s", "Test adapter");
        std::snprintf(adapter.driver, sizeof adapter.driver, "%s", "test.drv");
        modes = {{1024, 768, 60, Format::X8R8G8B8}, {1920, 1080, 60, Format::X8R8G8B8}};
    }
    ~FakeObject() override { SafeRelease(m_inner); }

    DeviceKind Kind() const override { return DeviceKind::Recording; }
    Result CheckDeviceType(Format display, Format backBuffer, bool windowed) override {
        // A ten-bit display is decided by the flag alone, whatever the back buffer or windowed
        // mode; other displays get the inner object's answer.
        if (display == Format::A2R10G10B10)
            return tenBit ? kOk : kErrNotAvailable;
        return m_inner->CheckDeviceType(display, backBuffer, windowed);
    }
    Result CheckDeviceFormat(Format adapterFormat, uint32_t usage, ResourceType type, Format format) override {
        if (format == Format::InstancingProbe)
            return instancingProbe ? kOk : kErrNotAvailable;
        return m_inner->CheckDeviceFormat(adapterFormat, usage, type, format);
    }
    // A sample count that is missing from the map, or mapped to 0, is refused. With the defaults,
    // 4 samples give kOk and one quality level, while 16 give kErrNotAvailable and a level count
    // of 0. The count is written on refusal too, unless the pointer is null.
    Result CheckDeviceMultiSampleType(Format, bool windowed, uint32_t samples, uint32_t* qualityLevels) override {
        lastMsaaWindowed = windowed;
        auto it = msaaLevels.find(samples);
        const uint32_t levels = it == msaaLevels.end() ? 0 : it->second;
        if (qualityLevels)
            *qualityLevels = levels;
        return levels ? kOk : kErrNotAvailable;
    }
    Result GetDeviceCaps(Caps* out) override {
        *out = caps;
        return capsResult;
    }
    Result GetAdapterIdentifier(AdapterIdentifier* id) override {
        *id = adapter;
        return kOk;
    }
    uint32_t GetAdapterModeCount(Format format) override {
        return format == Format::X8R8G8B8 ? uint32_t(modes.size()) : 0;
    }
    Result EnumAdapterModes(Format format, uint32_t index, DisplayMode* mode) override {
        if (format != Format::X8R8G8B8 || index >= modes.size())
            return kErrInvalidCall;
        *mode = modes[index];
        return kOk;
    }
    Result CreateDevice(void* window, uint32_t flags, PresentParams* params, Device** device) override {
        // The call is recorded before the failure check and before the inner object receives the
        // params pointer, so failed attempts count too and lastParams holds what the caller passed
        // in.
        ++createCalls;
        lastFlags = flags;
        lastParams = *params;
        // Each failure uses up one unit: with createFailures at 2, the first two calls return
        // createError and the third reaches the inner object.
        if (createFailures > 0) {
            --createFailures;
            return createError;
        }
        return m_inner->CreateDevice(window, flags, params, device);
    }

    bool tenBit = false;
    bool instancingProbe = false;
    std::map<uint32_t, uint32_t> msaaLevels{{2, 1}, {4, 1}, {8, 1}};
    Caps caps;
    Result capsResult = kOk;
    AdapterIdentifier adapter;
    std::vector<DisplayMode> modes;
    uint32_t createFailures = 0;
    Result createError = kErrDriverInternal;
    uint32_t createCalls = 0;
    uint32_t lastFlags = 0;
    PresentParams lastParams;
    bool lastMsaaWindowed = true;

private:
    // Owned: created in the constructor and released in the destructor.
    Object* m_inner;
};

using kyv::test::LogCapture;

class EventSpy : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        ids.push_back(event.id);
        return true;
    }
    std::vector<int32_t> ids;
};

// Files served to Lexan::LoadFile by name.
inline std::map<std::string, std::string>& TestFiles() {
    // A function-local static, so one table serves the whole test program; SetUp clears it to keep
    // files from leaking between tests.
    static std::map<std::string, std::string> files;
    return files;
}

// Copies the named entry into a ReadBuffers block. The outputs are written only on success; an
// unknown name or a failed allocation returns false and leaves them untouched. The reported size
// is the entry's own length, without the extra byte requested, so an empty entry still asks for
// one byte and reports 0.
inline bool TestFileLoader(const char* name, void** buffer, uint32_t* size) {
    auto it = TestFiles().find(name);
    if (it == TestFiles().end())
        return false;
    void* block = ReadBuffers::Alloc(it->second.size() + 1);
    if (!block)
        return false;
    std::memcpy(block, it->second.data(), it->second.size());
    *buffer = block;
    *size = uint32_t(it->second.size());
    return true;
}

// The cvars the device reads and writes, with their defaults.
inline void ResetDeviceCvars() {
    static const char* const kDefaults[][2] = {
        {"r_msaa", "1"},         {"r_msaaMode", "4xMSAA"}, {"r_vsync", "0"},       {"r_gamma", "0.5"},
        {"r_brightness", "0.5"}, {"r_contrast", "0.5"},    {"r_fullscreen", "0"},  {"r_width", "1024"},
        {"r_height", "768"},     {"r_psProfile", "1.1"},   {"r_vsProfile", "1.1"}, {"r_psVersion", "11"},
        {"r_vsVersion", "11"},   {"r_vendor", ""},
    };
    // A cvar that is not registered is skipped, so the table may name more than a given program
    // has.
    for (const auto& d : kDefaults)
        if (Cvar* c = FindCvar(d[0]))
            c->SetFromString(d[1]);
}

class RenderFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateKernel();
        CreateLogDispatcher();
        SetGameName();
        // Each test program gets a documents folder of its own: CTest runs the
        // tests of several programs at once, and they write DeviceCaps.log.
        char documents[] = "/tmp/kyv-render-docs-XXXXXX";
        // mkdtemp replaces the X's in place, which is why the name is a writable array. The
        // variable has to be set before InitUserFolders runs. If the call fails, DocumentsFolder
        // stays empty and the suite's tear-down removes nothing.
        if (mkdtemp(documents)) {
            DocumentsFolder() = documents;
            setenv("XDG_DOCUMENTS_DIR", documents, 1);
        }
        InitUserFolders();
        ReadBuffers::Create();
    }

    static void TearDownTestSuite() {
        if (DocumentsFolder().empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(DocumentsFolder(), ignored);
        DocumentsFolder().clear();
    }

    static std::string& DocumentsFolder() {
        static std::string folder;
        return folder;
    }

    // The order matters: the cvars, the file loader and the spy's subscriptions must be in place
    // before InitWithObject, so that start-up runs with default settings and its events can reach
    // the spy.
    void SetUp() override {
        ResetDeviceCvars();
        TestFiles().clear();
        Lexan::SetFileLoader(&TestFileLoader);
        m_spyIndex = GetKernel()->AddModule(&m_spy);
        for (int32_t id : {kEventDeviceBeforeReset, kEventDeviceAfterReset, kEventRenderSync})
            GetKernel()->Subscribe(m_spyIndex, id);
        m_object = new FakeObject;
        ASSERT_TRUE(InitWithObject(m_object));
    }

    // The kernel holds a pointer to m_spy, a member of this fixture, so the module must be removed
    // before the fixture object is destroyed.
    void TearDown() override {
        Shutdown();
        GetKernel()->RemoveModule(m_spyIndex);
        Lexan::SetFileLoader(nullptr);
        ResetDeviceCvars();
    }

    Device* Dev() { return Globals().device; }
    RecordingDevice* Rec() { return AsRecording(Globals().device); }
    uint32_t State(uint32_t state) {
        // This starting value comes back if GetRenderState writes nothing, so a test does not read
        // an uninitialized variable.
        uint32_t v = 0xDEADBEEF;
        Dev()->GetRenderState(state, &v);
        return v;
    }
    // Recorded SetRenderState calls of one state since the last ClearCalls.
    size_t CountStateWrites(uint32_t state) {
        size_t n = 0;
        for (const RecordedCall& c : Rec()->Calls())
            n += c.call == Call::SetRenderState && c.a == state;
        return n;
    }

    FakeObject* m_object = nullptr; // owned by the renderer
    LogCapture m_log; // registered for the whole test, set-up and tear-down included
    EventSpy m_spy;
    int32_t m_spyIndex = -1;
};

} // namespace kyv::rend::test
