// The local stand-in for the online service.
#include "platform/online/OnlineService.h"

namespace kyv::online {

bool OnlineService::Startup(const char* storageFolder) {
    (void)storageFolder;
    return false;
}

bool OnlineService::StartupAs(const char* storageFolder, const char* personaName, uint64_t userId) {
    Shutdown();
    m_running = true;
    m_storageFolder = storageFolder ? storageFolder : "";
    m_personaName = personaName ? personaName : "";
    m_hasUser = !m_personaName.empty();
    m_userId = userId;
    return m_hasUser;
}

void OnlineService::Shutdown() {
    m_running = false;
    m_hasUser = false;
    m_userId = 0;
    m_personaName.clear();
    m_storageFolder.clear();
}

const char* OnlineService::GetPersonaName(uint64_t id) const {
    return HasUser() && id == m_userId ? m_personaName.c_str() : "";
}

bool OnlineService::FileWrite(const char* name, const void* data, uint32_t size) {
    (void)name, (void)data, (void)size;
    return false;
}

bool OnlineService::FileExists(const char* name) const {
    (void)name;
    return false;
}

uint32_t OnlineService::GetFileSize(const char* name) const {
    (void)name;
    return 0;
}

uint32_t OnlineService::FileRead(const char* name, void* data, uint32_t capacity) const {
    (void)name, (void)data, (void)capacity;
    return 0;
}

bool OnlineService::IsValidFileName(const char* name) {
    (void)name;
    return false;
}

OnlineService& GetOnlineService() {
    static OnlineService service;
    return service;
}

} // namespace kyv::online
