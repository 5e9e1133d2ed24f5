// The entity console commands: listing, inspecting, editing and spawning
// entities.
#include <algorithm>
#include <system_error>

#include "core/ClassInfo.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "render/Camera.h"
#include "render/ModelInstance.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/game/OnFootPlayer.h"
#include "world/script/GameCommands.h"
#include "world/script/GameCommandsInternal.h"

namespace kyv::ai {

namespace {

// Visits the entities of the container, in its order, that pass the filter
// and whose name matches the pattern; answers how many were visited.
template <class Visit>
int32_t VisitListedEntities(const EntityContainer& container, const char* pattern, EntityListFilter filter,
                            const void* context, Visit&& visit) {
    // Null and empty patterns both mean every name, so the wildcard match runs only for a real
    // pattern. A listing typed without a pattern arrives here as null from ListPatternArg.
    const bool all = StrIsEmpty(pattern);
    const EntityList& entities = container.GetAllEntities();
    int32_t listed = 0;
    // The list is walked in place and its count is read again on each pass, so a visitor must not
    // spawn or remove entities.
    for (int32_t i = 0; i < entities.GetCount(); ++i) {
        const BaseEntity* entity = entities.GetAt(i);
        // The filter runs before the name test, and it alone knows what the context pointer really
        // is. Caller, filter and context therefore have to be chosen together.
        if (filter != nullptr && !filter(*entity, context)) continue;
        const char* name = entity->GetName();
        if (!all && !StrMatchWildcard(pattern, name)) continue;
        visit(entities.GetIdAt(i), *entity);
        ++listed;
    }
    return listed;
}

// Stands in an empty string for a missing def, so the %-20s column always gets a valid pointer and
// the row keeps its alignment.
const char* ListedDefName(const BaseEntity& entity) {
    return entity.m_def != nullptr ? entity.m_def->GetName() : "";
}

// The index kept in the entity is not trusted alone. The updating list must hold this very entity
// in that slot, so an index left over from a slot now used by another entity does not count. The
// context has to be the container, which ListFilteredEntities passes.
bool ListFilterUpdating(const BaseEntity& entity, const void* context) {
    const auto* container = static_cast<const EntityContainer*>(context);
    const EntityId slot(entity.m_updatingIndex);
    return !slot.IsNone() && container->GetUpdatingEntities().Get(slot) == &entity;
}

// Tests only the entity's own no-drawing flag; whether the entity is in view plays no part.
bool ListFilterRenderable(const BaseEntity& entity, const void*) {
    return (entity.m_flags & kEntityNoDrawing) == 0;
}

bool ListFilterObstacle(const BaseEntity& entity, const void*) {
    return entity.m_obstacle != nullptr;
}

// The context is the ClassInfo typed at the console. Entities of classes derived from it pass too,
// unlike with ListFilterExactClass.
bool ListFilterKindOf(const BaseEntity& entity, const void* context) {
    return IsKindOf(&entity, *static_cast<const ClassInfo*>(context));
}

// Compares ClassInfo addresses, which relies on each class having a single ClassInfo object. An
// entity of a derived class does not pass.
bool ListFilterExactClass(const BaseEntity& entity, const void* context) {
    return entity.GetClass() == static_cast<const ClassInfo*>(context);
}

bool IsEntityClassInfo(const ClassInfo& info) {
    return ClassInfo::IsKindOf(info, BaseEntity::s_classInfo);
}

// The optional name pattern of a listing command, at the given argument.
const char* ListPatternArg(const CommandArgs& args, int32_t index) {
    // Count includes the command word at index 0. For "e_list door*" the count is 2, so index 1
    // gives "door*"; for a bare "e_list" the count is 1 and the answer is null, which lists every
    // name.
    return args.Count() > index ? args[index] : nullptr;
}

// A listing filtered one way: the listing, then its closing line.
void ListFilteredEntities(const CommandArgs& args, EntityListFilter filter, const char* closing) {
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    // The container goes in as the context for whichever filter is given; ListFilterUpdating reads
    // it and the other filters used this way ignore it. The closing text is a format that must
    // take exactly one %d.
    const int32_t count = ListEntities(*container, ListPatternArg(args, 1), filter, container);
    ConsolePrint(closing, count);
}

// The class a by-class listing names; null, with its lines, when the
// arguments or the class are wrong.
const ClassInfo* ListedEntityClass(const CommandArgs& args, const char* command) {
    if (args.Count() < 2) {
        KYV_LOG_ERROR("%s: Bad args", command);
        return nullptr;
    }
    const ClassInfo* info = ClassInfo::Find(args[1]);
    // A registered class that does not derive from BaseEntity is refused like an unknown one,
    // since no entity in the container could ever be of it.
    if (info == nullptr || !IsEntityClassInfo(*info)) {
        KYV_LOG_ERROR("Bad class");
        return nullptr;
    }
    return info;
}

// The entity a command names, looked up as an action's target is.
BaseEntity* CommandEntity(const char* name) {
    // Shares the lookup of action targets, so a command accepts the same target words an action
    // does, with null for the other two arguments because no entity stands behind a console line.
    return ActionEvent::FindTarget(name, nullptr, nullptr);
}

// Every named entity as a candidate "<command> <name>".
void AddEntityNameCandidates(const char* command, CompletionList& list) {
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    const kyv::ai::EntityList& entities = container->GetAllEntities();
    for (int32_t i = 0; i < entities.GetCount(); ++i) {
        const char* name = entities.GetAt(i)->GetName();
        // An entity without a name is skipped, as the candidate would be the bare command with
        // nothing to look up.
        if (!StrIsEmpty(name)) list.Add("%s %s", command, name);
    }
}

// True when a class nearer the entity's own than `header` declared an input
// of that action name already (a derived class may declare it again).
bool InputKeyDeclaredBefore(const DataDescHeaderT<BaseEntity>* first,
                            const DataDescHeaderT<BaseEntity>* header, const char* key) {
    // Walks from the entity's own class towards the base and stops before header itself. If a
    // derived class and its base both declare the input "Open", the derived entry finds nothing
    // before it and is kept, while the base entry finds the derived one and is dropped. An entry
    // with the same key but without the input flag does not count.
    for (const DataDescHeaderT<BaseEntity>* h = first; h != nullptr && h != header; h = h->base)
        for (int32_t i = 0; i < h->count; ++i)
            if ((h->entries[i].flags & kDescInput) != 0 && StrEqual(h->entries[i].key, key)) return true;
    return false;
}

// The size printed for an entity's rendering record: the model instance
// every drawn entity holds.
constexpr uint32_t kEntityRenderRecordSize = uint32_t(sizeof(ModelInstance));

// The distance e_jump keeps beyond the entity's largest half extent.
constexpr float kEntityJumpMargin = 1.5f;

// The grenades `give grenades` adds (within the player's capacity).
constexpr int32_t kGiveGrenades = 50;

} // namespace

int32_t ListEntities(const EntityContainer& container, const char* pattern, EntityListFilter filter,
                     const void* context) {
    ConsolePrint("^5%-5s %-20s %-20s %s\n", " Id", "EntityDef", "Class", "Name");
    ConsolePrint("^5--------------------------------------------------------------------\n");
    // The count goes back to the caller, which prints its own closing line; the header and rule
    // appear even when nothing matches.
    return VisitListedEntities(container, pattern, filter, context,
                               [](EntityId id, const BaseEntity& entity) {
                                   const ClassInfo* info = entity.GetClass();
                                   ConsolePrint("%5i %-20s %-20s %s\n", id.value, ListedDefName(entity),
                                                info ? info->m_name : "", entity.GetName());
                               });
}

namespace commands {

// The container keeps no dump of its own to print.
void EntityDump(const CommandArgs&) {}

void EntitySetProperty(const CommandArgs& args) {
    // The count must be exactly 4: command, entity, property and value. A value that reaches the
    // command as several arguments is refused rather than cut to its first word.
    if (args.Count() != 4) {
        KYV_LOG_ERROR("e_setProperty: Bad args");
        return;
    }
    BaseEntity* entity = CommandEntity(args[1]);
    if (entity == nullptr) {
        KYV_LOG_ERROR("e_setProperty: Bad entity name '%s'", args[1]);
        return;
    }
    // Success prints nothing; the error below is the only report of the outcome.
    if (!entity->SetProperty(args[2], args[3]))
        KYV_LOG_ERROR("e_setProperty: Failed to change property '%s' to '%s' for entity '%s'", args[2],
                      args[3], args[1]);
}

void CompleteEntitySetProperty(const CommandArgs& args, CompletionList& list) {
    // Candidates repeat the command word as typed when there is one, so the completed line starts
    // the way the user began it.
    const char* command = args.Count() > 0 ? args[0] : "e_setProperty";
    // Added by hand because the helper below offers only names that entities in the container
    // carry.
    list.Add("%s %s", command, "!player");
    AddEntityNameCandidates(command, list);
}

void EntityEvent(const CommandArgs& args) {
    // The entity and the action are required. A fourth argument is the action's parameter, and
    // further ones are ignored.
    if (args.Count() < 3) {
        KYV_LOG_ERROR("e_event: Bad args");
        return;
    }
    BaseEntity* entity = CommandEntity(args[1]);
    if (entity == nullptr) {
        KYV_LOG_ERROR("e_event: Bad entity name '%s'", args[1]);
        return;
    }
    ActionEvent event;
    // Reset comes first so that every field not set below holds its default, above all params when
    // no parameter was typed.
    event.Reset();
    // An action typed at the console has no entity behind it, so sender and activator are both
    // none.
    event.sender = kNoEntity;
    event.activator = kNoEntity;
    // The target is given by id, already resolved, along with the name as typed.
    event.target = entity->m_id;
    event.targetName.Assign(args[1]);
    event.actionName.Assign(args[2]);
    if (args.Count() >= 4) event.params.SetString(args[3]);
    ActionEvent::Dispatch(event);
}

void CompleteEntityEvent(const CommandArgs& args, CompletionList& list) {
    const char* command = args.Count() > 0 ? args[0] : "e_event";
    const EntityContainer* container = GetEntityContainer();
    const BaseEntity* entity =
        container != nullptr && args.Count() >= 2 ? container->FindEntityByName(args[1]) : nullptr;
    // Completion works in two stages. Until the second word finds an entity, entity names are
    // offered; once it does, the loop below offers that entity's inputs as "command name action".
    if (entity == nullptr) {
        AddEntityNameCandidates(command, list);
        return;
    }
    const DataDescHeaderT<BaseEntity>* first = entity->GetDataDesc();
    // Goes from the entity's own class up through its bases, so inputs declared nearest to the
    // entity are listed first.
    for (const DataDescHeaderT<BaseEntity>* header = first; header != nullptr; header = header->base) {
        for (int32_t i = 0; i < header->count; ++i) {
            const DataDescEntry& entry = header->entries[i];
            if ((entry.flags & kDescInput) == 0 || StrIsEmpty(entry.key)) continue;
            // An input declared again by a derived class was already added when its header was
            // visited; without this test it would be offered twice.
            if (InputKeyDeclaredBefore(first, header, entry.key)) continue;
            list.Add("%s %s %s", command, args[1], entry.key);
        }
    }
}

void EntitySpawn(const CommandArgs& args) {
    if (args.Count() < 2) {
        KYV_LOG_ERROR("e_spawn: Bad args");
        return;
    }
    const char* defName = args[1];
    const EntityDefs* defs = GetEntityDefs();
    // The result of FindEntry goes straight into GetAt, so an unknown name is expected to come out
    // as a null def, caught just below. Checking here keeps a mistyped name from causing the
    // render sync and the spawn attempt.
    const EntityDef* def = defs != nullptr ? defs->GetAt(defs->FindEntry(defName)) : nullptr;
    if (def == nullptr) {
        KYV_LOG_ERROR("e_spawn: Bad EntityDef: '%s'", defName);
        return;
    }
    EntityContainer* container = GetEntityContainer();
    // Copied: the unique name comes in a temporary buffer the spawn may reuse.
    FixedString<59> name;
    // A typed name is used as it is. Otherwise the container builds one from the name of the def's
    // class, or from an empty string when the def has no class.
    if (args.Count() >= 3)
        name.Assign(args[2]);
    else if (container != nullptr)
        name.Assign(container->GenerateUniqueName(def->m_class != nullptr ? def->m_class->m_name : ""));

    // The modules settle with the frame being drawn before a new entity
    // makes render resources.
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kRenderSyncEvent, 0, 0});
    BaseEntity* entity =
        container != nullptr ? container->SpawnEntityByDefName(name.c_str(), defName) : nullptr;
    // Covers both a spawn that failed and a missing container, which leaves the name empty and the
    // entity null.
    if (entity == nullptr) {
        KYV_LOG_ERROR("e_spawn: Failed to spawn entity");
        return;
    }
    // With no current camera the entity stays where the spawn put it.
    if (const Camera* camera = GetCurrentCamera()) entity->SetPos(camera->m_position);
    entity->SetSkinRecursive(0);
    // Physics is set up last, once the position and skin are in place, so that it starts from the
    // spot the entity was moved to.
    entity->InitPhysics();
}

