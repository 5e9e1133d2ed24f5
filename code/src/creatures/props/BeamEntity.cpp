// BeamEntity: the class record, the data description, the beam kept in step
// with the entity, the halos from the definition, the map and the
// properties, their fades, drawing and saved records.
#include "creatures/props/BeamEntity.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/TextConversions.h"
#include "particles/BeamManager.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/FlareInstance.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"
#include "world/entity/XmlAttributes.h"

namespace kyv::game {

using namespace ai;

namespace {

// Keeps one BeamManager slot and two halo flares in step with an entity's transform and
// properties. The beam starts at the entity's origin and runs along row 1 of its world matrix for
// m_size units. RefreshBeam carries position, width and colour into the slot held in m_beam, while
// a change of softness needs RecreateBeam first and RefreshBeam after it. Spawn, PostLoad,
// SetProperty and RestoreState also call ApplyHaloFlags, which passes the halo flags on to the
// flares and decides whether the entity gets frame updates.
constexpr float kBeamEntityPi = 3.14159265358979f;
// The views a drawn entity's scene item is tested against.
constexpr uint32_t kBeamEntityViewMask = 0x01F7FFFFu;
constexpr uint32_t kBeamEntityDebugColour = 0xFFFFFFFFu;
// The halo parameters, without their "haloN_" prefix.
constexpr const char* kBeamEntityHaloKeys[] = {"base_size",  "size_warp", "occl_size",
                                               "base_color", "vis_angle", "texture"};
constexpr const char* kBeamEntityHaloPrefixes[BeamEntity::kHalos] = {"halo1_", "halo2_"};
// Both prefixes must stay this long: the length serves to compare a key and to step past its
// prefix, so "halo1_vis_angle" leaves "vis_angle".
constexpr uint32_t kBeamEntityPrefixLength = 6;

using BeamEntityDesc = DataDescFor<BeamEntity>;
// Some keys differ from those Spawn reads for the same fields: "base_color" here is "color" there,
// and "has_halo_1" is "halo1".
constexpr DataDescEntry kBeamEntityEntries[] = {
    BeamEntityDesc::Field(&BeamEntity::m_beamColor, "m_color", kDescSaved | kDescKeyed, "base_color"),
    BeamEntityDesc::Field(&BeamEntity::m_size, "m_size", kDescSaved | kDescKeyed, "size"),
    BeamEntityDesc::Field(&BeamEntity::m_width, "m_width", kDescSaved | kDescKeyed, "width"),
    BeamEntityDesc::Field(&BeamEntity::m_soft, "m_soft", kDescSaved | kDescKeyed, "soft"),
    BeamEntityDesc::Field(&BeamEntity::m_hasHalo1, "m_hasHalo1", kDescSaved | kDescKeyed, "has_halo_1"),
    BeamEntityDesc::Field(&BeamEntity::m_hasHalo2, "m_hasHalo2", kDescSaved | kDescKeyed, "has_halo_2"),
};
constinit const DataDescHeader kBeamEntityDataDesc =
    MakeDataDesc(kBeamEntityEntries, "BeamEntity", &g_baseEntityDataDesc);

kyvUnk* CreateBeamEntity() {
    return new BeamEntity();
}

// The halo a key's prefix names (0 or 1), -1 for another key.
int32_t BeamEntityHaloOfKey(const char* key) {
    // Only the prefix counts. "halo2_texture" gives 1, while "has_halo_2" gives -1 and so stays an
    // ordinary property; a key shorter than the prefix mismatches at its terminator.
    for (int32_t halo = 0; halo < BeamEntity::kHalos; ++halo)
        if (std::strncmp(key, kBeamEntityHaloPrefixes[halo], kBeamEntityPrefixLength) == 0) return halo;
    return -1;
}

// "haloN_<name>" in the buffer.
const char* BeamEntityHaloKey(char (&buffer)[32], int32_t halo, const char* name) {
    // The longest key, "halo1_base_color", takes 17 bytes with its terminator. The result points
    // into the caller's buffer and lasts until the next key is built there.
    std::snprintf(buffer, sizeof buffer, "%s%s", kBeamEntityHaloPrefixes[halo], name);
    return buffer;
}

static_assert(BeamEntity::kHaloRecordSize == FlareInstance::kRecordSize);

} // namespace

ClassInfo& BeamEntity::ClassRecord() {
    // Looked up once and kept; the result is dereferenced, so the class must be registered under
    // this name before the first call.
    static ClassInfo& record = *FindGameClass("BeamEntity");
    return record;
}

BeamEntity* BeamEntity::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BeamEntity*>(object) : nullptr;
}

