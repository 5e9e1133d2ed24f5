// Tag points and their look-up by name prefix.
#include "world/TagPoint.h"

#include <cstring>

#include "core/Rand.h"
#include "world/EntityContainer.h"
#include "world/TagPointDataDesc.h"

namespace kyv::ai {

// Finds tag points by walking the entity container on each call, so there is no list to keep in
// step when tags come and go. Both look-ups share ForEachTagPoint, which does the filtering and
// lets the visitor end the walk.
KYV_IMPLEMENT_CLASS(TagPoint, kyv::ai::BaseEntity, kyv::kNoScriptExports)

namespace {

// Calls visit(tag) for each live tag point whose name begins with the
// prefix, in the container's order, until visit answers false.
template <class Visit> void ForEachTagPoint(const char* prefix, Visit visit) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr || prefix == nullptr) return;
    const size_t length = std::strlen(prefix);
    const EntityList& all = container->GetAllEntities();
    for (int32_t i = 0; i < all.GetCount(); ++i) {
        TagPoint* tag = KyvCast<TagPoint>(all.GetAt(i));
        if (tag == nullptr || tag->IsRemoved() || std::strncmp(tag->GetName(), prefix, length) != 0) continue;
        if (!visit(tag)) return;
    }
}

} // namespace

TagPoint::TagPoint() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

const DataDescHeader* TagPoint::GetDataDesc() const {
    return GetTagPointDataDesc();
}

TagPoint* TagPoint::FindRandom(const char* prefix) {
    int32_t count = 0;
    ForEachTagPoint(prefix, [&count](TagPoint*) { return ++count, true; });
    if (count == 0) return nullptr;
    // The second walk must meet the same tags as the first, so nothing may add or remove entities
    // between them.
    int32_t pick = Rand() % count;
    TagPoint* found = nullptr;
    ForEachTagPoint(prefix, [&](TagPoint* tag) {
        // With three matches and pick 2, the first two tags see 2 and 1 and are passed over; the
        // third sees 0 and is taken.
        if (pick-- > 0) return true;
        found = tag;
        return false;
    });
    return found;
}

int32_t TagPoint::GetBonusSpawnPoints(TagPoint* (&out)[kMaxBonusSpawnPoints]) {
    int32_t count = 0;
    ForEachTagPoint("BonusSpawnPoint", [&](TagPoint* tag) {
        out[count++] = tag;
        // Ends the walk once out is full, before another tag could be written past its end.
        return count < kMaxBonusSpawnPoints;
    });
    return count;
}

} // namespace kyv::ai