void CompleteEntityDef(const CommandArgs& args, CompletionList& list) {
    const EntityDefs* defs = GetEntityDefs();
    if (defs == nullptr) return;
    const char* command = args.Count() > 0 ? args[0] : "e_spawn";
    for (uint32_t i = 0; i < defs->GetCount(); ++i) list.Add("%s %s", command, defs->GetAt(i)->GetName());
}

void EntityList(const CommandArgs& args) {
    // A null filter lets every entity through, so only the name pattern narrows this listing.
    ListFilteredEntities(args, nullptr, "...%d entities total\n");
}

void EntityListUpdating(const CommandArgs& args) {
    ListFilteredEntities(args, ListFilterUpdating, "...%d entities updating\n");
}

void EntityListRenderable(const CommandArgs& args) {
    ListFilteredEntities(args, ListFilterRenderable, "...%d entities renderable\n");
}

void EntityListObstacles(const CommandArgs& args) {
    ListFilteredEntities(args, ListFilterObstacle, "...%d entities with obstacle\n");
}

void EntityListByClass(const CommandArgs& args) {
    const ClassInfo* info = ListedEntityClass(args, "e_listByClass");
    const EntityContainer* container = GetEntityContainer();
    if (info == nullptr || container == nullptr) return;
    // The class takes argument 1, so the name pattern moves to argument 2. The context is the
    // class here rather than the container, as ListFilterKindOf requires.
    const int32_t count = ListEntities(*container, ListPatternArg(args, 2), ListFilterKindOf, info);
    ConsolePrint("...%d entities\n", count);
}

