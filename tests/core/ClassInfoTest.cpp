/*
 * Checks the class registry: how records get their index and bit, how kind checks and checked
 * casts answer, how objects are made by name and destroyed, and when the script release hook runs.
 * The registry is global state shared by the tests, so the fixture resets it before and after a
 * test, and a test registers the classes it needs, base before derived. Registering fills in a
 * record's index fields, kind checks depend on them, and a reset returns them to -1. Two small
 * classes supply real objects, while hand-built records cover cases that need no C++ type.
 */
#include "core/ClassInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kyv::ClassInfo;
using kyv::kyvUnk;

namespace {

class TestA : public kyvUnk {
    KYV_DECLARE_CLASS(TestA)
public:
    // The kyvUnk constructor has already run, so the record stored here is the one GetClass
    // reports for a plain TestA.
    TestA() { SetClass(&s_classInfo); }
    int m_value = 5;
};

class TestB : public TestA {
    KYV_DECLARE_CLASS(TestB)
public:
    // TestA's constructor has just stored TestA's record. Without this call a TestB object would
    // report itself as a TestA, and casting it to TestB would give null.
    TestB() { SetClass(&s_classInfo); }
};

int ExportedNothing(kyv::IScriptMethodCall&) {
    return 0;
}
const kyv::ScriptExportEntry s_testAExports[] = {{"DoNothing", &ExportedNothing}, {nullptr, nullptr}};

KYV_IMPLEMENT_CLASS(TestA, kyv::kyvUnk, s_testAExports)
KYV_IMPLEMENT_CLASS(TestB, TestA, kyv::kNoScriptExports)

ClassInfo MakeRecord(const char* name, const ClassInfo* base) {
    // The three -1 values are the index, byte index and mask of a record that is not registered;
    // Register replaces them. The null before Destroy is the create function, so CreateByName
    // cannot build such a class.
    return ClassInfo{name, 0, nullptr, &kyvUnk::Destroy, base, -1, -1, -1, kyv::kNoScriptExports, 0, 0};
}

// Every test starts from a fresh registry and leaves one behind with only
// kyvUnk, the state the program's main sets up.
class ClassInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ClassInfo::ResetRegistry(); }
    void TearDown() override {
        ClassInfo::ResetRegistry();
        // The hook is global. If it stayed installed, later tests that destroy objects with a
        // script reference would still add to g_released.
        kyv::SetScriptReleaseHook(nullptr);
    }
};

std::vector<intptr_t> g_released;
void RecordRelease(intptr_t ref) {
    g_released.push_back(ref);
}

TEST_F(ClassInfoTest, ResetRegistersTheRootFirst) {
    const ClassInfo& root = kyvUnk::s_classInfo;
    EXPECT_EQ(ClassInfo::GetCount(), 1);
    // Index 0 falls in byte 0 at bit 0, so the mask is 1 << 0 = 1.
    EXPECT_EQ(root.m_registryIndex, 0);
    EXPECT_EQ(root.m_byteIndex, 0);
    EXPECT_EQ(root.m_bitMask, 1);
    EXPECT_STREQ(root.m_name, "kyvUnk");
    EXPECT_EQ(root.m_base, nullptr);
    ASSERT_NE(root.m_exports, nullptr);
    EXPECT_EQ(root.m_exports[0].name, nullptr);
    EXPECT_EQ(ClassInfo::GetByIndex(0), &root);
    // With one class registered, index 0 is the last valid one; the count itself and negative
    // indices give null.
    EXPECT_EQ(ClassInfo::GetByIndex(1), nullptr);
    EXPECT_EQ(ClassInfo::GetByIndex(-1), nullptr);
}

