// StaticShield: the class record, the data description with its inputs,
// switching, the width, the fade and the hum, and the physics of a shield
// that makes no body of its own.
#include "creatures/props/StaticShield.h"

#include <algorithm>
#include <cmath>

#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

using StaticShieldDesc = DataDescFor<StaticShield>;
// m_active and m_width can be set by key and are saved, while m_renderValue and m_onlyShield are
// saved without a key. Saving the visibility beside the switch lets a half-done fade go on after a
// restore: a shield saved inactive at 0.4 fades for another 0.8 s in Update.
constexpr DataDescEntry kStaticShieldEntries[] = {
    StaticShieldDesc::Field(&StaticShield::m_active, "m_active", kDescSaved | kDescKeyed, "active"),
    StaticShieldDesc::Field(&StaticShield::m_width, "m_width", kDescSaved | kDescKeyed, "width"),
    StaticShieldDesc::Field(&StaticShield::m_renderValue, "m_renderValue", kDescSaved),
    StaticShieldDesc::Field(&StaticShield::m_onlyShield, "m_onlyShield", kDescSaved),
    StaticShieldDesc::Input<&StaticShield::ActionActivate>("ActionActivate", "Activate"),
    StaticShieldDesc::Input<&StaticShield::ActionDeactivate>("ActionDeactivate", "Deactivate"),
};
// Built at compile time, so it is ready before any code that runs at start-up asks for it. The
// last argument chains it to the base entity's description.
constinit const DataDescHeader kStaticShieldDataDesc =
    MakeDataDesc(kStaticShieldEntries, "StaticShield", &g_baseEntityDataDesc);

// Handed to InstallGameClass as the way to make an instance by class name. The caller receives a
// new heap object.
kyvUnk* CreateStaticShield() {
    return new StaticShield();
}

// The model's visibility controller carries twice the shield's visibility.
constexpr float kStaticShieldControllerScale = 2.0f;

} // namespace

// Looks the row up on the first call and keeps the reference for later ones. The row must be in
// the class table by then, because the result of the lookup is dereferenced untested.
ClassInfo& StaticShield::ClassRecord() {
    static ClassInfo& record = *FindGameClass("StaticShield");
    return record;
}

// The class record is compared before the static_cast, so an object of another class gives null
// instead of a wrongly typed pointer.
StaticShield* StaticShield::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<StaticShield*>(object) : nullptr;
}

// The members' defaults leave a new shield switched on with a visibility of 0. Unless a load or
// the `active` key jumps it to its end state, Update fades it in over 2 s, for which it has to be
// updating from the start.
StaticShield::StaticShield() {
    SetClass(&ClassRecord());
    SetUpdating(true);
}

const DataDescHeader* StaticShield::GetDataDesc() const {
    return &kStaticShieldDataDesc;
}

// --- Drawing state ------------------------------------------------------------------------

void StaticShield::ShowVisibility() {
    if (m_modelInstance == nullptr) return;
    // A visibility of 0.5 puts 1.0 on the controller and 0.5 on the opacity. Both come from
    // m_renderValue, so code that changes that member calls this afterwards to make the change
    // visible.
    m_modelInstance->SetControllerValue(kVisibilityController, kStaticShieldControllerScale * m_renderValue);
    m_modelInstance->SetOpacity(m_renderValue);
}

void StaticShield::SetOffPin(bool off) {
    if (m_modelInstance != nullptr) m_modelInstance->SetPin(rend::PIN_User3, off ? 1u : 0u);
}

// Skips the fade by writing the value it would end at. Collision is left alone here, so
// SetProperty pairs this with SetActive.
void StaticShield::JumpToEndState() {
    m_renderValue = m_active ? 1.0f : 0.0f;
    ShowVisibility();
    SetOffPin(!m_active);
}

// --- Switching ----------------------------------------------------------------------------

void StaticShield::SetActive(bool on) {
    // Collision follows the switch at once, while the visibility needs up to 2 s to catch up in
    // Update. A shield that has just been switched off therefore lets things through while it can
    // still be seen.
    m_active = on;
    if (PhysicsObject* body = GetShieldBody()) body->EnableCollision(on);
}

