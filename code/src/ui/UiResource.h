#pragma once
// UI resources: the named assets the UI resource manager holds (strings,
// colours; textures, frames, cursors, window objects and effects join as
// their readers land). Each resource carries its name, the index of the
// listed file it came from (-1 for one made at run time), its reference
// count and its type flag (UiTypes.h). The manager owns every resource it
// registered; everyone else holds a handle. Main thread only.
#include <cstdint>
#include <string>

#include "core/ClassInfo.h"
#include "core/FixedString.h"
#include "ui/UiTypes.h"

namespace kyv {

class IUiResource : public kyvUnk {
    KYV_DECLARE_CLASS(IUiResource)
public:
    using Name = FixedString<59>;
    // The type flag of a resource not entered in the manager.
    static constexpr int32_t kNoType = -1;

    IUiResource() { SetClass(&s_classInfo); }
    ~IUiResource() override = default;

    virtual const ClassInfo* GetClassInfo() const { return GetClass(); }
    virtual const char* GetName() const { return m_name.c_str(); }
    virtual int32_t GetResourceType() const { return m_type; }
    virtual int32_t GetFileIndex() const { return m_fileIndex; }
    virtual int32_t GetRefCount() const { return m_refCount; }
    // Both answer the new count. Release stops at 0 and destroys nothing:
    // the manager decides when a resource goes.
    virtual int32_t AddRef() { return ++m_refCount; }
    virtual int32_t Release() { return m_refCount > 0 ? --m_refCount : 0; }
    // Frees the payload; the resource stays, empty.
    virtual void Unload() {}

    // Cut at 59 characters. Fixed while the manager holds the resource
    // (its name map refers to this text).
    void SetName(const char* name) { m_name = name; }
    void SetFileIndex(int32_t index) { m_fileIndex = index; }
    void SetResourceType(int32_t typeFlag) { m_type = typeFlag; }

private:
    Name m_name;
    int32_t m_fileIndex = -1;
    int32_t m_refCount = 0;
    int32_t m_type = kNoType;
};

// STRING: a named text.
class UiResourceString : public IUiResource {
    KYV_DECLARE_CLASS(UiResourceString)
public:
    UiResourceString() { SetClass(&s_classInfo); }
    ~UiResourceString() override { UiResourceString::Unload(); }

    void Unload() override { m_text.clear(); }
    const char* GetStr() const { return m_text.c_str(); }
    // Null gives the empty text.
    void SetStr(const char* text) { m_text = text ? text : ""; }

private:
    std::string m_text;
};

// COLOR: a named 32-bit ARGB colour; kNoColor until loaded and after Unload.
class UiResourceColor : public IUiResource {
    KYV_DECLARE_CLASS(UiResourceColor)
public:
    static constexpr uint32_t kNoColor = 0xffffffffu;

    UiResourceColor() { SetClass(&s_classInfo); }
    ~UiResourceColor() override { UiResourceColor::Unload(); }

    void Unload() override { m_color = kNoColor; }
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t argb) { m_color = argb; }

private:
    uint32_t m_color = kNoColor;
};

// Registers the resource classes (base first) unless registered already;
// false when the class registry refuses one.
bool RegisterUiResourceClasses();

} // namespace kyv
