// Damage: the record's set-up, save image and log line, the type flags'
// text, and TakeDamage / Killed with the attacker's part in them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "world/entity/DamageInfo.h"

namespace kyv::ai::entitytest {
namespace {

// Writes its damage, deaths and kills to the journal; scales the damage it
// deals by m_dealtScale.
class DamageJournalEntity : public BaseEntity {
    KYV_DECLARE_CLASS(DamageJournalEntity)
public:
    // The base constructor has already run here, so the derived class info is the one set last.
    DamageJournalEntity() { SetClass(&s_classInfo); }
    // The amount is cut to a whole number for the journal. It is the record's own amount, before
    // the attacker's scale: a hit of 20 from an attacker scaling by 2 is written as "damaged
    // victim 20" though it takes 40 of health.
    void OnDamaged(const DamageInfo& damage) override {
        Journal().push_back("damaged " + std::string(GetName()) + " " + std::to_string(int(damage.m_amount)));
    }
    // Written before the base call, so the "killed" line stands ahead of the credit lines that
    // follow from the kill.
    void Killed(const DamageInfo& damage) override {
        Journal().push_back("killed " + std::string(GetName()));
        BaseEntity::Killed(damage);
    }
    // Changes the amount through the reference and leaves the record alone. A scale of 0 brings
    // the hit down to nothing, which TakeDamage then ignores.
    void ModifyDealtDamage(BaseEntity* victim, const DamageInfo& damage, float& amount) override {
        (void)victim, (void)damage;
        amount *= m_dealtScale;
    }
    // The base call passes the credit on to the entity this one is attached to. Journalling first
    // keeps the lines in order from the weapon up to its owner.
    void OnKilledEntity(BaseEntity* victim, const DamageInfo& damage) override {
        Journal().push_back("credit " + std::string(GetName()) + " for " + victim->GetName());
        BaseEntity::OnKilledEntity(victim, damage);
    }

    float m_dealtScale = 1.0f;
};

KYV_IMPLEMENT_CLASS(DamageJournalEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

class DamageTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(DamageJournalEntity::s_classInfo));
        m_def->m_damageable = true;
        m_def->m_health = 100.0f;
    }
    void TearDown() override {
        // Put back before the base teardown, so that a test which turned the logging on does not
        // leave it on for the next one.
        SetDebugDamage(0);
        ContainerFixture::TearDown();
    }
    static void SetDebugDamage(int32_t value) {
        Cvar* cvar = FindCvar("cl_debugDamage");
        ASSERT_NE(cvar, nullptr);
        cvar->SetInt(value);
    }
    // The cast is unchecked. It holds because m_def is made with DamageJournalEntity's class info.
    DamageJournalEntity* SpawnDamageable(const char* name) {
        return static_cast<DamageJournalEntity*>(Spawn(*m_def, name));
    }
    static DamageInfo Hit(BaseEntity* inflictor, BaseEntity* attacker, float amount) {
        DamageInfo info;
        info.Init(inflictor, attacker, amount, kDmgBullet);
        return info;
    }

    std::unique_ptr<EntityDef> m_def = MakeDef("target", DamageJournalEntity::s_classInfo);
};

TEST_F(DamageTest, TypeTextNamesTheLowestKindAndEveryModifier) {
    struct Case {
        uint32_t type;
        const char* text;
    };
    // In 0x3 both 0x1 and 0x2 are set and the lower one gives the name; in 0x400 | 0x200 it is
    // 0x200 that does. A modifier with no kind beside it still gets its text, after the bad type
    // mark.
    const Case cases[] = {
        {0x3, "DMG_GENERIC"},
        {0, "<BAD TYPE>"},
        {0x100004, "DMG_BULLET|DMG_NEVERGIB"},
        {0x800, "DMG_POISON"},
        {0x400 | 0x200, "DMG_FALL"},
        {0x6000040, "DMG_HEAT|DMG_QUICK_ATTACK|DMG_STRONG_ATTACK"},
        // Bits between the kinds and the modifiers, and above them, name nothing.
        {0x8081000, "<BAD TYPE>"},
        {0x200000, "<BAD TYPE>|DMG_ALWAYSGIB"},
    };
    for (const Case& c : cases) EXPECT_STREQ(DamageTypeText(c.type), c.text) << std::hex << c.type;
    // Both calls are made before either text is compared: with one shared buffer, first would read
    // "DMG_SWORD" by then.
    const char* first = DamageTypeText(0x1);
    const char* second = DamageTypeText(0x2);
    // Each call has a text of its own: the first stays readable.
    EXPECT_STREQ(first, "DMG_GENERIC");
    EXPECT_STREQ(second, "DMG_SWORD");
}

