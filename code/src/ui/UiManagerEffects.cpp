// UiManager::LoadEffect: effects loaded by name at run time (the effect
// preview, scripts).
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"

namespace kyv {

int32_t UiManager::LoadEffect(const char* name, const char* fileName, bool aspectDependent) {
    if (!m_resources) return kUiNoResource;
    const int32_t entered = m_resources->GetResourceHandleByName(int32_t(kUiResEffect), name, true);
    if (entered != kUiNoResource) return entered;
    return m_resources->LoadEffect(fileName, name, aspectDependent);
}

} // namespace kyv
