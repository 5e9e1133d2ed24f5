// The installed game entity services.
#include "world/entity/GameEntityServices.h"

#include "core/BinaryBuffer.h"
#include "core/Log.h"

namespace kyv::ai {

namespace {
// Keeps one services pointer and one item precacher in file globals, answers with a built-in
// default object while no services are set, and gives the default joint save and load that keep
// the image in step.
GameEntityServices g_defaultServices;
GameEntityServices* g_services = nullptr;
ItemDefPrecacher g_itemDefPrecacher = nullptr;
constexpr uint32_t kJointEntryBytes = 5; // u8 flag, i32 id
} // namespace

void GameEntityServices::PrecacheItemDef(const char* defName) {
    if (g_itemDefPrecacher != nullptr) g_itemDefPrecacher(defName);
}

void SetItemDefPrecacher(ItemDefPrecacher precacher) { g_itemDefPrecacher = precacher; }

// LoadJoints reads this zero back as its count and skips nothing.
bool GameEntityServices::SaveJoints(BinaryBuffer& image) { return image.WriteValue(uint32_t(0)); }

bool GameEntityServices::LoadJoints(BinaryBuffer& image) {
    uint32_t count = 0;
    if (!image.ReadValue(count)) {
        KYV_LOG_ERROR("LoadJoints: the joint count is cut short");
        return false;
    }
    // Dividing avoids the 32-bit wrap that count * 5 could hit: with 12 bytes left, 2 entries pass
    // and 3 fail.
    if (count > image.GetRemaining() / kJointEntryBytes) {
        KYV_LOG_ERROR("LoadJoints: %u joints do not fit in the %u bytes left", count, image.GetRemaining());
        return false;
    }
    return image.SetReadPos(image.GetReadPos() + count * kJointEntryBytes);
}

void SetGameEntityServices(GameEntityServices* services) { g_services = services; }

// Chosen anew on each call, so setting null brings the defaults back.
GameEntityServices& GetGameEntityServices() { return g_services != nullptr ? *g_services : g_defaultServices; }

} // namespace kyv::ai