BeamEntity::BeamEntity() {
    SetClass(&ClassRecord());
    // The beam starts as the kind that is not soft, because m_soft has not been loaded yet;
    // PostLoad exchanges it when needed.
    if (BeamManager* beams = BeamManager::Get()) m_beam = beams->CreateBeamOfKind(false, 0);
    // Both flares are taken up front, shown or not. The pool may give none, which is why later
    // uses test the pointer.
    for (FlareInstance*& halo : m_halos) halo = FlareInstance::Alloc();
}

BeamEntity::~BeamEntity() {
    for (FlareInstance*& halo : m_halos) {
        FlareInstance::Free(halo);
        halo = nullptr;
    }
    // The manager is fetched again because it may no longer exist when the entity goes.
    if (BeamManager* beams = BeamManager::Get()) beams->ReleaseBeam(m_beam);
    m_beam = -1;
}

const DataDescHeader* BeamEntity::GetDataDesc() const {
    return &kBeamEntityDataDesc;
}

// --- The beam -----------------------------------------------------------------------------

void BeamEntity::RefreshBeam() {
    BeamManager* beams = BeamManager::Get();
    if (beams == nullptr) return;
    const Matrix4& world = GetWorldTransform();
    const Vec3 start = world.GetTranslation();
    // With the origin at (10, 0, 0), row 1 equal to (0, 0, 1) and m_size 5, the beam ends at (10,
    // 0, 5).
    beams->UpdateBeam(start, start + world.GetRow(1) * m_size, m_width, m_beam);
    if (BeamSlot* slot = beams->GetBeam(m_beam)) slot->color = m_beamColor;
}

void BeamEntity::RecreateBeam() {
    BeamManager* beams = BeamManager::Get();
    if (beams == nullptr) return;
    // Softness is passed only on creation, so changing it means giving the slot back and taking
    // another. The new slot has no position, width or colour from this entity until the caller
    // runs RefreshBeam.
    beams->ReleaseBeam(m_beam);
    m_beam = beams->CreateBeamOfKind(m_soft, 0);
}

void BeamEntity::ApplyHaloFlags() {
    for (int32_t halo = 0; halo < kHalos; ++halo)
        if (m_halos[halo] != nullptr) m_halos[halo]->m_enabled = IsHaloShown(halo);
    // Update does nothing but fade halos, so an entity without them needs no frame updates; the
    // beam itself follows the transform setters.
    SetUpdating(m_hasHalo1 || m_hasHalo2);
}

void BeamEntity::SetTransform(const Matrix4& matrix) {
    // The base call comes first because RefreshBeam reads the world transform it stores.
    BaseEntity::SetTransform(matrix);
    RefreshBeam();
}

void BeamEntity::SetKinematicTransform(const Matrix4& matrix) {
    BaseEntity::SetKinematicTransform(matrix);
    RefreshBeam();
}

// --- Spawn and the map --------------------------------------------------------------------