void StaticShield::ActionActivate(InputData& data) {
    (void)data;
    // A repeated Activate stops here, so the sound is not played again. The fade itself is not
    // started here: Update sees m_active set with a visibility below 1 and raises it from wherever
    // it stands.
    if (m_active) return;
    PlaySoundFromDef("activate_sound", kSwitchSoundKey, kSwitchSoundMode, 1.0f);
    SetActive(true);
}

void StaticShield::ActionDeactivate(InputData& data) {
    (void)data;
    // The mirror of ActionActivate: a shield that is already off stays silent. If it was still
    // fading in, the fade turns round from its present value.
    if (!m_active) return;
    PlaySoundFromDef("deactivate_sound", kSwitchSoundKey, kSwitchSoundMode, 1.0f);
    SetActive(false);
}

bool StaticShield::SetProperty(const char* key, const char* text) {
    // The base runs first because it stores the text in the keyed member. The branches below then
    // read m_active or m_width and carry the new value to the body and the model.
    const bool set = BaseEntity::SetProperty(key, text);
    // StrCmp must not be reached with a null key.
    if (key == nullptr) return set;
    if (StrCmp(key, "active") == 0) {
        SetActive(m_active);
        JumpToEndState();
    } else if (StrCmp(key, "width") == 0) {
        ApplyWidth();
    }
    return set;
}

// --- Width --------------------------------------------------------------------------------

void StaticShield::ApplyWidth() {
    // With only_shield the width is not even clamped; the bones and the box stay as the model has
    // them.
    if (m_onlyShield) return;
    // A width that is no number is held at the narrowest.
    m_width = std::isnan(m_width) ? kMinWidth : std::clamp(m_width, kMinWidth, kMaxWidth);
    if (GetModel() == nullptr) return;
    // The box is changed in copies and set once at the end, after both sides have been handled. A
    // bone that is not found leaves its side of the box as it was.
    Vec3 boundsMin = m_localBoundsMin, boundsMax = m_localBoundsMax;
    const int32_t left = FindBone(kLeftBone);
    const int32_t right = FindBone(kRightBone);
    const float half = m_width * 0.5f;
    if (left >= 0 && left < m_boneCount) {
        Matrix4 local = GetBoneLocalTransform(left);
        const Vec3 at = local.GetTranslation();
        // The box edge moves by as much as the bone does. With a width of 5 the left bone goes to
        // -2.5; if it stood at -1, the edge shifts by -1.5. A second call with the same width
        // finds the bone in place and shifts by 0, so repeated calls do not make the box grow.
        boundsMin.x += -half - at.x;
        local.SetTranslation(Vec3{-half, at.y, at.z});
        SetBoneLocalTransform(left, local);
    }
    if (right >= 0 && right < m_boneCount) {
        Matrix4 local = GetBoneLocalTransform(right);
        const Vec3 at = local.GetTranslation();
        // The same shift on the other side: a bone at 1 going to 2.5 moves the right edge by 1.5.
        boundsMax.x += half - at.x;
        local.SetTranslation(Vec3{half, at.y, at.z});
        SetBoneLocalTransform(right, local);
    }
    SetLocalBounds(boundsMin, boundsMax);
}

// --- Spawn, map, save image ---------------------------------------------------------------

void StaticShield::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(kPhaseController, RandUnit());
    if (defTable.IsValid()) defTable.GetBool("only_shield", m_onlyShield);
}

bool StaticShield::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    // The attributes have been read by now, so the width and the switch hold the map's values. A
    // shield from a map starts in its end state and does not fade in.
    ApplyWidth();
    JumpToEndState();
    return true;
}

bool StaticShield::RestoreState(BinaryBuffer& image) {
    const bool whole = BaseEntity::RestoreState(image);
    // This runs even when the base reports a broken image, whose result is handed on unchanged.
    // The phase is not part of the image and is drawn anew.
    if (m_modelInstance != nullptr) {
        m_modelInstance->SetControllerValue(kPhaseController, RandUnit());
        // The exact comparison works because the clamp in Update ends a fade-in at exactly 1. A
        // shield between the ends needs nothing here, since the next Update draws it while going
        // on with its fade.
        if (m_active && m_renderValue == 1.0f) {
            ShowVisibility();
            SetOffPin(false);
        }
    }
    return whole;
}

