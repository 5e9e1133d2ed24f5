#pragma once
// A test suite over the program's render service on the recording device:
// the suite's own documents folder (DeviceCaps.log and the user folder go
// there), the game services reset, and the device made at 640x480 before each
// test and shut down after it. Derived suites name their documents folder in
// SetUpTestSuite and may set up more before Init in BeforeInit.
#include <gtest/gtest.h>

#include <string>

#include "app/Services.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/RenderDevice.h"
#include "support/GameTestSupport.h"

namespace kyv::test {

class RecordingRenderFixture : public ::testing::Test {
protected:
    static void StartSuite(const char* documentsPattern) { s_documents = PrepareGameTestProcess(documentsPattern); }
    static void TearDownTestSuite() { RemoveTestDocuments(s_documents); }

    void SetUp() override {
        ResetGameServices();
        m_render = GetGameServices().render;
        rend::SetDeviceKind(gfx::DeviceKind::Recording);
        BeforeInit();
        ASSERT_TRUE(m_render->Init());
        ASSERT_TRUE(m_render->CreateDevice(640, 480, false)) << m_render->LastErrorText();
    }
    void TearDown() override {
        m_render->Shutdown();
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
    }
    virtual void BeforeInit() {}

    gfx::RecordingDevice* Rec() { return gfx::AsRecording(rend::Globals().device); }

    static inline std::string s_documents;
    RenderService* m_render = nullptr;
};

} // namespace kyv::test
