// EnvSoundscape: its keys, the choice of the active soundscape, the saved
// active byte and the debug marker.
#include "entities/EnvSoundscape.h"

#include <cmath>

#include "core/BinaryBuffer.h"
#include "entities/SkyDome.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsTraces.h"
#include "render/DebugDraw.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

// Lets placed entities compete for the one soundscape that plays. Each entity hands the soundscape
// manager an inner source object that forwards the manager's questions back to it; UpdateSource
// then weighs this entity against the active source and, if it wins, switches the manager over.
// Which entity is active is known to the manager alone, so IsActive compares source addresses and
// the save image carries that fact as an extra byte. Construction registers the source and
// destruction withdraws it, and the class must be installed before the first entity is built.
constexpr uint32_t kNameColour = 0xFFFFFFFFu;

using EnvSoundscapeDesc = DataDescFor<EnvSoundscape>;
constexpr DataDescEntry kEnvSoundscapeEntries[] = {
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_radius, "m_radius", kDescSaved),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_soundscapeName, "m_soundscapeName", kDescKeyed, "soundscape"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_enabled, "m_enabled", kDescKeyed, "enable"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_tag1, "m_tag1", kDescKeyed, "pos1"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_tag2, "m_tag2", kDescKeyed, "pos2"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_tag3, "m_tag3", kDescKeyed, "pos3"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_tag4, "m_tag4", kDescKeyed, "pos4"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_tag5, "m_tag5", kDescKeyed, "pos5"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_tag6, "m_tag6", kDescKeyed, "pos6"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_tag7, "m_tag7", kDescKeyed, "pos7"),
    EnvSoundscapeDesc::Field(&EnvSoundscape::m_tag8, "m_tag8", kDescKeyed, "pos8"),
    EnvSoundscapeDesc::Input<&EnvSoundscape::ActionEnable>("ActionEnable", "Enable"),
    EnvSoundscapeDesc::Input<&EnvSoundscape::ActionDisable>("ActionDisable", "Disable"),
};
constinit const DataDescHeader kEnvSoundscapeDataDesc =
    MakeDataDesc(kEnvSoundscapeEntries, "EnvSoundscape", &g_baseEntityDataDesc);

kyvUnk* CreateEnvSoundscape() { return new EnvSoundscape(); }

// The manager of the running sound system; null without one.
SoundscapeManager* Soundscapes() {
    SoundSystem* sound = SoundSystem::Get();
    return sound != nullptr ? sound->GetSoundscapes() : nullptr;
}

float DistanceSq(const Vec3& a, const Vec3& b) {
    const Vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

ClassInfo& EnvSoundscape::ClassRecord() {
    static ClassInfo& record = *FindGameClass("EnvSoundscape");
    return record;
}

EnvSoundscape* EnvSoundscape::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<EnvSoundscape*>(object) : nullptr;
}

EnvSoundscape::EnvSoundscape() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    // The entity needs no updates of its own, as the manager drives it through UpdateSource; the
    // flag is cleared here and the list left on the next line.
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
    // The manager receives the address of a member, so the entity must stay in place until its
    // destructor withdraws it. With no manager at this moment nothing is registered, and this
    // class does not try again later.
    if (SoundscapeManager* scapes = Soundscapes()) scapes->AddSource(&m_source);
}

EnvSoundscape::~EnvSoundscape() {
    if (SoundscapeManager* scapes = Soundscapes()) scapes->RemoveSource(&m_source);
}

const DataDescHeader* EnvSoundscape::GetDataDesc() const { return &kEnvSoundscapeDataDesc; }

bool EnvSoundscape::IsActive() const {
    const SoundscapeManager* scapes = Soundscapes();
    return scapes != nullptr && scapes->GetActiveSource() == &m_source;
}

Vec3 EnvSoundscape::GetSourcePosition() { return GetWorldPosition(); }

bool EnvSoundscape::IsInRange(const Vec3& listener) {
    const Vec3 position = GetWorldPosition();
    // The edge counts as inside: with a radius of 2, a squared distance of 4 passes and no trace
    // is needed.
    if (DistanceSq(listener, position) <= m_radius * m_radius) return true;
    // The sight line goes to the model's centre when there is a model, otherwise to the entity's
    // own position.
    const Vec3 end = m_modelInstance != nullptr && GetModel() != nullptr ? GetCenterPos() : position;
    TraceResult result;
    return TraceVisible(listener, end, result, kSightMask);
}