// --- Frames -------------------------------------------------------------------------------

void StaticShield::Update() {
    BaseEntity::Update();
    const float dt = GetGameTimer().GetDelta();
    if (m_modelInstance != nullptr) {
        // The fade moves just while the value is short of its end, so a settled shield does no
        // model work. Without a model instance the visibility stays where it is.
        if (m_active && m_renderValue < 1.0f) {
            // At 0.5 a second a frame of 0.1 s adds 0.05. The clamp lands the last step exactly on
            // 1, which ends this branch and which RestoreState relies on.
            m_renderValue = std::clamp(m_renderValue + kFadeRate * dt, 0.0f, 1.0f);
            ShowVisibility();
            // The pin may still be 1 from the last full fade-out, so it is cleared as soon as the
            // value rises.
            SetOffPin(false);
            if (IsSoundPlaying(kHumSoundKey)) SetSoundVariable(kHumSoundKey, m_renderValue);
        } else if (!m_active && m_renderValue > 0.0f) {
            m_renderValue = std::clamp(m_renderValue - kFadeRate * dt, 0.0f, 1.0f);
            if (m_renderValue > 0.0f) {
                ShowVisibility();
                if (IsSoundPlaying(kHumSoundKey)) SetSoundVariable(kHumSoundKey, m_renderValue);
            } else {
                // The end of the fade-out: the model is drawn at 0 once more before the pin marks
                // it as off, and the hum stops in the same frame.
                ShowVisibility();
                SetOffPin(true);
                if (m_soundEmitter != nullptr) m_soundEmitter->Stop(kHumSoundKey);
            }
        }
    }

    Vec3 boxMin, boxMax;
    // The distance is taken from the centre of the world box and compared squared, 400 for 20
    // units, which saves a square root. Without a sound system the listener counts as far away.
    GetWorldBounds(boxMin, boxMax);
    const SoundSystem* sound = SoundSystem::Get();
    const bool near =
        sound != nullptr && sound->GetListenerDistanceSq((boxMin + boxMax) * 0.5f) < kHumDistanceSq;
    // Checked each frame, so the hum starts when the listener walks up to a shield that has long
    // been on and stops when he leaves. It starts at the present visibility, and the test for a
    // playing sound keeps it from being restarted each frame.
    if (near && m_renderValue > 0.0f) {
        if (!IsSoundPlaying(kHumSoundKey))
            PlaySoundFromDef("sound", kHumSoundKey, kHumSoundMode, m_renderValue);
    } else if (m_soundEmitter != nullptr) {
        m_soundEmitter->Stop(kHumSoundKey);
    }
}

// --- Physics ------------------------------------------------------------------------------

bool StaticShield::InitPhysics() {
    return false;
}

void StaticShield::ReleasePhysics() {
    // Cleared after the deletion so that a second release does not delete the body twice.
    if (m_shieldBody != nullptr) {
        PhysicsWorld::DeleteObject(m_shieldBody);
        m_shieldBody = nullptr;
    }
    // The base ends every touch and collision and hands the entity's own
    // body to the world's deletion list.
    if (m_physicsObject != nullptr) BaseEntity::ReleasePhysics();
}

bool StaticShield::SavePhysicsState(BinaryBuffer& image) {
    // Written even without a body, so the image has the same length in both cases.
    return image.WriteByte(m_physicsObject != nullptr ? 1 : 0);
}

bool StaticShield::RestorePhysicsState(BinaryBuffer& image) {
    // The byte is read past; the shield makes no body when it is restored.
    uint8_t hadBody = 0;
    // Skipping the read would leave the byte for whatever is read next from the image and shift it
    // all by one. The result tells whether the byte was there.
    return image.ReadByte(hadBody);
}

bool InstallStaticShieldClass() {
    // Puts the factory and the object size under the name that ClassRecord looks up, so it has to
    // succeed before the first shield is made.
    return InstallGameClass("StaticShield", sizeof(StaticShield), &CreateStaticShield, nullptr, nullptr);
}

} // namespace kyv::game
