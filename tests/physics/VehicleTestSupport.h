#pragma once
// Vehicle test helpers, shared by the physics tests and the vehicle
// benchmark: height-field terrain sectors generated from a height function
// (the heights kept alive here for as long as the bodies), a four-wheeled
// box car as a collision model written from an mdpgen text, handling
// settings with sane values, and a game world whose vehicles are driven by
// the step hooks the way the vehicle code drives them (the control callback
// sets m_hold and m_handbrake and calls UpdateDrivetrain with the current
// inputs every sub-step; the wheel-contact update copies the wheel torques).
//
// Needs a physics world (kyv::PhysicsWorld::CreateWorld) before any body is
// made; no test framework is included, so benchmarks can use it too.
// Main thread only, except the game world's callbacks, which run on the
// stepping thread inside kyv::PhysicsWorld::Step.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Math.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "tools/mdpgen/MdpGen.h"

namespace kyv::test {

// ---- terrain ----

// Terrain sectors laid side by side, centred on the origin: each is one
// CreateTerrain body over 33 x 33 heights sampled from a height function of
// the world x and z, so neighbouring sectors share their edge heights.
class TerrainSectors {
public:
    static constexpr int kCells = 32; // cells per sector side (33 heights)
    using HeightFn = std::function<float(float x, float z)>;

    TerrainSectors() = default;
    ~TerrainSectors() { Delete(); }
    TerrainSectors(const TerrainSectors&) = delete;
    TerrainSectors& operator=(const TerrainSectors&) = delete;

    // sectorsPerSide x sectorsPerSide sectors of kCells cells of cellSize;
    // heights must stay within +-heightLimit. False when a body cannot be
    // made (the sectors made so far stay).
    bool Build(int sectorsPerSide, float cellSize, float heightLimit, const HeightFn& height) {
        const float sectorSize = float(kCells) * cellSize;
        const float first = -0.5f * sectorSize * float(sectorsPerSide - 1);
        for (int sz = 0; sz < sectorsPerSide; ++sz)
            for (int sx = 0; sx < sectorsPerSide; ++sx) {
                const float cx = first + float(sx) * sectorSize;
                const float cz = first + float(sz) * sectorSize;
                auto heights = std::make_unique<std::vector<float>>(size_t(kCells + 1) * size_t(kCells + 1));
                // Sample (i, j) lies at x = cx + (i - 16) cellSize, z = cz + (j - 16) cellSize.
                for (int j = 0; j <= kCells; ++j)
                    for (int i = 0; i <= kCells; ++i)
                        (*heights)[size_t(j) * (kCells + 1) + size_t(i)] = height(
                            cx + float(i - kCells / 2) * cellSize, cz + float(j - kCells / 2) * cellSize);
                PhysicsObject* body =
                    PhysicsWorld::CreateTerrain(kCells, kCells, cellSize, cellSize, heights->data(),
                                                heightLimit, Matrix4::FromTranslation(Vec3{cx, 0.0f, cz}));
                if (!body) return false;
                m_heights.push_back(std::move(heights));
                m_bodies.push_back(body);
                m_centres.push_back(Vec3{cx, 0.0f, cz});
            }
        return true;
    }

    // Deletes the bodies. Their heights are kept (the deleted bodies may
    // read them until the next FreeDeletedObjects): Release drops them once
    // that has run.
    void Delete() {
        if (PhysicsWorld::m_world)
            for (PhysicsObject* body : m_bodies) PhysicsWorld::DeleteObject(body);
        m_bodies.clear();
    }
    // Deletes the bodies and drops every height grid and centre; call it
    // after the world's FreeDeletedObjects or Reset.
    void Release() {
        Delete();
        m_heights.clear();
        m_centres.clear();
    }