void EntityListByClassExact(const CommandArgs& args) {
    const ClassInfo* info = ListedEntityClass(args, "e_listByClassExact");
    const EntityContainer* container = GetEntityContainer();
    if (info == nullptr || container == nullptr) return;
    // Every row has the same class, so this listing prints its own header without the class column
    // and calls VisitListedEntities directly instead of ListEntities.
    ConsolePrint("^5%-5s %-20s %s\n", " Id", "EntityDef", "Name");
    ConsolePrint("^5-----------------------------------------------\n");
    const int32_t count = VisitListedEntities(*container, ListPatternArg(args, 2), ListFilterExactClass, info,
                                              [](EntityId id, const BaseEntity& entity) {
                                                  ConsolePrint("%5i %-20s %s\n", id.value,
                                                               ListedDefName(entity), entity.GetName());
                                              });
    ConsolePrint("...%d entities\n", count);
}

void CompleteEntityClass(const CommandArgs& args, CompletionList& list) {
    const char* command = args.Count() > 0 ? args[0] : "e_listByClass";
    for (int32_t i = 0; i < ClassInfo::GetCount(); ++i) {
        const ClassInfo* info = ClassInfo::GetByIndex(i);
        // Offers only what ListedEntityClass will accept, and skips entries that have no name to
        // type.
        if (info != nullptr && info->m_name != nullptr && IsEntityClassInfo(*info))
            list.Add("%s %s", command, info->m_name);
    }
}