TEST_F(DamageTest, TheRecordsSetUpsZeroWhatTheyDoNotTake) {
    BaseEntity* gun = SpawnDamageable("gun");
    BaseEntity* owner = SpawnDamageable("owner");
    DamageInfo info;
    // One record goes through the set-ups with no Clear between them, so a zero found later was
    // written over an older value: the direction's z goes from 1 to 0 at InitAtPos, the position's
    // x from 4 to 0 at Init.
    info.InitWithDir(Vec3{0, 0, 1}, Vec3{1, 2, 3}, 5.0f, gun, owner, kDmgClub);
    EXPECT_EQ(info.m_direction.z, 1.0f);
    EXPECT_EQ(info.m_position.y, 2.0f);
    info.InitAtPos(Vec3{4, 5, 6}, 7.0f, gun, nullptr, kDmgFall);
    EXPECT_EQ(info.m_direction.z, 0.0f);
    EXPECT_EQ(info.m_position.x, 4.0f);
    EXPECT_EQ(info.m_attacker, nullptr);
    EXPECT_EQ(info.m_type, kDmgFall);
    info.Init(owner, gun, 9.0f, kDmgHeat);
    EXPECT_EQ(info.m_position.x, 0.0f);
    EXPECT_EQ(info.m_inflictor, owner);
    EXPECT_EQ(info.m_amount, 9.0f);
    info.Clear();
    EXPECT_EQ(info.m_inflictor, nullptr);
    EXPECT_EQ(info.m_amount, 0.0f);
    EXPECT_EQ(info.m_type, 0u);
}

TEST_F(DamageTest, TheSaveImageRoundTripsAndAStaleIdComesBackAsNone) {
    BaseEntity* gun = SpawnDamageable("gun");
    BaseEntity* owner = SpawnDamageable("owner");
    DamageInfo info;
    info.InitWithDir(Vec3{0, -1, 0}, Vec3{1, 2, 3}, 12.5f, gun, owner, kDmgExplosion | kDmgNeverGib);
    BinaryBuffer image;
    ASSERT_TRUE(info.SaveState(image));
    ASSERT_EQ(image.GetSize(), DamageInfo::kSaveSize);

    DamageInfo back;
    ASSERT_TRUE(back.RestoreState(image));
    EXPECT_EQ(back.m_inflictor, gun);
    EXPECT_EQ(back.m_attacker, owner);
    EXPECT_EQ(back.m_position.z, 3.0f);
    EXPECT_EQ(back.m_direction.y, -1.0f);
    EXPECT_EQ(back.m_amount, 12.5f);
    EXPECT_EQ(back.m_type, kDmgExplosion | kDmgNeverGib);
    EXPECT_EQ(image.GetRemaining(), 0u);

    // The gun goes and another entity may take its slot: its id names none.
    gun->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    SpawnDamageable("newcomer");
    // The first restore read the image to its end, so it has to be set back. The record still
    // holds the gun from that restore, so the null below was written by this one.
    ASSERT_TRUE(image.SetReadPos(0));
    ASSERT_TRUE(back.RestoreState(image));
    EXPECT_EQ(back.m_inflictor, nullptr);
    EXPECT_EQ(back.m_attacker, owner);

    // A cut image changes nothing and leaves its bytes for the caller.
    BinaryBuffer cut;
    ASSERT_TRUE(cut.Write(image.GetData(), DamageInfo::kSaveSize - 1));
    DamageInfo kept;
    kept.m_amount = 3.0f;
    EXPECT_FALSE(kept.RestoreState(cut));
    EXPECT_EQ(kept.m_amount, 3.0f);
    EXPECT_EQ(cut.GetReadPos(), 0u);
}

