// Link placeholders of the player's class file; replaced by PlayerCharacter.cpp.
#include "creatures/player/PlayerCharacter.h"

#include "creatures/weapons/SlashTail.h"
#include "world/GameClasses.h"

namespace kyv::game {

namespace {
// Tracks one current player in a file-level pointer, which the constructor sets, the destructor
// clears, and GetCurrent and IsPlayerCharacter read. InstallPlayerCharacterClass hands the factory
// to the game's class table under the same name that ClassRecord looks up. Construction also makes
// the object the on-foot player and the local character, and destruction undoes both. Many other
// methods forward to the base class or give a fixed answer.
PlayerCharacter* g_stubCurrentPlayer = nullptr;
kyvUnk* StubCreatePlayer() {
    return new PlayerCharacter();
}
} // namespace

ClassInfo& PlayerCharacter::ClassRecord() {
    // Looked up once, on the first call, and kept; the class must be findable by then, as the
    // result is dereferenced at once.
    static ClassInfo& record = *ai::FindGameClass("PlayerCharacter");
    return record;
}
PlayerCharacter* PlayerCharacter::Cast(kyvUnk* object) {
    // static_cast checks nothing itself, so the class test has to come first.
    return IsKindOf(object, ClassRecord()) ? static_cast<PlayerCharacter*>(object) : nullptr;
}
PlayerCharacter* PlayerCharacter::GetCurrent() {
    return g_stubCurrentPlayer;
}
PlayerCharacter* PlayerCharacter::GetReplaced() {
    return nullptr;
}
PlayerCharacter::PlayerCharacter() {
    SetClass(&ClassRecord());
    m_hullType = 0;
    for (PlayerMeleeSlot& slot : m_meleeSlots) {
        slot.tail = new SlashTail();
        slot.query.SetOwner(m_id);
    }
    m_stateThread.SetOwner(this);
    // The newest player takes over, even while an older one still exists.
    g_stubCurrentPlayer = this;
    ai::SetOnFootPlayer(this);
    SetLocalCharacter(this);
}
PlayerCharacter::~PlayerCharacter() {
    // If B was constructed after A, destroying A leaves B current.
    if (g_stubCurrentPlayer == this) g_stubCurrentPlayer = nullptr;
    ai::ClearOnFootPlayer(this);
    if (GetLocalCharacter() == this) SetLocalCharacter(nullptr);
    m_stateThread.Destroy();
    // The slots own their tails; they go in reverse order of creation.
    for (int32_t i = kMeleeSlots - 1; i >= 0; --i) delete m_meleeSlots[i].tail;
}
const ai::DataDescHeader* PlayerCharacter::GetDataDesc() const {
    return BaseCharacter::GetDataDesc();
}
void PlayerCharacter::Spawn(const ScriptDict& def) {
    BaseCharacter::Spawn(def);
    m_stateThread.SetOwner(this);
}
void PlayerCharacter::Precache() {}
bool PlayerCharacter::PostLoad() {
    return BaseCharacter::PostLoad();
}
bool PlayerCharacter::SaveState(BinaryBuffer& image) {
    return BaseCharacter::SaveState(image);
}
bool PlayerCharacter::RestoreState(BinaryBuffer& image) {
    return BaseCharacter::RestoreState(image);
}
int32_t PlayerCharacter::GetCharacterKind() const {
    return 2;
}
Vec3 PlayerCharacter::GetPosition() const {
    return const_cast<PlayerCharacter*>(this)->GetWorldPosition();
}
Vec3 PlayerCharacter::GetCentre() const {
    return GetCenter();
}
Vec3 PlayerCharacter::GetForward() const {
    return Vec3{0.0f, 0.0f, -1.0f};
}
Vec3 PlayerCharacter::GetBoxCentre() const {
    return GetCenter();
}
Vec3 PlayerCharacter::GetVelocity() const {
    return Vec3{};
}
bool PlayerCharacter::GetCameraBone(Vec3&) const {
    return false;
}
bool PlayerCharacter::IsDead() const {
    // The qualifier selects BaseEntity's flags even if a class in between declares the same name.
    return (BaseEntity::m_flags & ai::kEntityDead) != 0;
}
bool PlayerCharacter::IsMoving() const {
    return false;
}
float PlayerCharacter::GetAccuracy() const {
    return 1.0f;
}
bool PlayerCharacter::ReplacePlayer(const char*) {
    return false;
}
bool PlayerCharacter::PrecachePlayerDef(const char*) {
    return false;
}
void PlayerCharacter::ActionEnableDrawing(ai::InputData&) {}
bool IsPlayerCharacter(const ai::BaseEntity* e) {
    // Without the null test, a null entity would match the empty pointer when no player exists.
    return e != nullptr && e == g_stubCurrentPlayer;
}
bool InstallPlayerCharacterClass() {
    return ai::InstallGameClass("PlayerCharacter", sizeof(PlayerCharacter), &StubCreatePlayer, nullptr,
                                nullptr);
}

} // namespace kyv::game