void EntityReportSize(const CommandArgs&) {
    static const char kRule[] = "^5--------------------------------------------------------------------\n";
    ConsolePrint("^5Aux classes\n");
    ConsolePrint(kRule);
    // These sizes are compile-time constants and are printed even without a container; the table
    // per class needs living entities to count.
    ConsolePrint("Sizeof( kyvUnk ):                  %u\n", uint32_t(sizeof(kyvUnk)));
    ConsolePrint("Sizeof( RenderEntity ):            %u\n", kEntityRenderRecordSize);
    ConsolePrint("Sizeof( BaseEntity ):              %u\n", uint32_t(sizeof(BaseEntity)));
    ConsolePrint("Sizeof( AnimatedEntity ):          %u\n", uint32_t(sizeof(AnimatedEntity)));
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;

    // Living instances per registered class, each entity under its own class.
    uint32_t instances[ClassInfo::kMaxClasses] = {};
    // The type is written with its namespace because inside commands the plain name EntityList is
    // the handler function of e_list.
    const kyv::ai::EntityList& entities = container->GetAllEntities();
    for (int32_t i = 0; i < entities.GetCount(); ++i) {
        const ClassInfo* info = entities.GetAt(i)->GetClass();
        // The index is checked against both ends of the array before it is used, so an entity
        // whose class has no valid registry index is left out of the count.
        if (info != nullptr && info->m_registryIndex >= 0 && info->m_registryIndex < ClassInfo::kMaxClasses)
            ++instances[info->m_registryIndex];
    }
    ConsolePrint("\n");
    ConsolePrint("^5%-20s %-15s %-8s %s\n", "Class", "Class size", "Num", "Total memory");
    ConsolePrint(kRule);
    uint32_t totalCount = 0, totalMemory = 0;
    for (int32_t i = 0; i < ClassInfo::GetCount(); ++i) {
        const ClassInfo* info = ClassInfo::GetByIndex(i);
        // Counts were stored under m_registryIndex and are read back by i, so GetByIndex must
        // number classes the same way. Classes with no living instance get no row.
        if (info == nullptr || instances[i] == 0 || !IsEntityClassInfo(*info)) continue;
        // Counts only the object itself: 3 entities of a 400-byte class give 1200. Memory an
        // entity allocates elsewhere is not included.
        const uint32_t memory = info->m_size * instances[i];
        ConsolePrint("%-20s %-15u %-8u %u\n", info->m_name ? info->m_name : "", info->m_size, instances[i],
                     memory);
        totalCount += instances[i];
        totalMemory += memory;
    }
    ConsolePrint(kRule);
    ConsolePrint("Total number of entities:       %u\n", totalCount);
    ConsolePrint("Total memory size:              %u\n", totalMemory);
}