    const std::vector<PhysicsObject*>& Bodies() const { return m_bodies; }
    // Sector i's 33 x 33 heights (row j holds z index j) and its centre, for
    // building the same ground elsewhere.
    size_t Count() const { return m_heights.size(); }
    const float* Heights(size_t i) const { return m_heights[i]->data(); }
    const Vec3& Centre(size_t i) const { return m_centres[i]; }

private:
    std::vector<std::unique_ptr<std::vector<float>>> m_heights;
    std::vector<PhysicsObject*> m_bodies;
    std::vector<Vec3> m_centres;
};

inline float FlatHeight(float, float) {
    return 0.0f;
}

// ---- the car ----

// A box chassis (1.8 x 0.8 x 4.0 m, its centre 0.2 m above the body origin)
// with four wheels of radius 0.35 at x = +-0.8, y = -0.1, z = -+1.3 (the
// front axle at negative z). Suspension tops are where the wheel shapes are.
inline constexpr float kCarHalfTrack = 0.8f;
inline constexpr float kCarWheelY = -0.1f;
inline constexpr float kCarAxleZ = 1.3f;
inline constexpr float kCarWheelRadius = 0.35f;
inline const char* const kCarModelText = "body chassis\n"
                                         "box 0.9 0.4 2.0 pos 0 0.2 0\n"
                                         "wheel 0.35 pos 0.8 -0.1 -1.3\n"  // front right
                                         "wheel 0.35 pos -0.8 -0.1 -1.3\n" // front left
                                         "wheel 0.35 pos 0.8 -0.1 1.3\n"   // rear right
                                         "wheel 0.35 pos -0.8 -0.1 1.3\n"; // rear left

// Loads a collision model from an mdpgen text. False with the reason in
// `error` when the text or the image is refused.
inline bool LoadModelFromText(CollisionModel& model, const char* text, std::string* error = nullptr) {
    mdpgen::ModelDesc desc;
    std::string why;
    if (!mdpgen::ParseDescription(text, &desc, &why)) {
        if (error) *error = why;
        return false;
    }
    const std::vector<uint8_t> image = mdpgen::EncodeCollisionImage(desc);
    if (!CollisionModel::Load(&model, image.data(), uint32_t(image.size()))) {
        if (error) *error = "image refused";
        return false;
    }
    return true;
}

// Handling settings of a 1500 kg car, in the script's units (degrees,
// degrees per second, km/h, rpm). At rest each wheel carries 14.7 x 1500 / 4
// = 5512.5 N and compresses its spring by 5512.5 / 40000 = 0.1378 m of its
// 0.3 m travel.
inline VehiclePhysicsSettings CarSettings() {
    VehiclePhysicsSettings s;
    s.m_mass = 1500.0f;
    s.m_cmassYOffset = 0.0f;
    s.m_damping = 0.05f;
    s.m_rotDampingX = 3000.0f;
    s.m_rotDampingY = 1000.0f;
    s.m_rotDampingZ = 3000.0f;
    s.m_antiRoll = 20000.0f;
    s.m_lngX = 1.0f;
    s.m_lngY = 1.0f;
    s.m_latX = 0.5f;
    s.m_latY = 1.2f;
    s.m_wheelFriction = 0.8f;
    s.m_handbrakeFriction = 0.5f;
    s.m_fwheelMass = 20.0f;
    s.m_fwheelDrag = 0.01f;
    s.m_fwheelResistance = 1.0f;
    s.m_fsuspTravel = 0.3f;
    s.m_fsuspStiffness = 40000.0f;
    s.m_fsuspDamping = 4000.0f;
    s.m_rwheelMass = 20.0f;
    s.m_rwheelDrag = 0.01f;
    s.m_rwheelResistance = 1.0f;
    s.m_rsuspTravel = 0.3f;
    s.m_rsuspStiffness = 40000.0f;
    s.m_rsuspDamping = 4000.0f;
    s.m_steerLockLow = 35.0f;        // degrees
    s.m_steerLockHigh = 10.0f;       // degrees
    s.m_steerLockLowSpeed = 10.0f;   // km/h
    s.m_steerLockHighSpeed = 100.0f; // km/h
    s.m_steerRotvelLow = 90.0f;      // degrees per second
    s.m_steerRotvelHigh = 45.0f;
    s.m_steerRotvelBoost = 120.0f;
    s.m_engineDrag = 0.1f;
    s.m_engineInvI = 1.0f;
    s.m_engineMaxRpm = 6000.0f;
    static constexpr float kTorque[20] = {250, 290, 330, 360, 385, 400, 410, 415, 415, 410,
                                          405, 400, 390, 380, 365, 350, 335, 320, 300, 280};
    for (int i = 0; i < 20; ++i) s.m_engineTable[i] = kTorque[i];
    s.m_numGears = 5;
    static constexpr float kRatios[5] = {14.0f, 9.5f, 7.0f, 5.5f, 4.5f};
    for (int i = 0; i < 5; ++i) s.m_gearRatio[i] = kRatios[i];
    s.m_reverseRatio = -14.0f; // negative: the clutch turns the wheels backward
    s.m_gearUp = 5000.0f;      // rpm
    s.m_gearDown = 2000.0f;    // rpm
    s.m_clutchFriction = 1.0f;
    s.m_maxBrake = 2000.0f;
    s.m_twSteerTorque = 1500.0f;
    s.m_twCmassOffset = 0.5f;
    return s;
}

// A car standing at (x, y, z) facing -z: y is the body origin's height,
// 0.7 above flat ground at 0 puts the wheels just onto it.
inline Matrix4 CarStart(float x, float y, float z) {
    return Matrix4::FromTranslation(Vec3{x, y, z});
}

// ---- the game world that drives the vehicles ----

// What the vehicle code would hand a vehicle every sub-step.
struct DriveInputs {
    float drive = 0.0f; // forward positive
    float steer = 0.0f;
    uint8_t boost = 0;
    uint8_t hold = 0;
    uint8_t handbrake = 0;
};

// A game world with up to 32 vehicle entities (the AI vehicle list). Each
// entity is its slot; its physics object is its vehicle's chassis. The
// observers, when set, run on the stepping thread around the two calls.
class VehicleGameWorld : public PhysicsGameWorld {
public:
    static constexpr uint32_t kMaxVehicles = 32;
    using Observer = std::function<void(uint32_t index, PhysicsVehicle& vehicle)>;