void BeamEntity::ReadHaloFromDef(const ScriptDict& defTable, int32_t halo) {
    char key[32];
    bool& shown = halo == 0 ? m_hasHalo1 : m_hasHalo2;
    shown = defTable.GetBoolDef(halo == 0 ? "halo1" : "halo2", false);
    FlareInstance* record = m_halos[halo];
    // The flag is set even when the pool gave no flare. A halo that is not wanted keeps the values
    // its flare already had.
    if (!shown || record == nullptr) return;
    record->m_baseSize =
        defTable.GetFloatDef(BeamEntityHaloKey(key, halo, "base_size"), kDefaultHaloBaseSize);
    record->m_sizeWarp =
        defTable.GetFloatDef(BeamEntityHaloKey(key, halo, "size_warp"), kDefaultHaloSizeWarp);
    record->m_occlusionSize =
        defTable.GetFloatDef(BeamEntityHaloKey(key, halo, "occl_size"), kDefaultHaloOcclusionSize);
    const float angle = defTable.GetFloatDef(BeamEntityHaloKey(key, halo, "vis_angle"), kDefaultHaloAngle);
    // The angle is given in degrees but kept as a cosine: 60 becomes 0.5, and a wider angle gives
    // a smaller value.
    record->m_visibilityCos = std::cos(angle * kBeamEntityPi / 180.0f);
    const char* texture = defTable.GetStringDef(BeamEntityHaloKey(key, halo, "texture"), nullptr);
    if (!StrIsEmpty(texture)) record->SetTexture(texture);
    const char* colour = defTable.GetStringDef(BeamEntityHaloKey(key, halo, "base_color"), nullptr);
    // White is set first, so a definition without a base colour gives a white halo.
    record->m_color = 0xFFFFFFFFu;
    if (colour != nullptr) record->ReadParam(colour, "base_color");
}

void BeamEntity::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    if (defTable.IsValid()) {
        defTable.GetFloat("size", m_size);
        defTable.GetFloat("width", m_width);
        const char* text = nullptr;
        // A missing key is silent; the error is for a colour that is present but cannot be parsed,
        // null text being parsed as an empty string.
        if (defTable.GetString("color", text) && !ParseColor(text != nullptr ? text : "", m_beamColor)) {
            const char* defName = GetDefName();
            KYV_LOG_ERROR("'%s': Can't read color", defName != nullptr ? defName : "");
        }
    }
    RefreshBeam();
    if (defTable.IsValid())
        for (int32_t halo = 0; halo < kHalos; ++halo) ReadHaloFromDef(defTable, halo);
    ApplyHaloFlags();
    // The bounds are a cube around the origin sized by the larger occlusion size, whether or not
    // that halo is shown: sizes 2 and 3 give a half extent of 3 times kBoundsScale. The beam's
    // length plays no part.
    float occlusion = 0.0f;
    for (const FlareInstance* halo : m_halos)
        if (halo != nullptr && halo->m_occlusionSize > occlusion) occlusion = halo->m_occlusionSize;
    const float half = kBoundsScale * occlusion;
    SetLocalBounds(Vec3{-half, -half, -half}, Vec3{half, half, half});
}

bool BeamEntity::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    char key[32];
    for (int32_t halo = 0; halo < kHalos; ++halo) {
        if (m_halos[halo] == nullptr) continue;
        for (const char* name : kBeamEntityHaloKeys) {
            // The attribute carries the prefix, but ReadParam takes the bare name. Halos that are
            // off are read too, so one switched on later already has its values.
            const char* text = GetXmlAttribute(node, BeamEntityHaloKey(key, halo, name));
            if (text != nullptr) m_halos[halo]->ReadParam(text, name);
        }
    }
    return true;
}

bool BeamEntity::PostLoad() {
    // The map's properties are in by now. The constructor's beam is already right for an entity
    // that is not soft, so only a soft one is exchanged.
    if (m_soft) RecreateBeam();
    RefreshBeam();
    ApplyHaloFlags();
    return BaseEntity::PostLoad();
}

// --- Frames and drawing -------------------------------------------------------------------

void BeamEntity::Update() {
    for (int32_t halo = 0; halo < kHalos; ++halo)
        if (IsHaloShown(halo) && m_halos[halo] != nullptr) m_halos[halo]->UpdateFade();
}

void BeamEntity::UpdateModelIfVisible() {
    if ((m_flags & kEntityHidden) != 0) return;
    BeamManager* beams = BeamManager::Get();
    // Stamped before the visibility test below, since the scene item's bounds are sized for the
    // halos and say nothing about the beam. A hidden entity has already returned, so its stamp
    // goes stale.
    if (beams != nullptr)
        if (BeamSlot* slot = beams->GetBeam(m_beam)) slot->frameStamp = beams->GetFrameCounter();
    if (IsRemoved() || m_sceneItem == ITEM_NONE ||
        !GetScene().IsItemVisible(m_sceneItem, kBeamEntityViewMask))
        return;
    const Matrix4 world = GetWorldTransform();
    for (int32_t halo = 0; halo < kHalos; ++halo)
        if (IsHaloShown(halo) && m_halos[halo] != nullptr) m_halos[halo]->Draw(world, m_sceneItem);
}

