/*
 * Turns the text of a particle effect into a description that owns its systems, emitters and
 * attractors. LoadFile and LoadText fill the lexer and derive the effect's name, then Parse
 * gathers the parts in local owning lists. Once the text has been read, the parts move into the
 * description's fixed arrays and the bindings connect them by name. Part names live only as long
 * as the parse; afterwards systems refer to their emitter and attractors by pointer.
 */
#include "particles/ParticleEffect.h"

#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/Attractor.h"
#include "particles/Emitter.h"
#include "particles/ParticleSystem.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kyv {

namespace {

std::string EffectTokenText(const LexanToken& token) {
    return std::string(token.m_begin, token.Length());
}

// One line of a binders block, kept as text until the whole effect is read. With hasSystem false
// the lookup is skipped, so a missing system name can't match a system stored under an empty name.
struct EffectBinding {
    std::string source; // an emitter or an attractor
    std::string system;
    bool hasSystem = false;
    bool onCreation = false;
};

// What a file read so far, owned until it is moved into the description.
struct EffectParts {
    // Each name list runs parallel to its object list: the name at index i belongs to the object
    // at index i, so both must be pushed together.
    std::vector<std::unique_ptr<ParticleSystem>> systems;
    std::vector<std::string> systemNames;
    std::vector<std::unique_ptr<Emitter>> emitters;
    std::vector<std::string> emitterNames;
    std::vector<std::unique_ptr<Attractor>> attractors;
    std::vector<std::string> attractorNames;
    std::vector<EffectBinding> bindings;
};

// "binders" "{" first second [on_creation] ... "}". A binding takes its
// flag only from a word on its own line; a word that starts a new line
// starts the next binding.
bool ReadBinders(Lexan& lexan, std::vector<EffectBinding>& out) {
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expect '{'");
        return false;
    }
    // The end of the text also leaves this loop with success; Parse then finds no closing brace
    // for the effect and refuses it there.
    while (lexan.ReadToken(token) && !token.IsChar('}')) {
        EffectBinding binding;
        binding.source = EffectTokenText(token);
        LexanToken second;
        // A brace in place of the system name has been consumed as the end of the block, so the
        // loop must stop here and not read on.
        if (!lexan.ReadToken(second) || second.IsChar('}')) {
            out.push_back(std::move(binding)); // resolving it fails the file
            break;
        }
        binding.system = EffectTokenText(second);
        binding.hasSystem = true;
        LexanToken flag;
        if (lexan.ReadToken(flag)) {
            // A closing brace on the binding's line closes the block: taking
            // it as the flag word would read the rest of the effect as
            // bindings.
            if (flag.StartsLine() || flag.IsChar('}'))
                lexan.UnreadToken(flag);
            else
                binding.onCreation = flag.Equals("on_creation");
        }
        out.push_back(std::move(binding));
    }
    return true;
}

// Gives the index of the first match, so among parts of one kind with the same name only the
// earliest can be bound; -1 means no match.
int FindName(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

} // namespace

// Puts back the defaults that a file may leave unset: looped playback, a cycle of 1 and a box from
// -1 to 1. Zeroing the counts makes a second call harmless, as the old pointers are then out of
// reach. The name stays.
void ParticleEffect::Destroy() {
    for (uint32_t i = 0; i < m_systemCount; ++i) delete m_systems[i];
    for (uint32_t i = 0; i < m_emitterCount; ++i) delete m_emitters[i];
    for (uint32_t i = 0; i < m_attractorCount; ++i) delete m_attractors[i];
    m_systemCount = m_emitterCount = m_attractorCount = 0;
    m_playbackMode = kLooped;
    m_cycleTime = 1.0f;
    m_bounds = BoundingBox{Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f}};
}

bool ParticleEffect::LoadFile(const char* fileName, ParticleEffect& effect, EffectReader& reader) {
    if (fileName == nullptr || reader.lexan == nullptr) return false;
    // A file that can't be loaded returns before Parse, so the effect keeps its previous content.
    if (!reader.lexan->LoadFile(fileName, LEXAN_PATH_NAMES)) return false;
    std::string name(fileName);
    // Cuts the extension at the last dot of the final path part: "fx/smoke.v2.txt" becomes
    // "fx/smoke.v2". A separator met first ends the search, so a dot in a folder name is left
    // alone. The folders remain part of the name.
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '\\' || name[i] == '/') break;
        if (name[i] == '.') {
            name.resize(i);
            break;
        }
    }
    const bool ok = effect.Parse(reader, name.c_str());
    reader.lexan->Clear();
    return ok;
}

