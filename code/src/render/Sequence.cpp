/*
 * Reads animation sequences from script text, samples them into bone poses, lets a developer menu
 * edit their numbers and writes the edits back into the text. ParseFile takes a one-line form
 * itself and hands the braced form to ParseBlock; both end in the same closing checks, so the
 * sampler meets a settled duration, blend table and pose grid. Sampling picks one, two or four
 * animations from the pose parameters, blends them through shared scratch poses and composes the
 * result, then the layers, onto the target. Save walks the same grammar a second time and replaces
 * just the numbers, leaving the other text as written. The model's sequence lookups stand at the
 * end.
 */
#include "render/Sequence.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "render/DebugMenu.h"
#include "render/RenderModel.h"

namespace kyv {

namespace {

// Starting value for the minimum searches below, and the open end of a pose parameter range or
// cvar range that sets no limit.
constexpr float kFloatMax = 3.4028235e38f;

// The position of a name is the activity's number, so the order must match the activity constants;
// a name inserted in the middle renumbers those after it. A list longer than kActivityCount does
// not compile, while a shorter one leaves null pointers at the end, which LookupIn would pass to
// strcmp.
const char* const kActivityNames[kActivityCount] = {
    "NONE", "IDLE", "ACTIVE", "TRANSITION", "FAKE", "IN", "OUT", "OPEN", "CLOSE", "WALK", "RUN", "GALLOP",
    "ROT_LEFT", "ROT_RIGHT", "ATTACK", "FIRE", "SPEC_ATTACK", "RELAX", "THROW", "ROLL", "STAND_JUMP",
    "STAND_JUMP_STOP", "FALL", "LONG_FALL", "STAND_LANDING", "STAND_LONG_LANDING", "STAND_ATTACK",
    "STAND_ATTACK2", "STAND_ATTACK3", "STAND_ATTACK4", "ATTACK_ROT_LEFT", "ATTACK_ROT_RIGHT",
    "ATTACK_ROT_BACK_LEFT", "ATTACK_ROT_BACK_RIGHT", "STAND_FIRE", "WALK_FIRE", "STAND_BLOCK", "WALK_BLOCK",
    "BLOCK_ROT_LEFT", "BLOCK_ROT_RIGHT", "STRAFE_LEFT", "STRAFE_RIGHT", "SWARM_ISOLATE_STAND",
    "SWARM_ISOLATE_WALK", "KNOCK_DOWN", "KNOCK_DOWN_LEFT", "KNOCK_DOWN_RIGHT", "HARVEST_START",
    "HARVEST_WAIT", "HARVEST_LEAVE", "STAND_AIM", "STAND_AIM_FIRE", "STAND_AIM_FIRE_CYCLE", "STAND_AIM_LEAVE",
    "RUN_AIM_LEAVE", "RUN_JUMP", "RUN_FALL", "RUN_LONG_FALL", "RUN_LANDING", "RUN_STOP_LANDING",
    "RUN_LONG_LANDING", "RUN_SCARY", "RUN_ATTACK", "RUN_FIRE", "RUN_AIM", "RUN_AIM_FIRE",
    "RUN_AIM_FIRE_CYCLE", "WALK_AIM", "WALK_AIM_FIRE", "STAND_AG", "RUN_AG", "ROT_LEFT_AG", "ROT_RIGHT_AG",
    "STAND_AIM_AG", "STAND_AIM_FIRE_AG", "STAND_AIM_FIRE_CYCLE_AG", "WALK_AIM_AG", "WALK_AIM_FIRE_AG",
    "RUN_AIM_AG", "RUN_AIM_FIRE_AG", "RUN_AIM_FIRE_CYCLE_AG", "SIT_AIM_FIRE_AG", "STAND_RELOAD_AG",
    "RUN_RELOAD_AG", "STAND_RELOADED_AG", "RUN_RELOADED_AG", "AIM_ROT_LEFT_AG", "AIM_ROT_RIGHT_AG",
    "AIM_ROT_BACK_LEFT_AG", "AIM_ROT_BACK_RIGHT_AG", "RUN_JUMP_AG", "RUN_FALL_AG", "RUN_LONG_FALL_AG",
    "RUN_LANDING_AG", "RUN_STOP_LANDING_AG", "RUN_LONG_LANDING_AG", "STAND_JUMP_AG", "FALL_AG",
    "LONG_FALL_AG", "STAND_LANDING_AG", "STAND_LONG_LANDING_AG", "ATTACK_KICK_AG", "ATTACK_LOW_KICK_AG",
    "STAND_SHOTGUN", "RUN_SHOTGUN", "ROT_LEFT_SHOTGUN", "ROT_RIGHT_SHOTGUN", "STAND_AIM_SHOTGUN",
    "STAND_AIM_FIRE_SHOTGUN", "RUN_AIM_SHOTGUN", "RUN_AIM_FIRE_SHOTGUN", "WALK_AIM_SHOTGUN",
    "WALK_AIM_FIRE_SHOTGUN", "STAND_HIP_SHOTGUN", "STAND_HIP_FIRE_SHOTGUN", "RUN_HIP_SHOTGUN",
    "RUN_HIP_FIRE_SHOTGUN", "SIT_AIM_FIRE_SHOTGUN", "STAND_RELOAD_SHOTGUN", "RUN_RELOAD_SHOTGUN",
    "AIM_ROT_LEFT_SHOTGUN", "AIM_ROT_RIGHT_SHOTGUN", "AIM_ROT_BACK_LEFT_SHOTGUN",
    "AIM_ROT_BACK_RIGHT_SHOTGUN", "HIP_ROT_LEFT_SHOTGUN", "HIP_ROT_RIGHT_SHOTGUN",
    "HIP_ROT_BACK_LEFT_SHOTGUN", "HIP_ROT_BACK_RIGHT_SHOTGUN", "CASTED_AWAY_FRONT", "CASTED_AWAY_BACK",
    "CASTED_AWAY_LEFT", "CASTED_AWAY_RIGHT", "KNEE_HURT_DOWN", "KNEE_HURT", "KNEE_HURT_UP", "PAIN", "PAIN1",
    "PAIN2", "PAIN3", "BLOCK", "BLOCKED", "EVADE", "EVADE_BACK", "EVADE_LEFT", "EVADE_RIGHT",
    "AGGRESSIVE_IDLE", "THREAT", "TELEPORT_START", "TELEPORT_FINISH", "ATTACK_STEP1", "ATTACK_STEP2",
    "ATTACK_STEP3", "ATTACK_STEP4", "ATTACK_STEP5", "ATTACK_STEP6", "ATTACK_STEP7", "ATTACK_KICK",
    "ATTACK_LOW_KICK", "RUN_ATTACK_STEP1", "RUN_ATTACK_STEP2", "RUN_ATTACK_STEP3", "RUN_ATTACK_STEP4",
    "RUN_ATTACK_STEP5", "RUN_ATTACK_KICK", "SIT_DOWN", "SIT_IDLE", "STAND_UP", "AIM_LOOKING", "AIM_ROT_LEFT",
    "AIM_ROT_RIGHT", "AIM_ROT_BACK_LEFT", "AIM_ROT_BACK_RIGHT", "ROT_BACK_LEFT", "ROT_BACK_RIGHT", "DEVOUR",
    "EXPLORATION", "HANG", "STUN", "DEATH1", "DEATH2", "DEATH3", "SWARM_ISOLATE", "EXPLODE",
    "HUNTER_FATALITY", "SOLDIER_FATALITY", "SOLDIER_FATALITY2", "TERMINATOR_FATALITY", "SPARG_FATALITY",
    "EXPLORER_FATALITY", "GUNNER_FATALITY", "CUSTOM1", "CUSTOM2", "CUSTOM3", "CUSTOM4", "CUSTOM5", "CUSTOM6",
    "CUSTOM7", "CUSTOM8", "CUSTOM9", "CUSTOM10", "CUSTOM11", "CUSTOM12", "CUSTOM13", "CUSTOM14", "CUSTOM15",
    "CUSTOM16", "CUSTOM17", "CUSTOM18", "CUSTOM19", "CUSTOM20", "CUSTOM1_START", "CUSTOM1_LOOP",
    "CUSTOM1_END", "HANDBRAKE", "AGGR_HANDBRAKE", "HORN", "AGGR_HORN", "HEADLIGHT", "AGGR_HEADLIGHT", "TAUNT",
    "TAUNT1", "TAUNT2", "TAUNT3", "NITRO", "CRASH", "CRASH_SOUND", "EVIL", "EVIL_SOUND", "PEACE",
    "PEACE_SOUND", "BONUS", "BONUS_SOUND", "CRIT_DONE", "CRIT_DONE_SOUND", "KILL_ENEMY", "KILL_ENEMY_SOUND",
    "KILL_HUMAN", "KILL_HUMAN_SOUND", "KILL_TRAFFIC", "KILL_TRAFFIC_SOUND", "RAGE_IDLE", "RAGE_LOOK_BACK",
    "RAGE_GEARSHIFT", "GORILLA_IDLE", "GORILLA_LOOK_BACK", "GORILLA_GEARSHIFT", "COYOTE_IDLE",
    "COYOTE_LOOK_BACK", "COYOTE_GEARSHIFT", "MONSTER_IDLE", "MONSTER_LOOK_BACK", "MONSTER_GEARSHIFT",
    "TRAVELLER_IDLE", "TRAVELLER_LOOK_BACK", "TRAVELLER_GEARSHIFT", "BUG_IDLE", "BUG_LOOK_BACK",
    "BUG_GEARSHIFT", "CHAMPION_IDLE", "CHAMPION_LOOK_BACK", "CHAMPION_GEARSHIFT", "BUFFALO_IDLE",
    "BUFFALO_LOOK_BACK", "BUFFALO_GEARSHIFT", "BUCKSHOT_IDLE", "BUCKSHOT_LOOK_BACK", "BUCKSHOT_GEARSHIFT",
    "SANDFISH_IDLE", "SANDFISH_LOOK_BACK", "SANDFISH_GEARSHIFT", "SPRINTER_IDLE", "SPRINTER_LOOK_BACK",
    "SPRINTER_GEARSHIFT", "TITAN_IDLE", "TITAN_LOOK_BACK", "TITAN_GEARSHIFT", "MUSTANG_IDLE",
    "MUSTANG_LOOK_BACK", "MUSTANG_GEARSHIFT", "QUAD_IDLE", "QUAD_LOOK_BACK", "QUAD_GEARSHIFT",
    "FIREBALL_IDLE", "FIREBALL_LOOK_BACK", "FIREBALL_GEARSHIFT", "WORKER_IDLE", "WORKER_LOOK_BACK",
    "WORKER_GEARSHIFT", "WARRIOR_IDLE", "WARRIOR_LOOK_BACK", "WARRIOR_GEARSHIFT", "GALLOPER_IDLE",
    "GALLOPER_LOOK_BACK", "GALLOPER_GEARSHIFT", "ROCK_IDLE", "ROCK_LOOK_BACK", "ROCK_GEARSHIFT",
    "CASTLING_RIGHT_LONG", "CASTLING_LEFT_LONG", "CASTLING_RIGHT_SHORT", "CASTLING_LEFT_SHORT", "MOVE_1",
    "MOVE_2", "MOVE_3", "MOVE_4", "MOVE_5", "MOVE_6", "MOVE_7", "ATTACK_WRESTLING", "FLYING_UP", "FLY",
    "LANDING", "VICTORY", "DEFEND", "APPEARANCE", "BATTLE_GREETING", "BATTLE_VICTORY", "BATTLE_STANCE",
    "BATTLE_MOVE", "NPC_BATTLE_MOVE", "BATTLE_PAIN", "BATTLE_DEATH", "QUICK_ATTACK1", "QUICK_ATTACK2",
    "QUICK_ATTACK3", "QUICK_ATTACK4", "QUICK_ATTACK5", "STRONG_ATTACK1", "STRONG_ATTACK2",
    "NPC_QUICK_ATTACK1", "NPC_QUICK_ATTACK2", "NPC_QUICK_ATTACK3", "NPC_QUICK_ATTACK4", "NPC_QUICK_ATTACK5",
    "NPC_STRONG_ATTACK1", "NPC_STRONG_ATTACK2", "LEAP_FORWARD", "LEAP_BACKWARD", "LEAP_LEFT", "LEAP_RIGHT",
    "ATTACK_BLOCKED1", "ATTACK_BLOCKED2", "ATTACK_BLOCKED3", "NPC_ATTACK_BLOCKED1", "NPC_ATTACK_BLOCKED2",
    "NPC_ATTACK_BLOCKED3", "QTE_IDLE", "QTE_ATTACK1", "QTE_ATTACK2", "QTE_ATTACK_BLOCKED", "QTE_BLOCK",
    "QTE_PARRY", "QTE_PAIN", "QTE_DEATH", "QTE_VICTORY", "QTE_GREETING", "CHARGE", "CAST", "ROUND_ATTACK",
    "RR_IDLE", "RR_MOVE", "RR_NPC_MOVE", "RR_ATTACK", "RR_PAIN", "RR_DEATH",
};

// Position is again the number, and it is also the index into the params array the sampler
// receives: SelectAnimations reads params[poseParameterX] directly. The array a caller passes must
// therefore follow this order and reach at least as far as the parameters its sequences use.
const char* const kPoseParameterNames[kPoseParameterCount] = {
    "MoveYaw", "MovePitch", "MoveRoll", "MoveSpeed", "AimYaw", "AimPitch", "HeadYaw", "HeadPitch",
    "Distance", "Height", "User1", "User2", "User3", "User4", "VehicleSteer", "WheelFLSuspension",
    "WheelFRSuspension", "WheelRLSuspension", "WheelRRSuspension", "AxileFTrans", "AxileFRot", "AxileRTrans",
    "AxileRRot", "WindYaw",
};

// Indexed by frame command number. The numbers are stored in frameCommands and compared again in
// Save, so names and command constants have to stay in step.
const char* const kFrameCommandNames[kFrameCommandCount] = {
    "event", "sound", "effect", "effect_rot_free", "effect_rot_root", "violence_effect", "loop_effect",
    "stop_effect", "child_sound", "child_effect", "set_skin", "ai_jump", "ai_blow", "ai_attack1",
    "ai_attack2", "ai_attack3", "ai_attack4", "footstep_left", "footstep_right", "leg_ik_enable",
    "leg_ik_disable", "ai_start_pull", "ai_stop_pull", "ai_enable_dmg_rcv", "ai_disable_dmg_rcv",
    "start_ragdoll", "snd_footstep", "fatality_harvest", "fatality_ragdoll", "tail_start", "tail_stop",
    "ai_attack1_start", "ai_attack1_stop", "ai_gravity_disable", "ai_gravity_enable", "ai_block", "open",
    "close", "screen_shake", "ai_toggle_light", "info_text", "play_gesture", "script_run", "qte_attack",
};

// Linear search for an exact, case-sensitive match; with a duplicate name the first one wins. A
// null or unknown name gives count, one past the last valid index, so a caller must test the
// result before using it as an index.
int32_t LookupIn(const char* const* names, int32_t count, const char* name) {
    if (name == nullptr) return count;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return count;
}

// ---------------------------------------------------------------------------
// Reading helpers

PathString TokenText(const LexanToken& token) { return token.ToString(); }

bool IsOpenBrace(const LexanToken& token) { return token.IsPunctuation() && token.IsChar('{'); }
bool IsCloseBrace(const LexanToken& token) { return token.IsPunctuation() && token.IsChar('}'); }

// Reads tokens up to the brace that closes depth open braces.
void SkipBlock(Lexan& source, int depth) {
    // The caller has already read the opening brace that depth counts: with depth 1, the text "a {
    // b } c }" is read up to and including the last brace. The end of the input also stops the
    // loop, so an unclosed block does not hang.
    LexanToken token;
    while (depth > 0 && source.ReadToken(token)) {
        if (IsOpenBrace(token)) ++depth;
        if (IsCloseBrace(token)) --depth;
    }
}

// The rest of the line, then a brace block that follows (on any line).
void SkipStatementRest(Lexan& source) {
    source.SkipRestOfLine();
    LexanToken token;
    // The token is peeked at first because anything but an opening brace belongs to the next
    // statement and must stay unread for whoever parses it.
    if (source.PeekToken(token) && IsOpenBrace(token)) {
        source.ReadToken(token);
        SkipBlock(source, 1);
    }
}

// An optional sign and a number on the current line. last receives the
// number token.
bool ReadNumberOnLine(Lexan& source, float& value, LexanToken& last) {
    // Everything has to stand on the current line, so a missing number does not swallow the next
    // statement. On failure value and last are left as they were.
    LexanToken token;
    if (!source.ReadTokenOnLine(token)) return false;
    float sign = 1.0f;
    if (token.IsPunctuation() && (token.IsChar('-') || token.IsChar('+'))) {
        if (token.IsChar('-')) sign = -1.0f;
        if (!source.ReadTokenOnLine(token)) return false;
    }
    if (!token.IsNumber()) {
        // The token that is not a number goes back, so the caller can skip it or read it as the
        // next keyword.
        source.UnreadToken(token);
        return false;
    }
    value = sign * token.GetFloat();
    // Save uses the end of this token as the point where the old number stops and the kept text
    // resumes.
    last = token;
    return true;
}

bool ReadNumberOnLine(Lexan& source, float& value) {
    LexanToken last;
    return ReadNumberOnLine(source, value, last);
}

// Zero, negative and not-a-number times become kMinBlendTime. A positive time passes through
// unchanged, even one below that minimum.
float BlendTime(float seconds) { return seconds > 0.0f ? seconds : kMinBlendTime; }

void LogUnknownActivity(Lexan& source, const char* name) {
    KYV_LOG_ERROR("%s(%d): Unknown activity name '%s'", source.GetSourceName(), source.GetLine(), name);
}

// Checks and stores an animation of the statement; false when it is missing.
bool AddAnimation(Sequence& sequence, RenderModel& model, const char* folder, const LexanToken& file) {
    // The sequence keeps a plain pointer and does not own the animation: Destroy drops the list
    // without deleting its entries. The animations must therefore outlive the sequences that name
    // them.
    const PathString fileName = TokenText(file);
    AnimationData* animation = model.GetAnimation(folder, fileName.c_str());
    if (animation == nullptr) return false;
    sequence.animations.push_back(animation);
    return true;
}

// Gives kFloatMax for a sequence without animations, which is why both callers test for an empty
// list first. Speed plays no part here, unlike in the duration.
float ShortestAnimationLength(const Sequence& sequence) {
    float shortest = kFloatMax;
    for (const AnimationData* a : sequence.animations) shortest = std::min(shortest, a->length);
    return shortest;
}

// Steps after either form: duration, own blend entry, pose parameter and
// grid checks. False (ERROR) for a pose grid that cannot be sampled.
bool FinishSequence(Sequence& sequence, Lexan& source) {
    // The duration is the shortest of the sequence's own animations at its speed and of its
    // layers' finished durations. At speed 2, animations of 3 s and 4 s give 1.5 s, and a layer of
    // 1.2 s lowers that to 1.2 s. With neither animations nor layers it stays kFloatMax.
    float duration = kFloatMax;
    for (const AnimationData* a : sequence.animations) duration = std::min(duration, a->length / sequence.speed);
    for (const Sequence* layer : sequence.layers) duration = std::min(duration, layer->duration);
    sequence.duration = duration;

    // Done after the whole statement is read, because the activity may come later in the block
    // than the blend entries. The added entry makes GetBlendTimeTo answer 0 for the sequence's own
    // activity instead of the default time, unless the script gave a time for it.
    bool hasOwn = false;
    for (const SequenceBlend& b : sequence.blendTable) hasOwn = hasOwn || b.activity == sequence.activity;
    if (!hasOwn) sequence.blendTable.push_back({sequence.activity, 0.0f});

    // Blending along an axis needs two neighbouring animations. With fewer the parameter is
    // dropped, and SelectAnimations then plays the first animation alone.
    if (sequence.poseParameterX != kPoseParameterNone && sequence.GetAnimationCount() < 2)
        sequence.poseParameterX = kPoseParameterNone;
    if (sequence.poseParameterX != kPoseParameterNone && sequence.poseParameterY != kPoseParameterNone) {
        // Widened to 64 bits because two 16-bit sizes are multiplied as int, and 65535 x 65535
        // does not fit there. Spare animations are accepted: a 3 x 2 grid over 7 animations passes
        // and leaves the last one out, while 3 x 3 over 7 fails.
        const uint64_t cells = uint64_t(sequence.gridX) * sequence.gridY;
        if (sequence.gridX < 2 || sequence.gridY < 2 || cells > sequence.GetAnimationCount()) {
            KYV_LOG_ERROR("%s(%d): Sequence '%s': pose grid %u x %u does not fit %u animations", source.GetSourceName(),
                          source.GetLine(), sequence.name.c_str(), unsigned(sequence.gridX), unsigned(sequence.gridY),
                          sequence.GetAnimationCount());
            return false;
        }
    }
    return true;
}

// Reads "X x Y" (also "X xY"); false when the text has another shape.
bool ReadDimension(Lexan& source, uint32_t& x, uint32_t& y) {
    // "3 x 2" arrives as integer, name "x", integer, but "3 x2" as integer and the single name
    // "x2", so the second size may have to be taken from the name's own characters. x and y are
    // written only when the whole text is good.
    LexanToken token;
    if (!source.ReadTokenOnLine(token) || !token.IsInteger()) return false;
    const int32_t first = token.GetInt();
    if (!source.ReadTokenOnLine(token) || !token.IsName() || token.Length() == 0 || token.m_begin[0] != 'x')
        return false;
    int32_t second = 0;
    if (token.Length() == 1) {
        if (!source.ReadTokenOnLine(token) || !token.IsInteger()) return false;
        second = token.GetInt();
    } else {
        second = 0;
        for (const char* p = token.m_begin + 1; p < token.m_end; ++p) {
            // The size is tested before another digit is added, so second cannot pass 655359 and
            // the int does not overflow however many digits follow; the range check below then
            // rejects what is above 65535.
            if (*p < '0' || *p > '9' || second > 65535) return false;
            second = second * 10 + (*p - '0');
        }
    }
    // The sizes are stored in 16-bit fields by the caller, so a larger number has to be refused
    // here instead of being cut off there.
    if (first < 0 || first > 65535 || second < 0 || second > 65535) return false;
    x = uint32_t(first);
    y = uint32_t(second);
    return true;
}

// ---------------------------------------------------------------------------
// Sampling helpers

// Three scratch poses for blending and one for SampleAndBlend.
Pose g_scratch[3];
// Kept apart from g_scratch because SampleAndBlend collects the whole layered pose here while
// Sample overwrites g_scratch for each blended sequence. All four poses are shared by every
// sequence, so two samplings must not run at the same time or inside each other.
Pose g_blendScratch;

// Quat::Multiply is called with its arguments swapped; the order matters since quaternion products
// do not commute. Keeping the swap in one place lets Compose name target and sample in reading
// order.
Quat Hamilton(const Quat& a, const Quat& b) { return Quat::Multiply(b, a); }

// Weight 0 gives a and weight 1 gives b: the position moves on a straight line and the rotation by
// spherical interpolation. The result is built in a local, so it may be assigned over either
// input, as Sample does.
BonePose Interpolate(const BonePose& a, const BonePose& b, float w) {
    BonePose r;
    r.position = a.position + (b.position - a.position) * w;
    r.rotation = Quat::Slerp(a.rotation, b.rotation, w);
    return r;
}

// Adds a sample on top of what the target already holds, which is how layers stack. The positions
// are summed as they are, without turning the sample by the target's rotation, and on an identity
// target the sample comes out alone.
void Compose(BonePose& target, const BonePose& sample) {
    target.rotation = Hamilton(target.rotation, sample.rotation);
    target.position += sample.position;
}

// Visits the set bits of the 256-bit mask in rising order and skips empty words at once. Bit 3 of
// word 1 is bone 35.
template <class Fn>
void ForEachBone(const BoneMask& mask, Fn&& fn) {
    for (uint32_t w = 0; w < 8; ++w) {
        uint32_t bits = mask.words[w];
        while (bits != 0) {
            const uint32_t bit = uint32_t(std::countr_zero(bits));
            // Clears the lowest set bit: 1010 becomes 1000 and then 0, so the loop runs once per
            // bone in the word.
            bits &= bits - 1;
            fn(w * 32 + bit);
        }
    }
}

// Identity for the bones of the mask only (the rest of a scratch pose is
// never read).
void ResetBones(Pose& pose, const BoneMask& mask) {
    ForEachBone(mask, [&](uint32_t b) { pose.bones[b] = BonePose{}; });
}

// b = (v - minimum) / (maximum - minimum), clamped to 0..1; 0 for a
// zero-width interval or a value that is not a number.
float Fraction(float v, float minimum, float maximum) {
    // A reversed interval works too, as both differences change sign: from 10 down to -10, a value
    // of 0 gives -10 / -20 = 0.5.
    const float width = maximum - minimum;
    if (!(width != 0.0f) || !std::isfinite(width)) return 0.0f;
    const float b = (v - minimum) / width;
    // Written as "not greater" so that a not-a-number result also lands on 0; a plain "b <= 0"
    // would let it through into the index arithmetic of AxisCell.
    if (!(b > 0.0f)) return 0.0f;
    return b < 1.0f ? b : 1.0f;
}

// Cell index and weight along one axis of n cells (n >= 2).
void AxisCell(float b, uint32_t n, uint32_t& index, float& weight) {
    // The small reduction keeps the top end inside the last cell. With n = 5 and b = 1, c is about
    // 3.999999, giving index 3 and a weight just under 1, so the pair is animations 3 and 4 and
    // not 4 and a fifth index past the end.
    const float c = (float(n - 1) - 1e-6f) * b;
    uint32_t i = uint32_t(c);
    // With n = 33 and b = 1, the float 32 - 1e-6 rounds to 32; the index is held at 31 and the
    // weight becomes exactly 1, which still selects the last animation.
    if (i > n - 2) i = n - 2; // keeps i + 1 inside the row when 1e-6 is lost to rounding
    index = i;
    weight = c - float(i);
}

// ---------------------------------------------------------------------------
// Developer menu state (one menu at a time, main thread).

struct MenuBinding {
    // The owner of the edited number, kept so that Destroy can tell whether the binding must go
    // with it.
    Sequence* sequence = nullptr;
    // Points into the sequence itself or into an element of its blend or command list. It holds
    // only as long as that list is neither resized nor freed.
    float* value = nullptr;
    float scale = 1.0f; // value shown = stored value x scale
};
MenuBinding g_binding;
// The menu that was open before the sequence menu, run by entry 0 to go back.
debugmenu::Action g_menuBack;
// Set while DebugMenuChoose loads the cvar, so that this load is not taken for an edit by the
// user.
bool g_writingCvar = false;

bool OnParamValueChanged(Cvar* cvar, uintptr_t) {
    // With no binding the change is accepted and goes nowhere. During the menu's own load the new
    // value came from the sequence in the first place, so it is not written back.
    if (g_writingCvar || g_binding.value == nullptr) return true;
    *g_binding.value = cvar->GetFloat() / g_binding.scale;
    return true;
}

// One cvar serves whichever number was chosen last. Its own range is left wide open because the
// limits differ by entry and are passed to the adjuster in DebugMenuChoose.
Cvar g_animParamValue("anim_paramValue", "0.0f", "value edited by the sequence menu", CVAR_NOSAVE, -kFloatMax,
                      kFloatMax, OnParamValueChanged);

// userData is the sequence that was handed to debugmenu::Show, so it has to be alive for as long
// as the menu can call back; Destroy calls debugmenu::Forget for that reason.
void MenuCallback(void* userData, int32_t index, const char*) {
    static_cast<Sequence*>(userData)->DebugMenuChoose(index);
}

} // namespace

Cvar& GetAnimParamValueCvar() { return g_animParamValue; }

// An unknown or null name gives kActivityCount. The number-to-name functions below answer any
// number outside the table with an empty string and not null, so their results can go straight
// into a format string or a menu text.
int32_t LookupActivity(const char* name) { return LookupIn(kActivityNames, kActivityCount, name); }
const char* GetActivityName(int32_t activity) {
    return activity >= 0 && activity < kActivityCount ? kActivityNames[activity] : "";
}
int32_t LookupPoseParameter(const char* name) { return LookupIn(kPoseParameterNames, kPoseParameterCount, name); }
const char* GetPoseParameterName(int32_t parameter) {
    return parameter >= 0 && parameter < kPoseParameterCount ? kPoseParameterNames[parameter] : "";
}
int32_t LookupFrameCommand(const char* name) { return LookupIn(kFrameCommandNames, kFrameCommandCount, name); }
const char* GetFrameCommandName(int32_t command) {
    return command >= 0 && command < kFrameCommandCount ? kFrameCommandNames[command] : "";
}

// ---------------------------------------------------------------------------
// Reading

bool Sequence::ParseFile(Lexan& source, Sequence& sequence, const char* folder, RenderModel& model) {
    // The first line decides the form: a name alone means a braced block follows, and any second
    // token on that line is taken as an animation file. The opening brace of a block therefore has
    // to stand on a later line than the name.
    LexanToken token;
    if (!source.ReadTokenOnLine(token) || !(token.IsName() || token.IsString())) {
        KYV_LOG_ERROR("%s(%d): Expected sequence name", source.GetSourceName(), source.GetLine());
        SkipStatementRest(source);
        return false;
    }
    // Refused before the assignment, since a shortened name could no longer be found by
    // FindSequence or addLayer under its full spelling.
    if (token.Length() > decltype(sequence.name)::kCapacity) {
        KYV_LOG_ERROR("%s(%d): Sequence name '%s' longer than %u characters", source.GetSourceName(),
                      source.GetLine(), TokenText(token).c_str(), unsigned(decltype(sequence.name)::kCapacity));
        // Reads past the rest of the bad statement, including a brace block, so that the caller
        // can go on with the next sequence.
        SkipStatementRest(source);
        return false;
    }
    sequence.name.Assign(token.m_begin, token.m_end);

    LexanToken file;
    if (!source.ReadTokenOnLine(file)) return ParseBlock(sequence, source, folder, model);

    // Short form: name file [activity [weight]] [{ frame commands }]
    if (!AddAnimation(sequence, model, folder, file)) {
        SkipStatementRest(source);
        return false;
    }
    if (source.ReadTokenOnLine(token)) {
        if (IsOpenBrace(token)) {
            // Put back for the check after this chain, which handles a command block on the same
            // line and one on a following line alike.
            source.UnreadToken(token);
        } else {
            const PathString activityName = TokenText(token);
            const int32_t activity = LookupActivity(activityName.c_str());
            // An unknown activity costs only the activity and the weight: the sequence is kept
            // with the values it came with.
            if (activity == kActivityNone) {
                LogUnknownActivity(source, activityName.c_str());
                source.SkipRestOfLine();
            } else {
                sequence.activity = activity;
                if (source.ReadTokenOnLine(token)) {
                    if (token.IsInteger()) {
                        sequence.weight = token.GetInt();
                    } else if (IsOpenBrace(token)) {
                        source.UnreadToken(token);
                    } else {
                        KYV_LOG_ERROR("%s(%d): Unknown token '%s'", source.GetSourceName(), source.GetLine(),
                                      TokenText(token).c_str());
                        source.SkipRestOfLine();
                    }
                }
            }
        }
    }
    // The peek crosses line ends, so the block may open on the next line. Command times from this
    // form stay in seconds; only ParseBlock turns them into fractions.
    if (source.PeekToken(token) && IsOpenBrace(token)) ParseFrameCommands(sequence, source);
    return FinishSequence(sequence, source);
}

bool Sequence::ParseBlock(Sequence& sequence, Lexan& source, const char* folder, RenderModel& model) {
    LexanToken token;
    if (!source.ReadToken(token) || !IsOpenBrace(token)) {
        KYV_LOG_ERROR("%s(%d): Unknown token '%s'", source.GetSourceName(), source.GetLine(),
                      TokenText(token).c_str());
        return false;
    }
    // A statement that cannot be read ends the sequence: skip to the block's end.
    auto fail = [&]() {
        // Assumes that exactly the statement's own brace is open. Every branch that calls this
        // must first have read inner blocks to their end and put back a closing brace it took by
        // mistake, or the skip would run on into the next sequence.
        SkipBlock(source, 1);
        return false;
    };
    bool dimensionGiven = false;
    bool closed = false;
    // Statements may come in any order, so whatever depends on several of them (the derived grid,
    // command fractions, duration) waits until the closing brace has been read.
    while (source.ReadToken(token)) {
        if (IsCloseBrace(token)) {
            closed = true;
            break;
        }
        const PathString keyword = TokenText(token);
        const char* k = keyword.c_str();
        if (std::strcmp(k, "file") == 0) {
            LexanToken file;
            if (!source.ReadTokenOnLine(file) || !AddAnimation(sequence, model, folder, file)) return fail();
        } else if (std::strcmp(k, "files") == 0) {
            const bool read = source.ReadToken(token);
            if (!read || !IsOpenBrace(token)) {
                KYV_LOG_ERROR("%s(%d): Unknown token '%s'", source.GetSourceName(), source.GetLine(),
                              TokenText(token).c_str());
                // The token may be the brace that closes the statement.
                if (read) source.UnreadToken(token);
                return fail();
            }
            // After a missing animation the list is still read to its closing brace, without
            // adding more. That brings the depth back to one open brace, as fail() expects.
            bool missing = false;
            while (source.ReadToken(token) && !IsCloseBrace(token)) {
                if (!missing && !AddAnimation(sequence, model, folder, token)) missing = true;
            }
            if (missing) return fail();
        } else if (std::strcmp(k, "activity") == 0) {
            if (!source.ReadTokenOnLine(token)) {
                LogUnknownActivity(source, "");
                // A bad activity is logged and passed over while the rest of the block is still
                // read; a missing animation or pose parameter ends the sequence instead.
                continue;
            }
            const PathString activityName = TokenText(token);
            const int32_t activity = LookupActivity(activityName.c_str());
            if (activity == kActivityNone) {
                LogUnknownActivity(source, activityName.c_str());
                source.SkipRestOfLine();
                continue;
            }
            sequence.activity = activity;
            if (source.ReadTokenOnLine(token)) {
                if (token.IsInteger()) {
                    sequence.weight = token.GetInt();
                } else {
                    // The weight is optional. Any other token on the line is put back and becomes
                    // the next keyword of the block.
                    source.UnreadToken(token);
                }
            }
        } else if (std::strcmp(k, "poseParameter") == 0 || std::strcmp(k, "poseParameterX") == 0 ||
                   std::strcmp(k, "poseParameterY") == 0) {
            // Plain "poseParameter" means the X axis. The two bounds are stored as written, even
            // with the minimum above the maximum, which Fraction and GetPoseParameterRange both
            // allow for.
            const bool isY = std::strcmp(k, "poseParameterY") == 0;
            PathString parameterName;
            if (source.ReadTokenOnLine(token)) parameterName = TokenText(token);
            const int32_t parameter = LookupPoseParameter(parameterName.c_str());
            if (parameter == kPoseParameterNone) {
                KYV_LOG_ERROR("%s(%d): Unknown pose parameter name '%s'", source.GetSourceName(), source.GetLine(),
                              parameterName.c_str());
                return fail();
            }
            float minimum = 0.0f;
            float maximum = 0.0f;
            if (!ReadNumberOnLine(source, minimum)) {
                KYV_LOG_ERROR("%s(%d): Expected pose parameter minimum interval", source.GetSourceName(),
                              source.GetLine());
                return fail();
            }
            if (!ReadNumberOnLine(source, maximum)) {
                KYV_LOG_ERROR("%s(%d): Expected pose parameter maximum interval", source.GetSourceName(),
                              source.GetLine());
                return fail();
            }
            if (isY) {
                sequence.poseParameterY = parameter;
                sequence.minY = minimum;
                sequence.maxY = maximum;
            } else {
                sequence.poseParameterX = parameter;
                sequence.minX = minimum;
                sequence.maxX = maximum;
            }
        } else if (std::strcmp(k, "dimension") == 0) {
            uint32_t x = 0;
            uint32_t y = 0;
            if (!ReadDimension(source, x, y)) {
                KYV_LOG_ERROR("%s(%d): Expected dimension string in format X x Y", source.GetSourceName(),
                              source.GetLine());
                return fail();
            }
            sequence.gridX = uint16_t(x);
            sequence.gridY = uint16_t(y);
            // Keeps the grid derived from the animation count from replacing these sizes after the
            // block ends.
            dimensionGiven = true;
        } else if (std::strcmp(k, "addLayer") == 0) {
            PathString layerName;
            if (source.ReadTokenOnLine(token)) layerName = TokenText(token);
            // The lookup covers the sequences the model holds at this moment, so a layer has to be
            // in its list before the sequence that uses it is read. Naming the sequence itself is
            // refused, as it would be composed onto itself.
            Sequence* layer = model.FindSequence(layerName.c_str());
            if (layer == nullptr || layer == &sequence) {
                KYV_LOG_ERROR("%s(%d): Unknown sequence name '%s'", source.GetSourceName(), source.GetLine(),
                              layerName.c_str());
                return fail();
            }
            // Counts the layer together with the layers it brings along: a layer with two of its
            // own needs three free places.
            if (sequence.layers.size() + 1 + layer->layers.size() > kMaxSequenceLayers) {
                KYV_LOG_ERROR("%s(%d): Sequence '%s' would have more than %u layers", source.GetSourceName(),
                              source.GetLine(), sequence.name.c_str(), uint32_t(kMaxSequenceLayers));
                return fail();
            }
            sequence.layers.push_back(layer);
            // The nested layers are copied into this list, so sampling and range queries need no
            // recursion. The copy is made once, and a later change to the layer's own list is not
            // followed here.
            for (Sequence* own : layer->layers) sequence.layers.push_back(own);
        } else if (std::strcmp(k, "defaultSpeed") == 0 || std::strcmp(k, "speed") == 0 ||
                   std::strcmp(k, "defaultBlendTime") == 0 || std::strcmp(k, "randTime") == 0 ||
                   std::strcmp(k, "defaultBlendFrames") == 0) {
            float value = 0.0f;
            if (!ReadNumberOnLine(source, value)) {
                KYV_LOG_ERROR("%s(%d): Unknown token '%s'", source.GetSourceName(), source.GetLine(), k);
                return fail();
            }
            // Among the keywords of this branch only "speed" starts with s, so one character is
            // enough; a new keyword starting with s would end up here as well.
            if (k[0] == 's' || std::strcmp(k, "defaultSpeed") == 0) {
                sequence.speed = value;
            } else if (std::strcmp(k, "defaultBlendTime") == 0) {
                sequence.defaultBlendTime = BlendTime(value);
            } else if (std::strcmp(k, "defaultBlendFrames") == 0) {
                sequence.defaultBlendTime = BlendTime(value * kSecondsPerFrame);
            } else {
                // Held to 0..1; a value that is not a number also becomes 0.
                sequence.randomStart = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
            }
        } else if (std::strcmp(k, "blendTimeTo") == 0 || std::strcmp(k, "blendFramesTo") == 0) {
            PathString activityName;
            if (source.ReadTokenOnLine(token)) activityName = TokenText(token);
            const int32_t activity = LookupActivity(activityName.c_str());
            float value = 0.0f;
            // Read before the activity is judged, but a missing number matters only for a known
            // activity: an unknown name is reported as recoverable and its line skipped.
            const bool hasValue = ReadNumberOnLine(source, value);
            if (activity == kActivityNone) {
                source.RecoverableError("Unknown activity name '%s'", activityName.c_str());
                source.SkipRestOfLine();
                continue;
            }
            if (!hasValue) {
                KYV_LOG_ERROR("%s(%d): Unknown token '%s'", source.GetSourceName(), source.GetLine(), k);
                return fail();
            }
            // The sixth character tells "blendFramesTo" from "blendTimeTo", so only the first is
            // converted from frames to seconds. Entries are appended in script order, and with two
            // for one activity GetBlendTimeTo uses the earlier.
            if (k[5] == 'F') value *= kSecondsPerFrame;
            sequence.blendTable.push_back({activity, BlendTime(value)});
        } else if (std::strcmp(k, "transition") == 0) {
            int32_t ends[2] = {kActivityNone, kActivityNone};
            // Both names are looked up even when the first is unknown, so both errors are logged
            // in one pass. The block goes on either way, with the end that failed holding whatever
            // the lookup gave.
            for (int32_t& end : ends) {
                PathString activityName;
                if (source.ReadTokenOnLine(token)) activityName = TokenText(token);
                end = LookupActivity(activityName.c_str());
                if (end == kActivityNone) LogUnknownActivity(source, activityName.c_str());
            }
            sequence.transitionFrom = ends[0];
            sequence.transitionTo = ends[1];
        } else if (std::strcmp(k, "fc") == 0) {
            ParseFrameCommands(sequence, source);
        } else {
            KYV_LOG_ERROR("%s(%d): Unknown token '%s'", source.GetSourceName(), source.GetLine(), k);
            return fail();
        }
    }
    // The input ended inside the block, so there is nothing left to skip and fail() is not used.
    if (!closed) {
        KYV_LOG_ERROR("%s(%d): Sequence '%s': block not closed", source.GetSourceName(), source.GetLine(),
                      sequence.name.c_str());
        return false;
    }
    // Block form only: the grid from the count, and command times as fractions.
    if (sequence.poseParameterY != kPoseParameterNone && !dimensionGiven) {
        // Takes the nearest square at or below the count as the width, then as many full rows as
        // fit: 12 animations give 3 x 4, and 7 give 2 x 3 with one left over. Two or three
        // animations give a width of 1, which FinishSequence rejects when both axes have a
        // parameter.
        const uint32_t count = sequence.GetAnimationCount();
        uint32_t x = uint32_t(std::sqrt(double(count)));
        while (uint64_t(x + 1) * (x + 1) <= count) ++x;
        while (uint64_t(x) * x > count) --x;
        sequence.gridX = uint16_t(std::min<uint32_t>(x, 65535));
        sequence.gridY = uint16_t(x > 0 ? std::min<uint32_t>(count / x, 65535) : 0);
    }
    // Done at the end because an fc block may come before the files it refers to. A command at 0.5
    // s with a shortest animation of 2 s is stored as 0.25. Without animations, or with a shortest
    // length of 0, the times stay in seconds.
    if (!sequence.animations.empty()) {
        const float shortest = ShortestAnimationLength(sequence);
        if (shortest > 0.0f)
            for (SequenceFrameCommand& command : sequence.frameCommands) command.time /= shortest;
    }
    return FinishSequence(sequence, source);
}

// Appends the commands of one brace block, with times in seconds. A bad line is logged and dropped
// while the others are kept, and nothing is returned, so a command error does not fail the
// sequence.
void Sequence::ParseFrameCommands(Sequence& sequence, Lexan& source) {
    LexanToken token;
    const bool read = source.ReadToken(token);
    if (!read || !IsOpenBrace(token)) {
        KYV_LOG_ERROR("%s(%d): Unknown token '%s'", source.GetSourceName(), source.GetLine(),
                      TokenText(token).c_str());
        // The token may be the brace that closes the statement.
        if (read) source.UnreadToken(token);
        return;
    }
    while (source.ReadToken(token)) {
        if (IsCloseBrace(token)) return;
        const bool isTime = token.Equals("time");
        const bool isFrame = token.Equals("frame");
        float time = 0.0f;
        if ((!isTime && !isFrame) || !ReadNumberOnLine(source, time)) {
            KYV_LOG_ERROR("Expect 'time' while parse frame commands in '%s'", sequence.name.c_str());
            source.SkipRestOfLine();
            continue;
        }
        // Frames and seconds are stored alike after this point; Save reads the keyword from the
        // text again to know which unit to write.
        if (isFrame) time *= kSecondsPerFrame;
        PathString commandName;
        if (source.ReadTokenOnLine(token)) commandName = TokenText(token);
        const int32_t command = LookupFrameCommand(commandName.c_str());
        if (command == kFrameCommandNone) {
            KYV_LOG_ERROR("Can't find frame command type '%s' in '%s'", commandName.c_str(), sequence.name.c_str());
            source.SkipRestOfLine();
            continue;
        }
        // The parameters: the line's remaining tokens joined by single spaces.
        std::string params;
        while (source.ReadTokenOnLine(token)) {
            if (IsCloseBrace(token)) {
                // A command may share its line with the closing brace. The brace goes back so that
                // the outer loop ends the block and does not take it for a parameter.
                source.UnreadToken(token);
                break;
            }
            // Spacing is evened out: "a    b" is stored as "a b".
            if (!params.empty()) params += ' ';
            params.append(token.m_begin, token.Length());
        }
        SequenceFrameCommand entry;
        entry.time = time;
        entry.command = command;
        if (!params.empty()) {
            // The text buffer is a fixed array shared by all commands of the sequence, and
            // paramTextUsed grows only after this check, so the subtraction cannot wrap. The extra
            // byte is the terminating zero; a text of 10 characters takes 11.
            const uint64_t room = kSequenceParamTextSize - sequence.paramTextUsed;
            if (uint64_t(params.size()) + 1 > room) {
                KYV_LOG_ERROR("%s(%d): Sequence '%s': no room for the parameters of '%s' (%zu bytes, %u left), "
                              "command dropped",
                              source.GetSourceName(), source.GetLine(), sequence.name.c_str(), commandName.c_str(),
                              params.size() + 1, unsigned(room));
                // The entry has not been appended yet, so the whole command is left out and not
                // stored without its parameters.
                continue;
            }
            char* text = sequence.paramText + sequence.paramTextUsed;
            std::memcpy(text, params.c_str(), params.size() + 1);
            sequence.paramTextUsed += uint32_t(params.size() + 1);
            // Points into the sequence's own buffer. A sequence copied or moved to another address
            // would carry pointers to the old one, so it has to stay where it was parsed.
            entry.params = text;
        }
        sequence.frameCommands.push_back(entry);
    }
}

// ---------------------------------------------------------------------------
// Queries

float Sequence::GetBlendTimeTo(int32_t activityTo) const {
    // The first entry for the activity wins. The sequence's own activity is in the table once it
    // has been parsed, so a change to the same activity does not reach the default.
    for (const SequenceBlend& b : blendTable)
        if (b.activity == activityTo) return b.time;
    return defaultBlendTime;
}

bool Sequence::UsesMoveYaw() const {
    auto uses = [](const Sequence& s) {
        return s.poseParameterX == kPoseParameterMoveYaw || s.poseParameterY == kPoseParameterMoveYaw;
    };
    if (uses(*this)) return true;
    // One level is enough, because addLayer has already copied nested layers into this list.
    for (const Sequence* layer : layers)
        if (uses(*layer)) return true;
    return false;
}

bool Sequence::GetPoseParameterRange(int32_t parameter, float& minimum, float& maximum) const {
    minimum = -kFloatMax;
    maximum = kFloatMax;
    bool used = false;
    auto own = [&](const Sequence& s, float& lo, float& hi) {
        // The bounds are ordered here since a script may give them reversed. When one parameter
        // drives both axes, the X interval is the one reported.
        if (s.poseParameterX == parameter) {
            lo = std::min(s.minX, s.maxX);
            hi = std::max(s.minX, s.maxX);
            return true;
        }
        if (s.poseParameterY == parameter) {
            lo = std::min(s.minY, s.maxY);
            hi = std::max(s.minY, s.maxY);
            return true;
        }
        return false;
    };
    if (parameter < 0 || parameter >= kPoseParameterCount) return false;
    used = own(*this, minimum, maximum);
    // Layers are kept flat (a layer's own layers follow it), so each reports
    // only its own interval.
    for (const Sequence* layer : layers) {
        float lo = 0.0f;
        float hi = 0.0f;
        if (!own(*layer, lo, hi)) continue;
        // The first interval found replaces the open range. Merging it with min and max would
        // leave the range open, as nothing is below -kFloatMax.
        if (!used) {
            minimum = lo;
            maximum = hi;
        } else {
            minimum = std::min(minimum, lo);
            maximum = std::max(maximum, hi);
        }
        used = true;
    }
    return used;
}

void Sequence::Destroy() {
    // The binding may point into the lists freed below, and a later cvar change would then write
    // into released memory. This and the menu's reference to the sequence have to go first.
    if (g_binding.sequence == this) g_binding = MenuBinding{};
    debugmenu::Forget(this);
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity. The animations and layers themselves are left alone, as the lists hold plain
    // pointers.
    std::vector<AnimationData*>().swap(animations);
    std::vector<Sequence*>().swap(layers);
    std::vector<SequenceFrameCommand>().swap(frameCommands);
    std::vector<SequenceBlend>().swap(blendTable);
    paramTextUsed = 0;
}

// ---------------------------------------------------------------------------
// Sampling

uint32_t Sequence::SelectAnimations(const AnimationData** out, const float* params, float* weights) const {
    // Returns how many animations to blend: 0, 1, 2 or 4. The caller provides room for four
    // pointers and two weights; weights[0] is the share along X and weights[1] along Y, the latter
    // written only for four. With no animations nothing is written.
    const uint32_t count = GetAnimationCount();
    if (count == 0) return 0;
    if (poseParameterX < 0 || poseParameterX >= kPoseParameterCount || count < 2 || params == nullptr) {
        out[0] = animations[0];
        weights[0] = 1.0f;
        return 1;
    }
    const float bx = Fraction(params[poseParameterX], minX, maxX);
    // Without a usable second axis all animations form one row along X: with five of them and a
    // fraction of 0.6, the pair is 2 and 3 with a weight of about 0.4.
    if (poseParameterY < 0 || poseParameterY >= kPoseParameterCount || gridX < 2 || gridY < 2 ||
        uint64_t(gridX) * gridY > count) {
        uint32_t i = 0;
        AxisCell(bx, count, i, weights[0]);
        out[0] = animations[i];
        out[1] = animations[i + 1];
        return 2;
    }
    const float by = Fraction(params[poseParameterY], minY, maxY);
    uint32_t ix = 0;
    uint32_t iy = 0;
    AxisCell(bx, gridX, ix, weights[0]);
    AxisCell(by, gridY, iy, weights[1]);
    // Animations are listed row by row with X running fastest. In a 3 x 2 grid, cell (1, 0) takes
    // entries 1 and 2 from the first row and 4 and 5 from the second.
    out[0] = animations[ix + gridX * iy];
    out[1] = animations[ix + 1 + gridX * iy];
    out[2] = animations[ix + gridX * (iy + 1)];
    out[3] = animations[ix + 1 + gridX * (iy + 1)];
    return 4;
}

// Composes this sequence alone onto pose, without its layers, and adds the bones of the chosen
// animations to the caller's masks. A sequence without animations changes neither pose nor masks.
void Sequence::Sample(float t, const float* params, Pose& pose, BoneMask& maskA, BoneMask& maskB) const {
    const AnimationData* used[4] = {};
    float weights[2] = {1.0f, 0.0f};
    const uint32_t n = SelectAnimations(used, params, weights);
    if (n == 0) return;
    if (n == 1) {
        // One animation needs no blending, so it goes to the pose directly and the scratch poses
        // are not touched.
        SourceAnimation::Sample(*used[0], t, pose);
    } else if (n == 2) {
        // The union includes bones that only one of the two animations has. The reset gives such a
        // bone identity on the other side, where the shared scratch pose could still hold values
        // of an earlier call.
        BoneMask both = used[0]->maskA;
        both |= used[1]->maskA;
        ResetBones(g_scratch[0], both);
        ResetBones(g_scratch[1], both);
        SourceAnimation::SampleInto(*used[0], t, g_scratch[0]);
        SourceAnimation::SampleInto(*used[1], t, g_scratch[1]);
        const float w = weights[0];
        ForEachBone(both, [&](uint32_t b) {
            Compose(pose.bones[b], Interpolate(g_scratch[0].bones[b], g_scratch[1].bones[b], w));
        });
    } else {
        BoneMask first = used[0]->maskA;
        first |= used[1]->maskA;
        BoneMask second = used[2]->maskA;
        second |= used[3]->maskA;
        BoneMask all = first;
        all |= second;
        const float wx = weights[0];
        const float wy = weights[1];
        // Pair (0, 1) into scratch 0, pair (2, 3) into scratch 1.
        for (int pair = 0; pair < 2; ++pair) {
            Pose& into = g_scratch[pair];
            Pose& other = g_scratch[2];
            // Both results are reset over all four animations' bones, because the last step reads
            // every one of them from both. A bone found only in the first pair then blends against
            // identity in the second. The helper pose is reset again for the second pair, which
            // finds it used by the first.
            ResetBones(into, all);
            ResetBones(other, all);
            SourceAnimation::SampleInto(*used[2 * pair], t, into);
            SourceAnimation::SampleInto(*used[2 * pair + 1], t, other);
            ForEachBone(pair == 0 ? first : second,
                        [&](uint32_t b) { into.bones[b] = Interpolate(into.bones[b], other.bones[b], wx); });
        }
        ForEachBone(all, [&](uint32_t b) {
            Compose(pose.bones[b], Interpolate(g_scratch[0].bones[b], g_scratch[1].bones[b], wy));
        });
    }
    // The masks take in every chosen animation whatever its weight, so a bone counts as posed even
    // when its share is close to 0.
    for (uint32_t i = 0; i < n; ++i) {
        maskA |= used[i]->maskA;
        maskB |= used[i]->maskB;
    }
}

void Sequence::SampleLayers(float t, const float* params, Pose& pose, BoneMask& maskA, BoneMask& maskB) const {
    Sample(t, params, pose, maskA, maskB);
    // Layers go on top in list order, at the same time and with the same parameters. Sample is
    // called and not SampleLayers, since a layer's own layers are already in this list and would
    // otherwise be added twice.
    for (const Sequence* layer : layers) layer->Sample(t, params, pose, maskA, maskB);
}

// Builds the full layered pose from a reset scratch pose and then moves destination towards it by
// weight. maskA goes in with the bones posed so far and comes out with this sequence's bones
// added, so one mask should be carried through a chain of calls on the same destination.
void Sequence::SampleAndBlend(BoneMask& maskA, float t, float weight, const float* params, Pose& destination,
                              BoneMask& maskB) const {
    BoneMask sampledA;
    BoneMask sampledB;
    ResetPose(g_blendScratch);
    SampleLayers(t, params, g_blendScratch, sampledA, sampledB);
    // Merged before the weight is looked at, so the masks report this sequence's bones even when
    // it has no effect on the destination.
    maskA |= sampledA;
    maskB |= sampledB;
    if (!(weight > 0.0f)) return; // weight 0 keeps the destination exactly
    // Every bone of the caller's mask moves: a bone an earlier sequence
    // posed and this one does not fades towards this one's rest pose.
    if (weight >= 1.0f) {
        // At full weight the pose is copied, which avoids the interpolation and its rounding.
        ForEachBone(maskA, [&](uint32_t b) { destination.bones[b] = g_blendScratch.bones[b]; });
        return;
    }
    ForEachBone(maskA, [&](uint32_t b) {
        destination.bones[b] = Interpolate(destination.bones[b], g_blendScratch.bones[b], weight);
    });
}

// Follows the selection and blend order of Sample for a single bone, without using the shared
// scratch poses. Layers are left out, and the result is identity when there are no animations or
// the bone number is too high.
void Sequence::SampleBone(BonePose& out, uint32_t bone, float t, const float* params) const {
    out = BonePose{};
    const AnimationData* used[4] = {};
    float weights[2] = {1.0f, 0.0f};
    const uint32_t n = SelectAnimations(used, params, weights);
    if (n == 0 || bone >= kMaxPoseBones) return;
    BonePose s[4];
    for (uint32_t i = 0; i < n; ++i) SourceAnimation::SampleBoneTrack(s[i], bone, *used[i], t);
    if (n == 1) {
        Compose(out, s[0]);
    } else if (n == 2) {
        Compose(out, Interpolate(s[0], s[1], weights[0]));
    } else {
        // First along X within each row, then along Y between the rows, as in Sample; spherical
        // interpolation depends on the order, so another one could give a slightly different
        // rotation.
        Compose(out, Interpolate(Interpolate(s[0], s[1], weights[0]), Interpolate(s[2], s[3], weights[0]),
                                 weights[1]));
    }
}

// ---------------------------------------------------------------------------
// Developer menu

void Sequence::DebugMenuText(std::string& out) const {
    // The order of the entries is a contract with DebugMenuChoose, which gets only an index: three
    // fixed entries, then the blend entries, then the commands. An entry added here needs its
    // place in the index arithmetic there.
    out = "<-back;speed;defaultBlendTime;";
    for (const SequenceBlend& b : blendTable) {
        out += "blendTimeTo ";
        out += GetActivityName(b.activity);
        out += ';';
    }
    for (const SequenceFrameCommand& c : frameCommands) {
        out += "fc ";
        out += GetFrameCommandName(c.command);
        out += ';';
    }
}

bool Sequence::ShowDebugMenu() {
    // Remembered before the new menu is shown, while Current() still answers with the menu to
    // return to.
    g_menuBack = debugmenu::Current();
    debugmenu::RegisterRemembered(&g_menuBack);
    std::string text;
    DebugMenuText(text);
    return debugmenu::Show(MenuCallback, this, text.c_str());
}

bool Sequence::DebugMenuChoose(int32_t index) {
    // With two blend entries and three commands, indices 0 to 2 are the fixed entries, 3 and 4 the
    // blend times and 5 to 7 the commands; index 6 is the second command, and 8 is already
    // outside.
    const int32_t blendStart = 3;
    const int32_t commandStart = blendStart + int32_t(blendTable.size());
    const int32_t end = commandStart + int32_t(frameCommands.size());
    if (index < 0 || index >= end) {
        // Outside the list: show the menu again.
        std::string text;
        DebugMenuText(text);
        // Shown directly and not through ShowDebugMenu, which would take the current menu as the
        // new way back and lose the one remembered before.
        debugmenu::Show(MenuCallback, this, text.c_str());
        return false;
    }
    if (index == 0) {
        g_menuBack.Run();
        return true;
    }
    MenuBinding binding;
    binding.sequence = this;
    float lo = 0.0f;
    float hi = 1.0f;
    if (index == 1) {
        binding.value = &speed;
        lo = 0.5f;
        hi = 2.0f;
    } else if (index == 2) {
        binding.value = &defaultBlendTime;
    } else if (index < commandStart) {
        binding.value = &blendTable[size_t(index - blendStart)].time;
    } else {
        binding.value = &frameCommands[size_t(index - commandStart)].time;
        hi = duration;
    }
    g_binding = binding;
    // The binding is set first and the flag held around SetFloat, so the cvar takes on the chosen
    // number without the change callback treating it as an edit.
    g_writingCvar = true;
    g_animParamValue.SetFloat(*binding.value * binding.scale);
    g_writingCvar = false;
    char line[128];
    // Opens the value adjuster on the shared cvar with the limits of this entry: 0.5 to 2 for
    // speed, 0 to 1 for blend times and 0 to the duration for commands.
    std::snprintf(line, sizeof(line), "set adjuster_enable 1;adjuster_addCvar anim_paramValue %f %f;", double(lo),
                  double(hi));
    GetCommandBuffer().Append(line);
    return true;
}

// ---------------------------------------------------------------------------
// Saving

bool Sequence::Save(Lexan& source, const char*& copied, std::string& out, const char* textEnd) const {
    // source must already be past the sequence's name, as ParseFile is after reading it, and its
    // tokens must point into the text that copied runs through. copied marks how far the text has
    // gone into out; what follows the last change stays uncopied for the caller. False means a
    // brace was missing or the text ended early.
    char number[64];
    const char* const textStart = copied;
    // Only text of the caller's buffer is rewritten.
    auto inText = [&](const char* p) { return p >= textStart && (textEnd == nullptr || p <= textEnd); };
    // Copies the text up to after the token before the number, then the value.
    auto replace = [&](const char* keepUntil, const char* numberEnd, float value) {
        // The checks keep the copying strictly forward: a position outside the text or before
        // copied leaves everything as it is. Otherwise the old number, with any sign and spacing
        // before it, falls between keepUntil and numberEnd and is dropped.
        if (!inText(keepUntil) || !inText(numberEnd) || keepUntil < copied || numberEnd < keepUntil) return;
        out.append(copied, size_t(keepUntil - copied));
        std::snprintf(number, sizeof(number), " %5.3f", double(value));
        out += number;
        copied = numberEnd;
    };
    // The counterpart of the division in ParseBlock. Without animations the stored times are still
    // seconds, so the factor is 1.
    const float shortest = animations.empty() ? 1.0f : ShortestAnimationLength(*this);
    // Counts over all command blocks of the sequence, as the parser gathers them in one list in
    // the same order.
    uint32_t commandIndex = 0;
    // A frame command block; times go back to seconds (block form times are
    // fractions of the shortest animation).
    auto saveCommands = [&](bool blockForm) {
        LexanToken token;
        if (!source.ReadToken(token) || !IsOpenBrace(token)) return false;
        while (source.ReadToken(token)) {
            if (IsCloseBrace(token)) return true;
            const bool isFrame = token.Equals("frame");
            if (!isFrame && !token.Equals("time")) {
                source.SkipRestOfLine();
                continue;
            }
            const LexanToken keyword = token;
            float value = 0.0f;
            LexanToken last;
            if (!ReadNumberOnLine(source, value, last)) {
                source.SkipRestOfLine();
                continue;
            }
            PathString commandName;
            if (source.ReadTokenOnLine(token)) commandName = TokenText(token);
            const int32_t command = LookupFrameCommand(commandName.c_str());
            // The text may hold commands the parser dropped, such as unknown names. The index
            // moves on only when the command numbers agree, so a dropped line keeps its text and
            // does not shift the ones after it.
            if (command != kFrameCommandNone && commandIndex < frameCommands.size() &&
                frameCommands[commandIndex].command == command) {
                // A stored fraction of 0.25 with a shortest animation of 2 s is 0.5 s, written as
                // 0.500 after "time" and as 12.000 after "frame".
                float seconds = frameCommands[commandIndex].time * (blockForm ? shortest : 1.0f);
                replace(keyword.m_end, last.m_end, isFrame ? seconds * 24.0f : seconds);
                ++commandIndex;
            }
            while (source.ReadTokenOnLine(token)) {
                if (IsCloseBrace(token)) {
                    source.UnreadToken(token);
                    break;
                }
            }
        }
        return false;
    };

    LexanToken token;
    // The same test as in ParseFile: more text on the name's line means the short form. That form
    // has no place for speed or blend time, so only command times are rewritten.
    if (source.ReadTokenOnLine(token)) {
        // Short form: the rest of the line, then an optional command block.
        source.SkipRestOfLine();
        if (source.PeekToken(token) && IsOpenBrace(token)) {
            if (!saveCommands(false)) return false;
        }
        return true;
    }
    if (!source.ReadToken(token) || !IsOpenBrace(token)) return false;
    bool hasSpeed = false;
    bool hasBlendTime = false;
    while (source.ReadToken(token)) {
        if (IsCloseBrace(token)) {
            // A brace that does not lie in the uncopied text gives no place to insert anything, so
            // the sequence counts as done with its text unchanged.
            if (!inText(token.m_begin) || !inText(token.m_end) || token.m_begin < copied) return true;
            // Missing statements go on their own lines before the closing brace.
            const char* lineStart = token.m_begin;
            while (lineStart > copied && lineStart[-1] != '\n') --lineStart;
            // When only blanks stand before the brace, the new lines go in at the start of its
            // line and the brace keeps its indent. Otherwise they go directly before the brace,
            // with a line break put in front.
            bool blankBefore = true;
            for (const char* p = lineStart; p < token.m_begin; ++p) blankBefore = blankBefore && (*p == ' ' || *p == '\t');
            const char* insertAt = blankBefore ? lineStart : token.m_begin;
            std::string lines;
            // Speed is added only when it is more than 0.001 away from 1, so an ordinary sequence
            // gets no needless line. A missing default blend time is added whatever its value.
            if (!hasSpeed && std::fabs(speed - 1.0f) > 0.001f) {
                std::snprintf(number, sizeof(number), "\tspeed %5.3f\n", double(speed));
                lines += number;
            }
            if (!hasBlendTime) {
                std::snprintf(number, sizeof(number), "\tdefaultBlendTime %5.3f\n", double(defaultBlendTime));
                lines += number;
            }
            if (!lines.empty()) {
                if (!blankBefore) lines.insert(lines.begin(), '\n');
                out.append(copied, size_t(insertAt - copied));
                out += lines;
                copied = insertAt;
            }
            // Copies up to and including the brace, so after a block copied points just behind it.
            out.append(copied, size_t(token.m_end - copied));
            copied = token.m_end;
            return true;
        }
        const LexanToken keyword = token;
        float value = 0.0f;
        LexanToken last;
        if (keyword.Equals("speed") || keyword.Equals("defaultSpeed")) {
            // Noted even when no number follows, so that a statement already present is not added
            // a second time at the closing brace.
            hasSpeed = true;
            if (ReadNumberOnLine(source, value, last)) replace(keyword.m_end, last.m_end, speed);
        } else if (keyword.Equals("defaultBlendTime") || keyword.Equals("defaultBlendFrames")) {
            hasBlendTime = true;
            // The keyword in the text decides the unit: a blend time of 0.25 s is written as 6.000
            // after "defaultBlendFrames".
            const float scale = keyword.Equals("defaultBlendFrames") ? 24.0f : 1.0f;
            if (ReadNumberOnLine(source, value, last)) replace(keyword.m_end, last.m_end, defaultBlendTime * scale);
        } else if (keyword.Equals("blendTimeTo") || keyword.Equals("blendFramesTo")) {
            const float scale = keyword.Equals("blendFramesTo") ? 24.0f : 1.0f;
            LexanToken activityToken;
            if (!source.ReadTokenOnLine(activityToken)) continue;
            // The value is looked up by activity and not by position, so a repeated activity is
            // written each time with its first entry. An unknown activity leaves its line as it
            // stands.
            const int32_t activityTo = LookupActivity(TokenText(activityToken).c_str());
            if (activityTo != kActivityNone && ReadNumberOnLine(source, value, last))
                replace(activityToken.m_end, last.m_end, GetBlendTimeTo(activityTo) * scale);
        } else if (keyword.Equals("fc")) {
            if (!saveCommands(true)) return false;
        } else if (IsOpenBrace(keyword)) {
            // File names inside the list could read like keywords, for example a file called
            // speed, so the whole list is passed over.
            SkipBlock(source, 1); // files { ... }
        }
        // Other statements' tokens are read as they come and kept as written.
    }
    return false;
}

// ---------------------------------------------------------------------------
// Model lookups

Sequence* RenderModel::FindSequence(const char* sequenceName) const {
    // Exact, case-sensitive match on the name; with duplicates the first in the model's list is
    // returned. addLayer relies on null to detect a name that is not there.
    if (sequenceName == nullptr) return nullptr;
    for (Sequence* s : sequences)
        if (std::strcmp(s->name.c_str(), sequenceName) == 0) return s;
    return nullptr;
}

Sequence* RenderModel::FindSequenceByActivity(int32_t activity) const {
    // Takes the first match and ignores the weight, so a sequence of weight 0, which the weighted
    // choice passes over, can still be reached here.
    for (Sequence* s : sequences)
        if (s->activity == activity) return s;
    return nullptr;
}

Sequence* RenderModel::FindTransitionSequence(int32_t from, int32_t to) const {
    // Both ends must match and the sequence must carry the transition activity itself; from and to
    // given on a sequence with another activity have no effect here.
    for (Sequence* s : sequences)
        if (s->activity == kActivityTransition && s->transitionFrom == from && s->transitionTo == to) return s;
    return nullptr;
}

Sequence* RenderModel::SelectWeightedSequence(int32_t activity) const {
    // Chooses in one pass without collecting candidates: each one replaces the earlier choice with
    // probability weight / total so far. With weights 1 and 3, the first is taken at once and the
    // second replaces it in 3 of 4 cases, which gives shares of 1/4 and 3/4. Null when nothing
    // qualifies.
    Sequence* chosen = nullptr;
    int64_t total = 0;
    for (Sequence* s : sequences) {
        if (s->activity != activity || s->weight <= 0) continue; // weight 0 is never chosen
        total += s->weight;
        // Draws one random number per candidate, even for a single one, so the number of matching
        // sequences affects what later users of Rand() receive. The sum is 64-bit so that many
        // large weights cannot overflow it.
        if (int64_t(Rand()) % total < s->weight) chosen = s;
    }
    return chosen;
}

} // namespace kyv
