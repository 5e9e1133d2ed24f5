#pragma once
// The fixture of the snapshots fuzz target, shared with the seed writer so
// that the baselines the target reads against are the ones the seeds were
// written against.
//
// SnapshotFuzzWorld starts, once per process, the script server with one
// definition `fuzz_prop` (class BaseEntity). Per input it publishes a game
// logic whose local slot is 2, makes the global container with three
// networked props (one travelling as a pose only), and has the server write
// snapshot 1 for slot 1, which the client reads as slot 2: both ends then
// hold snapshot 1 as the baseline of the next. Acknowledgements and
// disconnections go nowhere.
#include <cstdint>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/NetworkSystem.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/game/GameLogic.h"
#include "world/game/GameLogicNet.h"

namespace kyv::fuzz {

struct SnapshotFuzzWorld {
    static constexpr int32_t kServerSlot = 1;
    static constexpr int32_t kClientSlot = 2;
    static constexpr int32_t kPropCount = 3;
    static constexpr const char* kDefName = "fuzz_prop";

    // The scripts and the definition, made at the first call; false when
    // they cannot be made.
    static bool StartOnce() {
        // Spawning needs the classes in the registry; other targets of the
        // same process may have registered some or reset it.
        if (!kyvUnk::s_classInfo.IsRegistered()) ClassInfo::ResetRegistry();
        for (ClassInfo* info : {&kyvUnk::s_classInfo, &ai::BaseEntity::s_classInfo})
            if (!info->IsRegistered() && !ClassInfo::Register(*info)) return false;
        static ai::EntityDefs defs;
        static const bool started = [] {
            ScriptServer& scripts = GetScriptServer();
            if (!scripts.IsStarted() && !scripts.Init()) return false;
            if (!scripts.ExecuteString("Def = { fuzz_prop = { class = 'BaseEntity' } }", "fuzz_defs")) return false;
            return defs.Load() && defs.Find(kDefName) != nullptr;
        }();
        if (started) ai::SetEntityDefs(&defs);
        return started;
    }

    // False when something cannot be made (what was made is taken down).
    bool Create() {
        if (!StartOnce()) return false;
        GetGameTimer().SetGameTime(100.0f);
        logic.SetLocalSlot(kClientSlot);
        ai::SetGameLogic(&logic);
        ai::GameLogicNetLinks links;
        links.roundTripMs = [](int32_t) { return uint32_t(0); };
        links.disconnect = [](int32_t, uint32_t) {};
        links.sendAck = [](uint32_t) {};
        ai::GameLogicNet_SetLinksForTest(&links);
        container = ai::CreateEntityContainer();
        if (container == nullptr) return Fail();
        for (int32_t i = 0; i < kPropCount; ++i) {
            props[i] = container->SpawnEntityByDefName(nullptr, kDefName);
            if (props[i] == nullptr || container->SetNetId(props[i], ai::kNoEntity).IsNone()) return Fail();
            props[i]->SetPosRot(Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 0.5f * float(i)),
                                Vec3{10.0f * float(i), 1.0f, -5.0f});
        }
        props[2]->m_flags2 = uint8_t(props[2]->m_flags2 | ai::kEntityPoseOnly);
        first = WriteServer();
        if (first.empty()) return Fail();
        ReadClient(first);
        return true;
    }
    void Destroy() {
        ai::GameLogicNet_ResetAllSlots();
        if (container != nullptr) ai::DestroyEntityContainer();
        container = nullptr;
        ai::GameLogicNet_SetLinksForTest(nullptr);
        ai::SetGameLogic(nullptr);
    }

    // The props move on (the seeds' second snapshot).
    void Move(float step) {
        for (int32_t i = 0; i < kPropCount; ++i)
            props[i]->SetPosRot(props[i]->GetWorldRotation(),
                                props[i]->GetWorldPosition() + Vec3{step, 0.0f, step * float(i)});
    }

    // The server's next snapshot for slot 1 past its id byte; empty when
    // nothing is to be sent.
    std::vector<uint8_t> WriteServer() {
        kyvNet::BitStream stream;
        stream.WriteU8(kyvNet::kMsgSnapshot);
        bool send = false;
        bool reliable = false;
        ai::SV_WriteSnapshot(kServerSlot, stream, send, reliable);
        std::vector<uint8_t> bytes(size_t(stream.GetLength() + 7) / 8);
        if (!send || bytes.size() < 2) return {};
        stream.CopyOut(bytes.data());
        bytes.erase(bytes.begin());
        return bytes;
    }
    // The client reads a message past its id byte.
    static void ReadClient(const std::vector<uint8_t>& bytes) {
        kyvNet::BitStream stream(bytes.data(), uint32_t(bytes.size()));
        ai::CL_ReadSnapshot(stream);
    }

    bool Fail() {
        Destroy();
        return false;
    }

    ai::GameLogic logic;
    ai::EntityContainer* container = nullptr;
    ai::BaseEntity* props[kPropCount] = {};
    std::vector<uint8_t> first;
};

} // namespace kyv::fuzz