void EnvSoundscape::UpdateSource() {
    // A removed entity waits for its deletion without taking over.
    if (!m_enabled || m_soundscapeName.IsEmpty() || IsRemoved()) return;
    SoundSystem* sound = SoundSystem::Get();
    SoundscapeManager* scapes = Soundscapes();
    if (sound == nullptr || scapes == nullptr) return;
    SoundscapeSource* active = scapes->GetActiveSource();
    // The active entity has nothing to win, and going on would switch the manager to the
    // soundscape it already plays.
    if (active == &m_source) return;
    const Vec3 listener = sound->GetListener().position;
    if (!IsInRange(listener)) return;
    // The active source holds its place while it is enabled, in range and not strictly farther. At
    // 5 units against 3, 25 exceeds 9 and this entity takes over; at equal distance nothing
    // changes, which prevents flipping between two entities.
    if (active != nullptr && active->IsEnabled() && active->IsInRange(listener) &&
        !(DistanceSq(active->GetPosition(), listener) > DistanceSq(GetWorldPosition(), listener)))
        return;
    // The manager forgets its active source while it switches.
    const FixedString<59> name = m_soundscapeName;
    scapes->SetSoundscape(name.c_str());
    // Has to follow SetSoundscape, which would otherwise clear the source just set.
    scapes->SetActiveSource(&m_source);
}

bool EnvSoundscape::Load(const xml::Node& node) {
    const bool loaded = BaseEntity::Load(node);
    SoundscapeManager* scapes = Soundscapes();
    if (scapes != nullptr && !m_soundscapeName.IsEmpty()) scapes->StartSoundscape(m_soundscapeName.c_str(), 0, true);
    return loaded;
}

bool EnvSoundscape::SaveState(BinaryBuffer& image) {
    const bool written = BaseEntity::SaveState(image);
    // The byte is written even when the base reported failure; the result is true when both
    // succeeded.
    return image.WriteByte(IsActive() ? 1 : 0) && written;
}

bool EnvSoundscape::RestoreState(BinaryBuffer& image) {
    const bool restored = BaseEntity::RestoreState(image);
    // Done before the early return, so a failed restore does not leave a radius that makes the
    // range test meaningless either.
    if (!std::isfinite(m_radius)) m_radius = kDefaultRadius;
    // A record cut inside the base's part leaves the read position there:
    // a byte read now would be some other field's.
    if (!restored) return false;
    uint8_t active = 0;
    // With no bytes left the entity counts as not active, and the restore still succeeds.
    if (image.GetRemaining() > 0) image.ReadByte(active);
    SoundscapeManager* scapes = Soundscapes();
    if (scapes == nullptr || m_soundscapeName.IsEmpty()) return true;
    const FixedString<59> name = m_soundscapeName;
    scapes->StartSoundscape(name.c_str(), 0, true);
    // Exactly 1 counts as active; another value is treated like 0. The switch skips the range and
    // distance tests, as the entity had won before the save.
    if (active == 1) {
        scapes->SetSoundscape(name.c_str());
        scapes->SetActiveSource(&m_source);
    }
    return true;
}

void EnvSoundscape::DrawDebug() {
    const Vec3 position = GetWorldPosition();
    // The sphere shows the radius alone; the entity can also be in range outside it through a
    // clear line of sight.
    rend::DebugDrawSolidSphere(position, m_radius, IsActive() ? kActiveColour : kInactiveColour, kDebugAlpha);
    DrawWorldText(position, kNameColour, 0.0f, "%s", m_soundscapeName.c_str());
}

// The current sky dome flashes (nothing without one).
void EnvSoundscape::Thunderbolt() { SkyDome::RandomThunderbolt(); }

void EnvSoundscape::ActionEnable(InputData&) { m_enabled = true; }

// An active entity is not stopped here; it merely loses its hold, so the next enabled one in range
// can take over.
void EnvSoundscape::ActionDisable(InputData&) { m_enabled = false; }

bool InstallEnvSoundscapeClass() {
    return InstallGameClass("EnvSoundscape", sizeof(EnvSoundscape), &CreateEnvSoundscape, nullptr, nullptr);
}

} // namespace kyv::game
