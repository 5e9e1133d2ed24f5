// Vehicle: its own record in the save image. A vehicle made by a save load is
// not spawned from its definition, so the entities it made for itself come
// back as separate entities; the record carries the links to them, and the
// settings that come from the definition alone are taken again.
#include "world/vehicles/Vehicle.h"

#include <algorithm>
#include <cmath>

#include "core/BinaryBuffer.h"
#include "world/entity/EntityDefs.h"

namespace kyv::ai {

namespace {

// The linked entities, in record order.
constexpr int32_t kLinkedEffects = 2 + 2 + 4;

struct VehicleSaveRecord {
    int32_t crushEffect, scratchEffect, engineSmokeEffect, followEffect;
    int32_t effects[kLinkedEffects]; // exhaust 2, boost 2, light effects 4
    int32_t alarmEffect, driver, cabin, paralyzeEffect;
    int32_t parts[Vehicle::kPartSlots];
    int32_t partDefs[Vehicle::kPartSlots];
    int32_t wheelEffects[4];
    uint8_t wheelBrokenOff[4];
    float dustFactor, mudFactor, wetFactor;
    float dustColor[3], mudColor[3];
    float boostFuel;
    uint8_t wrecked;
    float glassBreakSpeed; // FLT_MAX: no glass left to break
};

template <class Visit> void VisitRecord(VehicleSaveRecord& r, Visit&& visit) {
    visit.Int(r.crushEffect);
    visit.Int(r.scratchEffect);
    visit.Int(r.engineSmokeEffect);
    visit.Int(r.followEffect);
    for (int32_t& id : r.effects) visit.Int(id);
    visit.Int(r.alarmEffect);
    visit.Int(r.driver);
    visit.Int(r.cabin);
    visit.Int(r.paralyzeEffect);
    for (int32_t& id : r.parts) visit.Int(id);
    for (int32_t& index : r.partDefs) visit.Int(index);
    for (int32_t& id : r.wheelEffects) visit.Int(id);
    for (uint8_t& off : r.wheelBrokenOff) visit.Byte(off);
    visit.Float(r.dustFactor);
    visit.Float(r.mudFactor);
    visit.Float(r.wetFactor);
    for (float& c : r.dustColor) visit.Float(c);
    for (float& c : r.mudColor) visit.Float(c);
    visit.Float(r.boostFuel);
    visit.Byte(r.wrecked);
    visit.Float(r.glassBreakSpeed);
}

// Field by field, little-endian, through the buffer's plain reads and writes
// (a read past the end keeps the field's zero).
struct WriteVisit {
    BinaryBuffer& out;
    bool ok = true;
    template <class T> void Put(T& v) { ok = out.WriteValue(v) && ok; }
    void Int(int32_t& v) { Put(v); }
    void Float(float& v) { Put(v); }
    void Byte(uint8_t& v) { Put(v); }
};

struct ReadVisit {
    BinaryBuffer& in;
    void Int(int32_t& v) { in.ReadValue(v); }
    void Float(float& v) { in.ReadValue(v); }
    void Byte(uint8_t& v) { in.ReadValue(v); }
};

uint32_t RecordSize() {
    BinaryBuffer bytes;
    VehicleSaveRecord record{};
    VisitRecord(record, WriteVisit{bytes});
    return bytes.GetSize();
}

// A link read back: the entity of that id when it is live, else none.
EntityId Resolve(int32_t id) {
    const EntityId entity(id);
    return EntityId::IsValid(entity) ? entity : kNoEntity;
}

float FactorOr(float value, float fallback) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
}

void StoreColour(const Vec3& colour, float (&out)[3]) {
    out[0] = colour.x;
    out[1] = colour.y;
    out[2] = colour.z;
}

// Colour channels are 0..1; one that is not a number keeps the current one.
void TakeColour(const float (&in)[3], Vec3& colour) {
    colour.x = FactorOr(in[0], colour.x);
    colour.y = FactorOr(in[1], colour.y);
    colour.z = FactorOr(in[2], colour.z);
}

} // namespace