void BeamEntity::DrawDebug() {
    const Matrix4& world = GetWorldTransform();
    const Vec3 start = world.GetTranslation();
    // The same segment that RefreshBeam hands to the manager.
    rend::DebugDrawLine(start, start + world.GetRow(1) * m_size, kBeamEntityDebugColour);
    // A halo's occluder as a sphere in its colour.
    for (int32_t halo = 0; halo < kHalos; ++halo)
        if (IsHaloShown(halo) && m_halos[halo] != nullptr)
            rend::DebugDrawSphere(start, m_halos[halo]->m_occlusionSize * 0.5f, m_halos[halo]->m_color);
}

// --- Properties ---------------------------------------------------------------------------

bool BeamEntity::SetProperty(const char* key, const char* text) {
    if (key == nullptr) return false;
    const int32_t halo = BeamEntityHaloOfKey(key);
    // Halo parameters go straight to the flare and change neither the beam nor the flags, so the
    // refresh below is skipped.
    if (halo >= 0)
        return m_halos[halo] != nullptr && m_halos[halo]->ReadParam(text, key + kBeamEntityPrefixLength);
    // The base call may write m_soft through the data description; comparing afterwards exchanges
    // the slot only on a real change.
    const bool wasSoft = m_soft;
    const bool set = BaseEntity::SetProperty(key, text);
    if (m_soft != wasSoft) RecreateBeam();
    RefreshBeam();
    ApplyHaloFlags();
    return set;
}

bool BeamEntity::GetProperty(const char* key, Variant& out) {
    if (key == nullptr) return false;
    const int32_t halo = BeamEntityHaloOfKey(key);
    if (halo >= 0)
        return m_halos[halo] != nullptr && m_halos[halo]->GetParam(key + kBeamEntityPrefixLength, out);
    return BaseEntity::GetProperty(key, out);
}

// --- Save image ---------------------------------------------------------------------------

bool BeamEntity::SaveState(BinaryBuffer& image) {
    bool written = BaseEntity::SaveState(image);
    const FlareInstance unavailable;
    for (int32_t halo = 0; halo < kHalos; ++halo) {
        // Records carry no halo number, so the reader depends on the flags: with only the second
        // halo shown, a single record is written and it belongs to that halo.
        if (!IsHaloShown(halo)) continue;
        // A halo the pool could not give keeps the record's place.
        const FlareInstance& record = m_halos[halo] != nullptr ? *m_halos[halo] : unavailable;
        // Save stands before the && so that a record is still written after an earlier failure.
        written = record.Save(image) && written;
    }
    return written;
}

bool BeamEntity::RestoreState(BinaryBuffer& image) {
    // The base part must come first: it brings back the flags that tell which halo records follow.
    bool whole = BaseEntity::RestoreState(image);
    for (int32_t halo = 0; whole && halo < kHalos; ++halo) {
        if (!IsHaloShown(halo)) continue;
        // Only a whole record of finite values is taken; a halo made of
        // anything else could not be drawn nor its box be sized.
        if (!FlareInstance::IsRecordSound(image)) {
            whole = false;
            break;
        }
        // Without a flare the record is read into a temporary one, so the image still moves on to
        // the next record.
        FlareInstance unavailable;
        FlareInstance& record = m_halos[halo] != nullptr ? *m_halos[halo] : unavailable;
        whole = record.Restore(image);
    }
    // Done even after a failed restore, because m_soft and the other fields may already have
    // changed and the beam has to match them.
    RecreateBeam();
    RefreshBeam();
    ApplyHaloFlags();
    return whole;
}

bool InstallBeamEntityClass() {
    // The name must be the one ClassRecord looks up.
    return InstallGameClass("BeamEntity", sizeof(BeamEntity), &CreateBeamEntity, nullptr, nullptr);
}

} // namespace kyv::game