    struct Slot {
        PhysicsVehicle* vehicle = nullptr;
        DriveInputs inputs;
    };

    // The vehicle's slot index, or -1 when the list is full or vehicle null.
    int32_t Add(PhysicsVehicle* vehicle) {
        if (!vehicle || m_count >= kMaxVehicles) return -1;
        m_slots[m_count].vehicle = vehicle;
        m_slots[m_count].inputs = {};
        return int32_t(m_count++);
    }
    void Clear() { m_count = 0; }
    DriveInputs& Inputs(uint32_t index) { return m_slots[index].inputs; }
    PhysicsVehicle* Vehicle(uint32_t index) const { return m_slots[index].vehicle; }
    uint32_t Count() const { return m_count; }

    Observer m_beforeControl; // before UpdateDrivetrain
    Observer m_afterControl;  // after UpdateDrivetrain, before the library step
    Observer m_afterContacts; // after the sub-step and CopyWheelTorques

    uint32_t GetVehicleCount() override { return m_count; }
    BaseEntity* GetVehicle(uint32_t index) override {
        return index < m_count ? reinterpret_cast<BaseEntity*>(&m_slots[index]) : nullptr;
    }
    PhysicsObject* GetPhysicsObject(BaseEntity* entity) override {
        const Slot* slot = SlotOf(entity);
        return slot && slot->vehicle ? slot->vehicle->m_chassis : nullptr;
    }
    void VehicleControlCallback(BaseEntity* entity) override {
        Slot* slot = SlotOf(entity);
        if (!slot || !slot->vehicle) return;
        const uint32_t index = uint32_t(slot - m_slots.data());
        PhysicsVehicle& v = *slot->vehicle;
        if (m_beforeControl) m_beforeControl(index, v);
        v.m_hold = slot->inputs.hold;
        v.m_handbrake = slot->inputs.handbrake;
        v.UpdateDrivetrain(slot->inputs.drive, slot->inputs.steer, slot->inputs.boost);
        if (m_afterControl) m_afterControl(index, v);
    }
    void VehicleUpdateWheelContacts(BaseEntity* entity) override {
        Slot* slot = SlotOf(entity);
        if (!slot || !slot->vehicle) return;
        slot->vehicle->CopyWheelTorques();
        if (m_afterContacts) m_afterContacts(uint32_t(slot - m_slots.data()), *slot->vehicle);
    }

private:
    Slot* SlotOf(BaseEntity* entity) {
        auto* slot = reinterpret_cast<Slot*>(entity);
        if (slot < m_slots.data() || slot >= m_slots.data() + m_count) return nullptr;
        return slot;
    }

    std::array<Slot, kMaxVehicles> m_slots{};
    uint32_t m_count = 0;
};

// ---- reading a vehicle ----

// Forward speed in m/s (positive toward the nose, -z of the chassis).
inline float ForwardSpeed(const PhysicsVehicle& vehicle) {
    Matrix4 m;
    vehicle.m_chassis->GetRealTransform(m);
    return -Dot(vehicle.m_chassis->GetLinearVelocity(), m.GetRow(2));
}

inline Vec3 ChassisPosition(const PhysicsVehicle& vehicle) {
    Matrix4 m;
    return vehicle.m_chassis->GetRealTransform(m).GetTranslation();
}

// Wheels whose record shows ground under them (as of the last drivetrain
// update).
inline int WheelsOnGround(const PhysicsVehicle& vehicle) {
    int n = 0;
    for (const PhysicsVehicleWheel& w : vehicle.m_wheels) n += w.m_groundObject ? 1 : 0;
    return n;
}

} // namespace kyv::test