TEST_F(ClassInfoTest, KindOfFollowsTheBaseChain) {
    // The base must go first, because Register refuses a class whose base is not registered.
    ASSERT_TRUE(ClassInfo::Register(TestA::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(TestB::s_classInfo));
    EXPECT_EQ(TestA::s_classInfo.m_registryIndex, 1);
    EXPECT_EQ(TestB::s_classInfo.m_registryIndex, 2);
    // Index 2 is bit 2 of byte 0: 1 << 2 = 4.
    EXPECT_EQ(TestB::s_classInfo.m_bitMask, 4);

    kyvUnk* root = kyvUnk::Create();
    kyvUnk* a = ClassInfo::CreateByName("TestA");
    kyvUnk* b = ClassInfo::CreateByName("TestB");
    ASSERT_TRUE(root && a && b);
    EXPECT_EQ(a->GetClass(), &TestA::s_classInfo);
    EXPECT_EQ(b->GetClass(), &TestB::s_classInfo);
    // A new object holds -2 as its script reference, and an object left at that value does not
    // call the release hook when destroyed.
    EXPECT_EQ(root->GetScriptRef(), -2);

    struct Case {
        kyvUnk* object;
        const ClassInfo* cls;
        bool kind;
    };
    // The kind holds upwards along the base chain only: b is a TestA, but a is not a TestB. A null
    // object is of no kind, not even the root's.
    const Case cases[] = {
        {root, &kyvUnk::s_classInfo, true}, {root, &TestA::s_classInfo, false},
        {root, &TestB::s_classInfo, false}, {a, &kyvUnk::s_classInfo, true},
        {a, &TestA::s_classInfo, true},     {a, &TestB::s_classInfo, false},
        {b, &kyvUnk::s_classInfo, true},    {b, &TestA::s_classInfo, true},
        {b, &TestB::s_classInfo, true},     {nullptr, &kyvUnk::s_classInfo, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kyv::IsKindOf(c.object, *c.cls), c.kind)
            << (c.object ? c.object->GetClass()->m_name : "null") << " as " << c.cls->m_name;

    EXPECT_EQ(kyv::KyvCast<TestA>(b), static_cast<TestA*>(static_cast<TestB*>(b)));
    EXPECT_EQ(kyv::KyvCast<TestB>(b)->m_value, 5);
    EXPECT_EQ(kyv::KyvCast<TestB>(a), nullptr);
    EXPECT_EQ(kyv::KyvCast<TestA>(static_cast<kyvUnk*>(nullptr)), nullptr);
    EXPECT_EQ(kyv::KyvCast<TestA>(static_cast<const kyvUnk*>(b)), static_cast<const TestB*>(b));

    kyvUnk::Destroy(root);
    // Objects made by name are freed through the destroy function in their own class's record.
    TestB::s_classInfo.m_destroy(b);
    TestA::s_classInfo.m_destroy(a);
    kyvUnk::Destroy(nullptr);
}

TEST_F(ClassInfoTest, FindIsExactAndCaseSensitive) {
    ASSERT_TRUE(ClassInfo::Register(TestA::s_classInfo));
    EXPECT_EQ(ClassInfo::Find("kyvUnk"), &kyvUnk::s_classInfo);
    EXPECT_EQ(ClassInfo::Find("TestA"), &TestA::s_classInfo);
    EXPECT_EQ(ClassInfo::Find("kyvunk"), nullptr);
    EXPECT_EQ(ClassInfo::Find("testa"), nullptr);
    EXPECT_EQ(ClassInfo::Find("TestA "), nullptr);
    EXPECT_EQ(ClassInfo::Find("TestB"), nullptr); // not registered
    EXPECT_EQ(ClassInfo::Find(nullptr), nullptr);
    EXPECT_EQ(ClassInfo::CreateByName("TestB"), nullptr);

    // Records outlive the test: the fixture's reset writes into every listed record.
    static ClassInfo unnamed;
    // Assigned here rather than in the static's initializer, which runs just once, so a repeated
    // run in the same process also starts from an unregistered record.
    unnamed = MakeRecord(nullptr, &kyvUnk::s_classInfo);
    ASSERT_TRUE(ClassInfo::Register(unnamed));
    // The same lookup gave null above, when no record had a null name. A null name matches a null
    // name and nothing else.
    EXPECT_EQ(ClassInfo::Find(nullptr), &unnamed);
    // A record without a create function creates nothing.
    static ClassInfo noCreate;
    noCreate = MakeRecord("NoCreate", &kyvUnk::s_classInfo);
    ASSERT_TRUE(ClassInfo::Register(noCreate));
    EXPECT_EQ(ClassInfo::CreateByName("NoCreate"), nullptr);
}

TEST_F(ClassInfoTest, RegistryHoldsAtMost256Classes) {
    // kyvUnk plus 255 more fill the registry; the next one is refused.
    static std::string names[256];
    static ClassInfo records[256];
    for (int i = 0; i < 256; ++i) {
        names[i] = "Filler" + std::to_string(i);
        // Each record derives from the one before it, so records[254] sits at the end of a chain
        // through all the others down to kyvUnk. The loop below must therefore register them in
        // ascending order.
        records[i] = MakeRecord(names[i].c_str(), i == 0 ? &kyvUnk::s_classInfo : &records[i - 1]);
    }

    for (int i = 0; i < 255; ++i) ASSERT_TRUE(ClassInfo::Register(records[i])) << i;
    EXPECT_EQ(ClassInfo::GetCount(), 256);
    const ClassInfo& last = records[254];
    // Index 255 gives byte 255 / 8 = 31 and bit 255 % 8 = 7, so the mask is 1 << 7 = 0x80.
    EXPECT_EQ(last.m_registryIndex, 255);
    EXPECT_EQ(last.m_byteIndex, 31);
    EXPECT_EQ(last.m_bitMask, 0x80);
    EXPECT_TRUE(ClassInfo::IsKindOf(last, records[0]));
    EXPECT_TRUE(ClassInfo::IsKindOf(last, kyvUnk::s_classInfo));
    EXPECT_FALSE(ClassInfo::IsKindOf(records[0], last));

    EXPECT_FALSE(ClassInfo::Register(records[255]));
    // A refused record keeps its -1 index, so it cannot be found by name and is not even a kind of
    // the root it derives from.
    EXPECT_EQ(records[255].m_registryIndex, -1);
    EXPECT_FALSE(records[255].IsRegistered());
    EXPECT_EQ(ClassInfo::GetCount(), 256);
    EXPECT_EQ(ClassInfo::Find(names[255].c_str()), nullptr);
    EXPECT_FALSE(ClassInfo::IsKindOf(records[255], kyvUnk::s_classInfo));
}

TEST_F(ClassInfoTest, ResetUnregistersAndBadRegistrationsAreRefused) {
    ASSERT_TRUE(ClassInfo::Register(TestA::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(TestB::s_classInfo));
    // Registering twice would give the class two indices.
    EXPECT_FALSE(ClassInfo::Register(TestA::s_classInfo));
    EXPECT_EQ(ClassInfo::GetCount(), 3);

    ClassInfo::ResetRegistry();
    EXPECT_EQ(TestA::s_classInfo.m_registryIndex, -1);
    EXPECT_EQ(TestB::s_classInfo.m_byteIndex, -1);
    // The m_base link from TestB to TestA survives the reset, but without registration the kind
    // check answers false.
    EXPECT_FALSE(ClassInfo::IsKindOf(TestB::s_classInfo, TestA::s_classInfo));

    // A class whose base is not registered yet is refused and stays unregistered.
    EXPECT_FALSE(ClassInfo::Register(TestB::s_classInfo));
    EXPECT_FALSE(TestB::s_classInfo.IsRegistered());
    EXPECT_EQ(ClassInfo::GetCount(), 1);

    // A class registered after a reset takes B's old column: stale records
    // must not answer through it.
    static ClassInfo other, other2;
    other = MakeRecord("Other", &kyvUnk::s_classInfo);
    other2 = MakeRecord("Other2", &other);
    ASSERT_TRUE(ClassInfo::Register(other));
    ASSERT_TRUE(ClassInfo::Register(other2));
    // Indices restart after a reset: kyvUnk has 0, Other 1 and Other2 2, the index TestB held
    // before.
    EXPECT_EQ(other2.m_registryIndex, 2);
    EXPECT_FALSE(ClassInfo::IsKindOf(other2, TestB::s_classInfo));
}

TEST_F(ClassInfoTest, DestroyReleasesTheScriptReference) {
    kyv::SetScriptReleaseHook(&RecordRelease);
    EXPECT_EQ(kyv::GetScriptReleaseHook(), &RecordRelease);
    g_released.clear();

    kyvUnk* plain = kyvUnk::Create();
    ASSERT_NE(plain, nullptr);
    // No script reference was ever set, so the hook must stay silent.
    kyvUnk::Destroy(plain);
    EXPECT_TRUE(g_released.empty());

    ASSERT_TRUE(ClassInfo::Register(TestA::s_classInfo));
    kyvUnk* scripted = ClassInfo::CreateByName("TestA");
    ASSERT_NE(scripted, nullptr);
    scripted->SetScriptRef(17);
    TestA::s_classInfo.m_destroy(scripted);
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0], 17);

    // Without a hook installed, destruction still works.
    kyv::SetScriptReleaseHook(nullptr);
    kyvUnk* orphan = kyvUnk::Create();
    ASSERT_NE(orphan, nullptr);
    orphan->SetScriptRef(3);
    kyvUnk::Destroy(orphan);
    // The size is still 1 from the earlier release of 17; reference 3 reached no hook.
    EXPECT_EQ(g_released.size(), 1u);
}

} // namespace