void EntityJump(const CommandArgs& args) {
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    if (args.Count() < 2) {
        KYV_LOG_ERROR("usage: <entity name or id>");
        return;
    }
    // The name is tried before the id, so an entity named "12" is found ahead of the one whose id
    // is 12.
    BaseEntity* entity = CommandEntity(args[1]);
    // Only a text that is a number as a whole is an id; 0 is one too (the
    // container's first entity has it).
    int32_t id = 0;
    if (entity == nullptr && ParseWholeInt(args[1], id)) entity = container->GetEntity(EntityId(id));
    if (entity == nullptr) {
        KYV_LOG_ERROR("e_jump: Bad entity name or id '%s'", args[1]);
        return;
    }
    Camera* camera = GetCurrentCamera();
    if (camera == nullptr) return;
    const Vec3 half = (entity->m_localBoundsMax - entity->m_localBoundsMin) * 0.5f;
    // Takes the largest half extent so that the eye clears the box on its longest axis. Bounds
    // from (-1,-1,0) to (1,1,4) give halves of 1, 1 and 2, and so a distance of 3.5.
    const float distance = std::max(std::max(half.x, half.y), half.z) + kEntityJumpMargin;
    // The direction has to be read before the eye and the look-at point are overwritten below,
    // since it depends on them.
    Vec3 direction = camera->GetDirection();
    // A camera whose eye sits on its look-at point has no view direction:
    // it looks along the default one.
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) direction = Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 centre = entity->GetCenter();
    camera->m_target = centre;
    // Steps back from the centre against the view direction, which keeps the viewing angle. With
    // centre (10,0,2), direction (1,0,0) and distance 3.5 the eye lands at (6.5,0,2).
    camera->m_position = centre - direction * distance;
    camera->m_changed = 1;
}