TEST_F(DamageTest, AnEntityIgnoresItsOwnHitsAndHitsWhileNotDamageable) {
    DamageJournalEntity* victim = SpawnDamageable("victim");
    DamageJournalEntity* other = SpawnDamageable("other");
    // Each of these hits has one reason to be ignored: the victim as inflictor, the victim as
    // attacker, a zero amount, a negative amount, a scale of 0 and a cleared damageable flag.
    victim->TakeDamage(Hit(victim, other, 30.0f));
    victim->TakeDamage(Hit(other, victim, 30.0f));
    victim->TakeDamage(Hit(other, other, 0.0f));
    victim->TakeDamage(Hit(other, other, -5.0f));
    other->m_dealtScale = 0.0f; // the attacker cancels its own hit
    victim->TakeDamage(Hit(other, other, 30.0f));
    victim->m_flags &= ~kEntityDamageable;
    // No attacker here, because other still scales its hits to 0 and would hide whether the
    // cleared flag stops the damage.
    victim->TakeDamage(Hit(other, nullptr, 30.0f));
    EXPECT_EQ(victim->m_health, 100.0f);
    EXPECT_EQ(Journal(), std::vector<std::string>{});
}

TEST_F(DamageTest, HealthFallsToNoLessThanMinus9999AndTheFirstLethalHitKillsOnce) {
    DamageJournalEntity* victim = SpawnDamageable("victim");
    DamageJournalEntity* gun = SpawnDamageable("gun");
    DamageJournalEntity* owner = SpawnDamageable("owner");
    owner->AddChild(gun);
    gun->m_dealtScale = 2.0f;

    // Scaled by 2, the first hit leaves 100 - 40 = 60. The second would leave 60 - 20000 = -19940
    // and is held at -9999.
    victim->TakeDamage(Hit(nullptr, gun, 20.0f));
    EXPECT_EQ(victim->m_health, 60.0f);
    victim->TakeDamage(Hit(nullptr, gun, 10000.0f));
    EXPECT_EQ(victim->m_health, -9999.0f);
    EXPECT_NE(victim->m_flags & kEntityDead, 0);
    // The health is already at its floor and could not show this hit either way. It is the journal
    // that proves there was no second "killed" line.
    victim->TakeDamage(Hit(nullptr, gun, 5.0f));
    EXPECT_EQ(victim->m_health, -9999.0f);
    // The kill is credited to the gun and through it to its owner.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"damaged victim 20", "killed victim",
                                                   "credit gun for victim", "credit owner for victim"}));
}

TEST_F(DamageTest, TheDebugCvarLogsEveryRecordOffered) {
    DamageJournalEntity* victim = SpawnDamageable("victim");
    BaseEntity* unnamed = Spawn(*m_def, nullptr);
    // With an empty name the log line falls back to the definition's name, which is why 'target'
    // is expected as the inflictor.
    unnamed->m_name = "";
    SetDebugDamage(1);
    DamageInfo info;
    info.Init(unnamed, victim, 12.5f, kDmgBullet | kDmgNeverGib);
    victim->TakeDamage(info); // its own hit: ignored, still logged
    EXPECT_EQ(m_log->Texts(LOG_CONSOLE),
              std::vector<std::string>{"Damage to 'victim': inflictor 'target', attacker 'victim', type "
                                       "'DMG_BULLET|DMG_NEVERGIB', value 12.500"});
    m_log->Clear();
    SetDebugDamage(0);
    victim->TakeDamage(Hit(nullptr, nullptr, 1.0f));
    EXPECT_EQ(m_log->Count(LOG_CONSOLE), 0);
    // Called directly while the cvar is 0, and the line is still written: the cvar decides in
    // TakeDamage, not in Log. Null entities are printed as 'n/a'.
    DamageInfo::Log(nullptr, Hit(nullptr, nullptr, 0.0f));
    EXPECT_EQ(
        m_log->Texts(LOG_CONSOLE),
        std::vector<std::string>{"Damage to 'n/a': inflictor 'n/a', attacker 'n/a', type 'DMG_BULLET', value "
                                 "0.000"});
}

} // namespace
} // namespace kyv::ai::entitytest
