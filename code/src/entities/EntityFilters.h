#pragma once
// Entity filters: invisible entities that answer whether an entity passes.
// Triggers name one by its map name ("filter" key). A filter ignores its own
// "negate" key; every user asks PassesFilter and then inverts the answer
// when m_negate is set (FilterAccepts does both). No body, no model, no
// per-frame work. Main thread only.
#include "core/ClassInfo.h"
#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class BaseFilter : public BaseEntity {
public:
    static ClassInfo& ClassRecord();
    // The filter an object is, null for anything else (and null).
    static BaseFilter* Cast(kyvUnk* object);

    BaseFilter();
    const ai::DataDescHeader* GetDataDesc() const override;
    // True for everything.
    virtual bool PassesFilter(BaseEntity* entity);

    bool m_negate = false;
};

// Passes the entities of one class (exact test) or of that class and the
// classes derived from it. Keeps the class BaseEntity until a name resolves.
class FilterClass : public BaseFilter {
public:
    static ClassInfo& ClassRecord();
    FilterClass();
    const ai::DataDescHeader* GetDataDesc() const override;
    // "filter_class" (case-sensitive) takes a registered class name; any
    // other name is refused and nothing changes.
    bool SetProperty(const char* key, const char* text) override;
    // False, with "Bad class name '%s' for filter '%s'", when the name is
    // not registered (the base's PostLoad is then not run).
    bool PostLoad() override;
    bool RestoreState(BinaryBuffer& image) override;
    bool PassesFilter(BaseEntity* entity) override;

    const ClassInfo* m_class = nullptr;
    FixedString<59> m_className;
    int32_t m_testExact = 0;
};

// Passes the entities whose names match m_entityName: equal, or equal up to
// a '*' of the filter name (see NameMatchesFilter). Empty passes all.
class FilterName : public BaseFilter {
public:
    static ClassInfo& ClassRecord();
    FilterName();
    const ai::DataDescHeader* GetDataDesc() const override;
    bool PassesFilter(BaseEntity* entity) override;

    FixedString<59> m_entityName;
};

// The living on-foot player character (the world's installed player, not
// dead); nothing passes while there is none.
class FilterPlayer : public BaseFilter {
public:
    static ClassInfo& ClassRecord();
    FilterPlayer();
    bool PassesFilter(BaseEntity* entity) override;
};

// A living vehicle under a player's control.
class FilterPlayerVehicle : public BaseFilter {
public:
    static ClassInfo& ClassRecord();
    FilterPlayerVehicle();
    bool PassesFilter(BaseEntity* entity) override;
};

// The name rule of FilterName (case-sensitive): walk both texts while their
// characters agree; the name passes when they end together or the filter
// has '*' where they part.
bool NameMatchesFilter(const char* filterName, const char* name);

// The filter's answer with its m_negate applied.
bool FilterAccepts(BaseFilter& filter, BaseEntity* entity);

// Fills the table's records of the filter classes.
bool InstallFilterClasses();

} // namespace kyv::game