bool Vehicle::SaveState(BinaryBuffer& image) {
    bool written = Wheeled::SaveState(image);
    VehicleSaveRecord record{};
    record.crushEffect = m_crushEffect.value;
    record.scratchEffect = m_scratchEffect.value;
    record.engineSmokeEffect = m_engineSmokeEffect.value;
    record.followEffect = m_followEffect.value;
    for (int32_t i = 0; i < 2; ++i) record.effects[i] = m_exhaustEffects[i].value;
    for (int32_t i = 0; i < 2; ++i) record.effects[2 + i] = m_boostEffects[i].value;
    for (int32_t i = 0; i < 4; ++i) record.effects[4 + i] = m_ravockLightEffects[i].value;
    record.alarmEffect = m_alarmEffect.value;
    record.driver = m_driver.value;
    record.cabin = m_cabin.value;
    record.paralyzeEffect = m_paralyzeEffect.value;
    for (int32_t i = 0; i < kPartSlots; ++i) {
        record.parts[i] = m_parts[i].value;
        record.partDefs[i] = m_partDefs[i];
    }
    for (int32_t i = 0; i < 4; ++i) {
        record.wheelEffects[i] = m_wheels[i].effectEntity.value;
        record.wheelBrokenOff[i] = m_wheelBrokenOff[i] ? 1 : 0;
    }
    record.dustFactor = m_dustFactor;
    record.mudFactor = m_mudFactor;
    record.wetFactor = m_wetFactor;
    StoreColour(m_dustColor, record.dustColor);
    StoreColour(m_mudColor, record.mudColor);
    record.boostFuel = m_boostFuel;
    record.wrecked = m_wrecked ? 1 : 0;
    record.glassBreakSpeed = m_glassBreakSpeed;

    BinaryBuffer bytes;
    WriteVisit visit{bytes};
    VisitRecord(record, visit);
    written = visit.ok && image.WriteValue(bytes.GetSize()) && written;
    return image.Write(bytes.GetData(), bytes.GetSize()) && written;
}

bool Vehicle::RestoreState(BinaryBuffer& image) {
    bool restored = Wheeled::RestoreState(image);
    if (m_def != nullptr) TakeVehicleDefinitionSettings(m_def->m_table);

    uint32_t size = 0;
    if (!image.ReadValue(size)) return false;
    // A record of another size is skipped whole when it is there; one that
    // runs past the image fails the state.
    if (size > image.GetRemaining()) return false;
    const uint32_t expected = RecordSize();
    if (size != expected) {
        image.SetReadPos(image.GetReadPos() + size);
        return restored;
    }
    VehicleSaveRecord record{};
    VisitRecord(record, ReadVisit{image});

    m_crushEffect = Resolve(record.crushEffect);
    m_scratchEffect = Resolve(record.scratchEffect);
    m_engineSmokeEffect = Resolve(record.engineSmokeEffect);
    m_followEffect = Resolve(record.followEffect);
    for (int32_t i = 0; i < 2; ++i) m_exhaustEffects[i] = Resolve(record.effects[i]);
    for (int32_t i = 0; i < 2; ++i) m_boostEffects[i] = Resolve(record.effects[2 + i]);
    for (int32_t i = 0; i < 4; ++i) m_ravockLightEffects[i] = Resolve(record.effects[4 + i]);
    m_alarmEffect = Resolve(record.alarmEffect);
    m_driver = Resolve(record.driver);
    m_cabin = Resolve(record.cabin);
    m_paralyzeEffect = Resolve(record.paralyzeEffect);
    const EntityDefs* defs = GetEntityDefs();
    for (int32_t i = 0; i < kPartSlots; ++i) {
        m_parts[i] = Resolve(record.parts[i]);
        const int32_t def = record.partDefs[i];
        const bool known = def >= 0 && defs != nullptr && defs->GetAt(uint32_t(def)) != nullptr;
        m_partDefs[i] = known ? def : -1;
    }
    for (int32_t i = 0; i < 4; ++i) {
        m_wheels[i].effectEntity = Resolve(record.wheelEffects[i]);
        m_wheelBrokenOff[i] = record.wheelBrokenOff[i] != 0;
    }
    m_dustFactor = FactorOr(record.dustFactor, 1.0f);
    m_mudFactor = FactorOr(record.mudFactor, 1.0f);
    m_wetFactor = FactorOr(record.wetFactor, 1.0f);
    TakeColour(record.dustColor, m_dustColor);
    TakeColour(record.mudColor, m_mudColor);
    if (std::isfinite(record.boostFuel)) m_boostFuel = std::clamp(record.boostFuel, 0.0f, 100.0f);
    m_wrecked = record.wrecked != 0;
    // Glass broken before the save stays broken (the definition's impulse
    // was taken again above).
    if (record.glassBreakSpeed >= 0.0f) m_glassBreakSpeed = record.glassBreakSpeed;
    return restored;
}

} // namespace kyv::ai
