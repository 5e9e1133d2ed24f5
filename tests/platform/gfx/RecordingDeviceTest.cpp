/*
 * Drives a graphics device through its Device interface and checks both what it returns and what
 * it logged. Each test gets a fresh 320 by 200 device from the fixture, with m_device making the
 * calls and m_rec reading the log or forcing a device state. Setup clears the log, so indexes and
 * counts in a test start from that test's own first call. The tests cover logging and state
 * read-back, refused arguments, loss and reset, reference counts, lock rules, and markers, cursor
 * and gamma.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/RecordingDevice.h"

using namespace kyv::gfx;

namespace {

class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_object = CreateObject(DeviceKind::Recording);
        ASSERT_NE(m_object, nullptr);
        PresentParams pp;
        pp.backBufferWidth = 320;
        pp.backBufferHeight = 200;
        ASSERT_EQ(m_object->CreateDevice(nullptr, 0, &pp, &m_device), kOk);
        // m_rec is obtained from m_device and is not released in TearDown, so it must not be used
        // once the device has gone.
        m_rec = AsRecording(m_device);
        ASSERT_NE(m_rec, nullptr);
        // Drops whatever creation logged; the fixed indexes in the tests depend on this.
        m_rec->ClearCalls();
    }
    void TearDown() override {
        // The device goes before the object that created it.
        SafeRelease(m_device);
        SafeRelease(m_object);
    }
    Object* m_object = nullptr;
    Device* m_device = nullptr;
    RecordingDevice* m_rec = nullptr;
};

TEST_F(RecordingDeviceTest, RecordsEveryCallWithItsArgumentsAndKeepsTheTables) {
    EXPECT_EQ(m_device->Kind(), DeviceKind::Recording);
    m_device->SetRenderState(RS_AlphaBlendEnable, 1);
    m_device->SetRenderState(RS_AlphaBlendEnable, 1); // the layer records repeats; caching is the caller's
    m_device->SetSamplerState(3, SS_MinFilter, TEXF_Linear);
    m_device->SetSamplerState(kVertexSampler0 + 1, SS_AddressU, TADDRESS_Clamp);
    const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers of four floats each, so all eight values land in registers 10 and 11.
    m_device->SetVertexShaderConstantF(10, c, 2);
    // The count is taken before the getters run, and a mismatch stops the test before Calls()[2]
    // is read. Index 2 is the first sampler call, after the two render state calls.
    ASSERT_EQ(m_rec->Calls().size(), 5u);
    EXPECT_EQ(m_rec->CountCalls(Call::SetRenderState), 2u);
    const RecordedCall& s = m_rec->Calls()[2];
    EXPECT_EQ(s.call, Call::SetSamplerState);
    EXPECT_EQ(s.a, 3u);
    EXPECT_EQ(s.b, uint32_t(SS_MinFilter));
    EXPECT_EQ(s.c, uint32_t(TEXF_Linear));
    EXPECT_STREQ(CallName(s.call), "SetSamplerState");
    uint32_t v = 0;
    m_device->GetRenderState(RS_AlphaBlendEnable, &v);
    EXPECT_EQ(v, 1u);
    m_device->GetSamplerState(kVertexSampler0 + 1, SS_AddressU, &v);
    EXPECT_EQ(v, uint32_t(TADDRESS_Clamp));
    float back[8];
    m_device->GetVertexShaderConstantF(10, back, 2);
    EXPECT_EQ(std::memcmp(back, c, sizeof c), 0);
}

TEST_F(RecordingDeviceTest, RefusesOutOfRangeArgumentsAndKeepsTheLastResult) {
    // Holds one register only, while the register 255 case asks for two, so that call has to be
    // refused before its data is read.
    const float c[4] = {};
    struct Case { const char* what; Result r; };
    // The calls run here, in list order, as the array is built; the loop only compares stored
    // results. EndScene therefore runs before any BeginScene. Register 255 plus 2 ends at 257,
    // past 256, and the viewport ends at 300 + 100 = 400, past the 320 wide target.
    const Case cases[] = {
        {"render state 210", m_device->SetRenderState(kRenderStateCount, 0)},
        {"sampler 16", m_device->SetSamplerState(16, SS_MinFilter, 0)},
        {"sampler type 14", m_device->SetSamplerState(0, kSamplerStateCount, 0)},
        {"float register past 256", m_device->SetVertexShaderConstantF(255, c, 2)},
        {"pixel float register past 224", m_device->SetPixelShaderConstantF(224, c, 1)},
        {"stream 16", m_device->SetStreamSource(16, nullptr, 0, 0)},
        {"draw without shaders", m_device->DrawPrimitive(PrimitiveType::TriangleList, 0, 1)},
        {"viewport outside the target", m_device->SetViewport(Viewport{300, 0, 100, 10, 0, 1})},
        {"end without begin", m_device->EndScene()},
        {"render target 0 null", m_device->SetRenderTarget(0, nullptr)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.r, kErrInvalidCall) << k.what;
    // Still the result of the last entry in the table, since the loop makes no device calls.
    EXPECT_EQ(m_device->LastResult(), kErrInvalidCall);
    EXPECT_EQ(m_device->BeginScene(), kOk);
    EXPECT_EQ(m_device->LastResult(), kOk);
    // The scene opened two lines up has not been ended, so a second begin is refused.
    EXPECT_EQ(m_device->BeginScene(), kErrInvalidCall);
}

TEST_F(RecordingDeviceTest, ResetRestoresDefaultsAndLostDeviceIsReported) {
    m_device->SetRenderState(RS_CullMode, CULL_None);
    // Forces the state by hand. Reset fails while the device is lost and succeeds only once it is
    // in the not-reset state, after which the level returns to kOk.
    m_rec->SetCooperativeLevel(kErrDeviceLost);
    EXPECT_EQ(m_device->TestCooperativeLevel(), kErrDeviceLost);
    PresentParams pp;
    m_device->GetPresentParams(&pp);
    EXPECT_EQ(m_device->Reset(&pp), kErrDeviceLost);
    m_rec->SetCooperativeLevel(kErrDeviceNotReset);
    EXPECT_EQ(m_device->TestCooperativeLevel(), kErrDeviceNotReset);
    // Only the width changes; the height of 200 comes from GetPresentParams, which is why the
    // viewport below is 128 by 200.
    pp.backBufferWidth = 128;
    EXPECT_EQ(m_device->Reset(&pp), kOk);
    EXPECT_EQ(m_device->TestCooperativeLevel(), kOk);
    uint32_t v = 0;
    m_device->GetRenderState(RS_CullMode, &v);
    EXPECT_EQ(v, uint32_t(CULL_Ccw));
    m_device->GetRenderState(RS_ZFunc, &v);
    EXPECT_EQ(v, uint32_t(CMP_LessEqual));
    Viewport vp;
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 128u);
    EXPECT_EQ(vp.height, 200u);
}

TEST_F(RecordingDeviceTest, HandedOutObjectsCarryOneReference) {
    Surface* rt = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &rt), kOk);
    // This count already includes the reference held by rt, so fetching the same surface again
    // must add exactly one.
    uint32_t held = rt->RefCount();
    Surface* again = nullptr;
    m_device->GetRenderTarget(0, &again);
    EXPECT_EQ(again->RefCount(), held + 1);
    again->Release();
    rt->Release();

    Texture* tex = nullptr;
    // A level count of 0 asks for the full chain: 16, 8, 4, 2, 1 makes five levels.
    ASSERT_EQ(m_device->CreateTexture(16, 16, 0, 0, Format::A8R8G8B8, Pool::Managed, &tex), kOk);
    EXPECT_EQ(tex->GetLevelCount(), 5u);
    Surface* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(2, &level), kOk);
    EXPECT_EQ(tex->RefCount(), 2u); // the level holds its texture
    m_device->SetTexture(0, tex);
    EXPECT_EQ(tex->RefCount(), 3u);
    m_device->SetTexture(0, nullptr);
    // The count goes 1 on creation, 2 with the level, 3 while bound, 2 after unbinding and 1 here.
    level->Release();
    EXPECT_EQ(tex->RefCount(), 1u);
    // Lock rules: one lock per level, block formats on block bounds.
    LockedRect lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), kOk);
    // 16 texels of 4 bytes each.
    EXPECT_EQ(lr.pitch, 64);
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), kErrInvalidCall);
    EXPECT_EQ(tex->UnlockRect(0), kOk);
    EXPECT_EQ(tex->UnlockRect(0), kErrInvalidCall);
    // The right edge of 17 passes the width of 16. The level is unlocked by now, so the refusal
    // comes from the rectangle and not from an open lock.
    Rect outside{0, 0, 17, 4};
    EXPECT_EQ(tex->LockRect(0, &lr, &outside, 0), kErrInvalidCall);
    EXPECT_EQ(tex->Release(), 0u);

    Texture* dxt = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, Format::Dxt5, Pool::Managed, &dxt), kOk);
    // Blocks are 4 by 4 texels: a left edge of 2 cuts through one, while 4 to 8 covers exactly the
    // last. The pitch stays that of the whole 8 texel row even though one block is locked.
    Rect odd{2, 0, 4, 4}, block{4, 4, 8, 8};
    EXPECT_EQ(dxt->LockRect(0, &lr, &odd, 0), kErrInvalidCall);
    ASSERT_EQ(dxt->LockRect(0, &lr, &block, 0), kOk);
    EXPECT_EQ(lr.pitch, 32); // two blocks of 16 bytes
    dxt->UnlockRect(0);
    dxt->Release();
    // Render targets made by the device cannot be written through a lock.
    Surface* target = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(8, 8, Format::A8R8G8B8, 0, 0, false, &target), kOk);
    EXPECT_EQ(target->LockRect(&lr, nullptr, 0), kErrInvalidCall);
    target->Release();
}

TEST_F(RecordingDeviceTest, BuffersLockWithinTheirLength) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, kUsageDynamic, Pool::Default, &vb), kOk);
    void* p = nullptr;
    // 60 + 8 = 68 passes the 64 byte length. The refused call leaves no lock behind, so the next
    // Lock can succeed.
    EXPECT_EQ(vb->Lock(60, 8, &p, kLockNoOverwrite), kErrInvalidCall);
    ASSERT_EQ(vb->Lock(16, 0, &p, kLockNoOverwrite), kOk); // 0: to the end
    // 64 - 16 = 48 bytes remain from the locked offset, so this fills the range to its very end.
    std::memset(p, 0xAB, 48);
    EXPECT_EQ(vb->Unlock(), kOk);
    EXPECT_EQ(vb->Unlock(), kErrInvalidCall);
    IndexBuffer* ib = nullptr;
    // A colour format is refused for indices, and ib is not released afterwards.
    EXPECT_EQ(m_device->CreateIndexBuffer(64, 0, Format::A8R8G8B8, Pool::Managed, &ib), kErrInvalidCall);
    vb->Release();
}

TEST_F(RecordingDeviceTest, MarkersAndCursorAreRecorded) {
    m_device->BeginEvent(0, "Shadows");
    m_device->EndEvent();
    m_device->EndEvent(); // unbalanced: ignored
    m_device->SetCursorPosition(10, 20, 0);
    ASSERT_EQ(m_rec->CountCalls(Call::BeginEvent), 1u);
    EXPECT_EQ(m_rec->Calls()[0].text, "Shadows");
    // The cursor call is the last one logged, with its position in a and b. Reading from the ends
    // of the log keeps the test independent of whether the stray EndEvent leaves an entry.
    EXPECT_EQ(m_rec->Calls().back().a, 10u);
    EXPECT_EQ(m_rec->Calls().back().b, 20u);
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(i * 100);
    EXPECT_EQ(m_device->SetGammaRamp(0, 1, ramp), kOk);
    GammaRamp back;
    m_device->GetGammaRamp(0, &back);
    EXPECT_EQ(back.green[255], uint16_t(25500));
}

} // namespace