// The items go to the on-foot player, and only while it lives. The argument
// is compared ignoring case; none gives nothing. "all" gives the sword and
// the rifle only when they are not in hand, never the shotgun, and
// everything else.
void Give(const CommandArgs& args) {
    OnFootPlayer* player = GetLivingOnFootPlayer();
    if (player == nullptr || args.Count() < 2) return;
    const char* item = args[1];
    // The word that gives the rifle belongs to the player, so it is asked for here rather than
    // fixed; when it is empty, only "all" can give the rifle.
    const char* rifleKeyword = player->GetRifleKeyword();
    const bool all = StrIEqual(item, "all");
    const bool ammo = all || StrIEqual(item, "ammo");
    const bool energy = all || StrIEqual(item, "energy");
    const bool grenades = all || StrIEqual(item, "grenades");
    // Naming the rifle gives it even when it is already held; the check for one in hand applies
    // only to "all". The sword below follows the same rule.
    const bool rifle =
        (all && !player->HoldsRifle()) || (!StrIsEmpty(rifleKeyword) && StrIEqual(item, rifleKeyword));
    const bool sword = (all && !player->HoldsSword()) || StrIEqual(item, "sword");
    const bool shotgun = StrIEqual(item, "shotgun");
    const bool abilities = all || StrIEqual(item, "abilities");

    // Weapons are handed over before the ammunition is filled, so with "all" the fill runs on a
    // player who already has the new ones. An unknown item leaves every flag false and nothing
    // happens.
    if (sword) player->ReceiveSword();
    if (rifle) player->ReceiveRifle();
    if (shotgun) player->ReceiveShotgun();
    if (ammo) player->FillAmmunition();
    if (energy) player->FillEnergy();
    if (grenades) player->ReceiveGrenades(kGiveGrenades);
    if (abilities)
        for (int32_t ability = 0; ability < OnFootPlayer::kAbilityCount; ++ability)
            player->AllowAbility(ability);
}

void CompleteGive(const CommandArgs& args, CompletionList& list) {
    // The rifle's keyword is the player's own; with no player, none is
    // offered.
    const OnFootPlayer* player = GetOnFootPlayer();
    const char* rifleKeyword = player != nullptr ? player->GetRifleKeyword() : nullptr;
    static const char* const kItems[] = {"shotgun", "all", "energy", "sword", "grenades", "abilities"};
    const char* command = args.Count() > 0 ? args[0] : "give";
    list.Add("%s %s", command, "ammo");
    if (!StrIsEmpty(rifleKeyword)) list.Add("%s %s", command, rifleKeyword);
    for (const char* item : kItems) list.Add("%s %s", command, item);
}

} // namespace commands

} // namespace kyv::ai