bool ParticleEffect::LoadText(const char* text, size_t size, const char* fileName, ParticleEffect& effect,
                              EffectReader& reader) {
    if (reader.lexan == nullptr || !reader.lexan->LoadMemory(text, size, fileName, LEXAN_PATH_NAMES)) return false;
    // The name follows the same rule as in LoadFile, so a text and a file under one path give the
    // same effect name.
    std::string name(fileName);
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '\\' || name[i] == '/') break;
        if (name[i] == '.') {
            name.resize(i);
            break;
        }
    }
    const bool ok = effect.Parse(reader, name.c_str());
    reader.lexan->Clear();
    return ok;
}

bool ParticleEffect::Parse(EffectReader& reader, const char* name) {
    Destroy(); // a description read again starts empty
    Lexan& lexan = *reader.lexan;
    if (name == nullptr) name = "";
    // A length equal to the capacity is refused too, because the terminating zero needs a place.
    // The old content is already gone at this point, but the old name remains.
    if (std::strlen(name) >= kNameCapacity) {
        // "The effect name is too long", in the code page the game's logs use.
        KYV_LOG_ERROR("\xD1\xEB\xE8\xF8\xEA\xEE\xEC \xE4\xEB\xE8\xED\xED\xEE\xE5 \xE8\xEC\xFF "
                      "\xFD\xF4\xF4\xE5\xEA\xF2\xE0 '%s'",
                      name);
        return false;
    }
    // The copy below brings no terminator; this clearing supplies it.
    std::memset(m_name, 0, sizeof(m_name));
    std::memcpy(m_name, name, std::strlen(name));

    LexanToken token;
    if (!lexan.ReadToken(token) || !token.Equals("effect")) {
        lexan.Error("Expect 'effect'");
        return false;
    }
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expect '{'");
        return false;
    }
    // Until the move near the end, these lists own all that is read, so each early return frees
    // the parts. Playback mode, cycle time and bounds go straight into the description and stay
    // changed after a failure.
    EffectParts parts;
    bool closed = false;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}')) {
            closed = true;
            break;
        }
        // The Create calls and the log need a zero-terminated string, which this copy provides.
        const std::string word = EffectTokenText(token);
        if (token.Equals("system")) {
            LexanToken nameToken;
            // The name has to be consumed before Read, which starts at the system's block. A
            // missing name is stored as an empty string.
            const bool named = lexan.ReadToken(nameToken);
            auto system = std::make_unique<ParticleSystem>();
            if (!system->Read(lexan)) return false;
            // The move into m_systems does no range check of its own, so this limit is what keeps
            // it inside the array. The system over the limit has been parsed by now and is freed
            // on return.
            if (parts.systems.size() >= kMaxSystems) {
                KYV_LOG_ERROR("Too many systems in effect %s", m_name);
                return false;
            }
            parts.systems.push_back(std::move(system));
            parts.systemNames.push_back(named ? EffectTokenText(nameToken) : std::string());
        } else if (token.Equals("omni_emitter") || token.Equals("direct_emitter")) {
            LexanToken nameToken;
            const bool named = lexan.ReadToken(nameToken);
            std::unique_ptr<Emitter> emitter(Emitter::Create(word.c_str()));
            if (emitter == nullptr || !emitter->Read(reader)) return false;
            if (parts.emitters.size() >= kMaxEmitters) {
                KYV_LOG_ERROR("Too many emitters in effect %s", m_name);
                return false;
            }
            parts.emitters.push_back(std::move(emitter));
            parts.emitterNames.push_back(named ? EffectTokenText(nameToken) : std::string());
        } else if (std::unique_ptr<Attractor> attractor{Attractor::Create(word.c_str())}) {
            // A null from Create means the word is no attractor kind and passes it on to the tests
            // below.
            LexanToken nameToken;
            const bool named = lexan.ReadToken(nameToken);
            if (!attractor->Read(reader)) return false;
            if (parts.attractors.size() >= kMaxAttractors) {
                KYV_LOG_ERROR("Too many attractors in effect %s", m_name);
                return false;
            }
            parts.attractors.push_back(std::move(attractor));
            parts.attractorNames.push_back(named ? EffectTokenText(nameToken) : std::string());
        } else if (token.Equals("binders")) {
            // Several binders blocks add to one list. Since names are resolved after the whole
            // text is read, a block may stand before the parts it names.
            if (!ReadBinders(lexan, parts.bindings)) return false;
        } else if (token.Equals("playback_mode")) {
            LexanToken mode;
            // Any word except "looped" selects a single run; with no word left the default stays.
            if (lexan.ReadToken(mode)) m_playbackMode = mode.Equals("looped") ? kLooped : kOnce;
        } else if (token.Equals("cycle_time")) {
            if (!lexan.ReadFloat(m_cycleTime)) {
                KYV_LOG_ERROR("Particles: number expected after 'cycle_time' in '%s'", lexan.GetSourceName());
                return false;
            }
        } else {
            // Only this one token is skipped, so values that follow an unknown key come round the
            // loop as tokens themselves.
            KYV_LOG_ERROR("Unknown token '%s' in particle effect '%s'", word.c_str(), lexan.GetSourceName());
        }
    }
    // A file cut short ends inside a block: what was read of it is no
    // effect, and the default effect stands in for its name.
    if (!closed) {
        KYV_LOG_ERROR("Particles: effect '%s' ends before its closing '}'", lexan.GetSourceName());
        return false;
    }
    // The bounds are optional and stand after the effect's closing brace; a different token there
    // is ignored.
    if (lexan.ReadToken(token) && token.Equals("effect_bound")) {
        if (!lexan.ReadToken(token) || !token.IsChar('{')) {
            lexan.Error("Expect '{'");
            return false;
        }
        float box[6];
        // If the six numbers can't be read, the default box stays, and the closing brace is still
        // required.
        if (lexan.ReadFloatArray(6, box))
            m_bounds = BoundingBox{Vec3{box[0], box[1], box[2]}, Vec3{box[3], box[4], box[5]}};
        if (!lexan.ReadToken(token) || !token.IsChar('}')) {
            lexan.Error("Expect '}'");
            return false;
        }
    }

    // The parts move into the description in file order, then the bindings
    // are resolved against them.
    for (auto& system : parts.systems) m_systems[m_systemCount++] = system.release();
    for (auto& emitter : parts.emitters) m_emitters[m_emitterCount++] = emitter.release();
    for (auto& attractor : parts.attractors) m_attractors[m_attractorCount++] = attractor.release();
    // Destroy zeroed the counts before the parse, so an index found in a name list is also the
    // index in the description's array. A failure from here on leaves the parts owned by the
    // description, where Destroy frees them.
    for (const EffectBinding& binding : parts.bindings) {
        const int system = binding.hasSystem ? FindName(parts.systemNames, binding.system) : -1;
        if (system < 0) {
            KYV_LOG_ERROR("Can't find particle system '%s' for binding", binding.system.c_str());
            return false;
        }
        ParticleSystem& target = *m_systems[system];
        const int emitter = FindName(parts.emitterNames, binding.source);
        if (emitter >= 0) {
            // Emitters are searched first, so an emitter hides an attractor of the same name, and
            // on_creation has no effect for it. A system has one emitter: a later binding replaces
            // the earlier one.
            target.m_emitter = m_emitters[emitter];
            // The emitter draws particle lifetimes itself and so needs the system's range. It
            // holds a single value, that of the last system bound to it.
            m_emitters[emitter]->m_lifetimeRRange = target.m_lifetimeRRange;
            continue;
        }
        const int attractor = FindName(parts.attractorNames, binding.source);
        if (attractor < 0) {
            KYV_LOG_ERROR("Can't find emitter/attractor '%s' for binding", binding.source.c_str());
            return false;
        }
        if (!target.AddAttractor(m_attractors[attractor], binding.onCreation)) return false;
    }
    return true;
}

} // namespace kyv
