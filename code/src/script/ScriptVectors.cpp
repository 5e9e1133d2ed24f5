// The Vec3, Vec2 and Quat script types.
//
// Each value is a full userdata holding the floats of the math type (x, y, z
// / x, y / x, y, z, w) with its type's metatable, which carries the type tag,
// the operators and component access by name:
//
//   Vec3  + - * (by a number) unary- #   fields x y z   methods GetNormalized,
//         Length, LengthSq, Zero
//   Vec2  + - * (by a number) unary-     fields x y
//   Quat  + * (Hamilton product)         fields x y z w methods Identity,
//         Magnitude, GetNormalized, RotX, RotY, RotZ, VecRot, GetConjugate,
//         CalcW, GetInversed
//
// Globals: the constructors Vec3, Vec2 and Quat (a copy of one value of the
// type, or the components, nil read as 0), DotProduct and CrossProduct.
//
// Every operator and constructor makes a new value; Zero, Identity, RotX/Y/Z
// and component writes change the value in place. Lengths and products of
// components are computed in double precision; components are stored as
// floats. Operand errors name the language's type names of the operands.
//
// Every function here is a closure over the three metatables (upvalues 1 to
// 3), so making a new value needs no registry lookup; the component readers
// have the type's method table as upvalue 4 (scripts cannot reach the
// upvalues of C functions). Values are recognised by their engine value
// header (ScriptTypes.h), never by their metatable.
#include <cmath>
#include <cstring>
#include <iterator>

#include <lua.hpp>

#include "core/Math.h"
#include "script/ScriptServer.h"

namespace kyv {

namespace {

enum : int { kVec3Upvalue = 1, kVec2Upvalue = 2, kQuatUpvalue = 3, kMethodsUpvalue = 4 };

struct Vec3Type {
    static constexpr int kUpvalue = kVec3Upvalue;
    static const char* Tag() { return VECTOR_TAG; }
    static constexpr int kCount = 3;
    static constexpr const char* kName = "Vec3";
    static constexpr const char* kComponents = "xyz";
};
struct Vec2Type {
    static constexpr int kUpvalue = kVec2Upvalue;
    static const char* Tag() { return VEC2_TAG; }
    static constexpr int kCount = 2;
    static constexpr const char* kName = "Vec2";
    static constexpr const char* kComponents = "xy";
};
struct QuatType {
    static constexpr int kUpvalue = kQuatUpvalue;
    static const char* Tag() { return QUAT_TAG; }
    static constexpr int kCount = 4;
    static constexpr const char* kName = "Quat";
    static constexpr const char* kComponents = "xyzw";
};

// The floats of the value at `index` when it is of type T, else null.
template <class T> float* To(lua_State* state, int index) {
    return static_cast<float*>(ScriptServer::ToTagged(state, index, T::Tag()));
}

// A new value of type T; answers its floats (zero) to fill.
template <class T> float* PushNew(lua_State* state) {
    float* floats = static_cast<float*>(ScriptServer::PushNewTagged(state, T::Tag()));
    lua_pushvalue(state, lua_upvalueindex(T::kUpvalue));
    lua_setmetatable(state, -2);
    return floats;
}

template <class T> void PushCopy(lua_State* state, const float* values) {
    float* out = PushNew<T>(state);
    for (int i = 0; i < T::kCount; ++i) out[i] = values[i];
}

double SquaredSum(const float* v, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += double(v[i]) * double(v[i]);
    return sum;
}

// ---------------------------------------------------------------------------
// Operators shared by the types

template <class T> int Add(lua_State* state) {
    const float* a = To<T>(state, 1);
    const float* b = To<T>(state, 2);
    if (!a || !b) {
        return luaL_error(state, "bad arguments type to the +operator, expect %s types, got '%s' and '%s'",
                          T::kName, luaL_typename(state, 1), luaL_typename(state, 2));
    }
    float sum[T::kCount];
    for (int i = 0; i < T::kCount; ++i) sum[i] = a[i] + b[i];
    PushCopy<T>(state, sum);
    return 1;
}

template <class T> int Sub(lua_State* state) {
    const float* a = To<T>(state, 1);
    const float* b = To<T>(state, 2);
    if (!a || !b) {
        return luaL_error(state, "bad arguments type to the -operator, expect %s types, got '%s' and '%s'",
                          T::kName, luaL_typename(state, 1), luaL_typename(state, 2));
    }
    float difference[T::kCount];
    for (int i = 0; i < T::kCount; ++i) difference[i] = a[i] - b[i];
    PushCopy<T>(state, difference);
    return 1;
}

// Vector times number (a numeric string counts); the vector comes first.
template <class T> int Scale(lua_State* state) {
    const float* a = To<T>(state, 1);
    if (!a || !lua_isnumber(state, 2)) {
        return luaL_error(state,
                          "bad arguments type to the *operator, expect %s and float, got '%s' and '%s'",
                          T::kName, luaL_typename(state, 1), luaL_typename(state, 2));
    }
    const float factor = float(lua_tonumber(state, 2));
    float scaled[T::kCount];
    for (int i = 0; i < T::kCount; ++i) scaled[i] = a[i] * factor;
    PushCopy<T>(state, scaled);
    return 1;
}

template <class T> int Negate(lua_State* state) {
    const float* a = To<T>(state, 1);
    if (!a) {
        return luaL_error(state, "bad arguments type to the unary -operator, expect %s types, got '%s'",
                          T::kName, luaL_typename(state, 1));
    }
    float negated[T::kCount];
    for (int i = 0; i < T::kCount; ++i) negated[i] = -a[i];
    PushCopy<T>(state, negated);
    return 1;
}

int Vec3Length(lua_State* state) {
    const float* a = To<Vec3Type>(state, 1);
    if (!a) {
        return luaL_error(state, "bad arguments type to the #operator, expect Vec3 types, got '%s'",
                          luaL_typename(state, 1));
    }
    lua_pushnumber(state, std::sqrt(SquaredSum(a, 3)));
    return 1;
}

int QuatMultiply(lua_State* state) {
    const float* a = To<QuatType>(state, 1);
    const float* b = To<QuatType>(state, 2);
    if (!a || !b) {
        return luaL_error(state, "bad arguments type to the *operator, expect Quat types, got '%s' and '%s'",
                          luaL_typename(state, 1), luaL_typename(state, 2));
    }
    // Hamilton product, w last.
    const float product[4] = {
        a[3] * b[0] + b[3] * a[0] + a[1] * b[2] - a[2] * b[1],
        a[3] * b[1] + b[3] * a[1] + a[2] * b[0] - a[0] * b[2],
        a[3] * b[2] + b[3] * a[2] + a[0] * b[1] - a[1] * b[0],
        a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
    };
    PushCopy<QuatType>(state, product);
    return 1;
}

// ---------------------------------------------------------------------------
// Component access

template <class T> int ComponentOf(const char* key, size_t length) {
    if (length != 1) return -1;
    const char* found = std::strchr(T::kComponents, key[0]);
    return (found && key[0] != 0) ? int(found - T::kComponents) : -1;
}

// "__index" (value, key): a component, or a method for a longer key.
template <class T> int Index(lua_State* state) {
    const float* v = To<T>(state, 1);
    if (!v) return luaL_typerror(state, 1, T::kName);
    size_t length = 0;
    const char* key = luaL_checklstring(state, 2, &length);
    if (length == 1) {
        const int component = ComponentOf<T>(key, length);
        if (component < 0) return luaL_error(state, "bad property name '%s'", key);
        lua_pushnumber(state, v[component]);
        return 1;
    }
    lua_pushvalue(state, 2);
    lua_rawget(state, lua_upvalueindex(kMethodsUpvalue));
    if (lua_isnil(state, -1)) return luaL_error(state, "bad object member name '%s'", key);
    return 1;
}

// "__newindex" (value, key, number): writes a component.
template <class T> int NewIndex(lua_State* state) {
    float* v = To<T>(state, 1);
    if (!v) return luaL_typerror(state, 1, T::kName);
    size_t length = 0;
    const char* key = luaL_checklstring(state, 2, &length);
    const int component = ComponentOf<T>(key, length);
    if (component < 0) return luaL_error(state, "bad property name '%s'", key);
    v[component] = float(luaL_checknumber(state, 3));
    return 0;
}

// ---------------------------------------------------------------------------
// Methods (colon form: the value is argument 1)

// The value a method was called on, after checking it and the count of
// further arguments; raises the method's error otherwise.
template <class T> float* Self(lua_State* state, const char* method, int arguments, const char* countError) {
    float* v = To<T>(state, 1);
    if (!v) luaL_error(state, "%s:%s must be called on a %s value with ':'", T::kName, method, T::kName);
    if (lua_gettop(state) != 1 + arguments) luaL_error(state, "%s", countError);
    return v;
}

int Vec3GetNormalized(lua_State* state) {
    const float* v = Self<Vec3Type>(state, "GetNormalized", 0, "Vec3:GetNormalized must have 0 arguments");
    // The small bias keeps a zero vector at zero.
    const double scale = 1.0 / std::sqrt(SquaredSum(v, 3) + double(kNormalizeEpsilon));
    const float normalized[3] = {float(v[0] * scale), float(v[1] * scale), float(v[2] * scale)};
    PushCopy<Vec3Type>(state, normalized);
    return 1;
}

int Vec3MethodLength(lua_State* state) {
    const float* v = Self<Vec3Type>(state, "Length", 0, "Vec3:Length must have 0 arguments");
    lua_pushnumber(state, std::sqrt(SquaredSum(v, 3)));
    return 1;
}

int Vec3LengthSq(lua_State* state) {
    const float* v = Self<Vec3Type>(state, "LengthSq", 0, "Vec3:LengthSq must have 0 arguments");
    lua_pushnumber(state, SquaredSum(v, 3));
    return 1;
}

int Vec3Zero(lua_State* state) {
    float* v = Self<Vec3Type>(state, "Zero", 0, "Vec3:Zero must have 0 arguments");
    v[0] = v[1] = v[2] = 0.0f;
    return 0;
}

int QuatIdentity(lua_State* state) {
    float* q = Self<QuatType>(state, "Identity", 0, "Quat:Identity must have 0 arguments");
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
    return 0;
}

int QuatMagnitude(lua_State* state) {
    const float* q = Self<QuatType>(state, "Magnitude", 0, "Quat:Magnitude must have 0 arguments");
    lua_pushnumber(state, std::sqrt(SquaredSum(q, 4)));
    return 1;
}

int QuatGetNormalized(lua_State* state) {
    const float* q = Self<QuatType>(state, "GetNormalized", 0, "Quat:GetNormalized must have 0 arguments");
    Quat normalized(q[0], q[1], q[2], q[3]);
    normalized.Normalize(); // a zero quaternion becomes the identity
    const float out[4] = {normalized.x, normalized.y, normalized.z, normalized.w};
    PushCopy<QuatType>(state, out);
    return 1;
}

// Sets the rotation by the angle (radians) about one axis, in place.
template <int Axis> int QuatRot(lua_State* state) {
    static constexpr const char* kNames[3] = {"RotX", "RotY", "RotZ"};
    static constexpr const char* kErrors[3] = {"Quat:RotX must have number 1 arguments",
                                               "Quat:RotY must have number 1 arguments",
                                               "Quat:RotZ must have number 1 arguments"};
    float* q = Self<QuatType>(state, kNames[Axis], 1, kErrors[Axis]);
    if (!lua_isnumber(state, 2)) return luaL_error(state, "%s", kErrors[Axis]);
    const double half = luaL_checknumber(state, 2) * 0.5;
    q[0] = q[1] = q[2] = 0.0f;
    q[Axis] = float(std::sin(half));
    q[3] = float(std::cos(half));
    return 0;
}

int QuatVecRot(lua_State* state) {
    const float* q = Self<QuatType>(state, "VecRot", 1, "Quat:VecRot must have 1 argument!");
    const float* v = To<Vec3Type>(state, 2);
    if (!v) return luaL_error(state, "Quat:VecRot argument must be Vec3!");
    // The row vector v times the rotation matrix.
    const Matrix4 m = Quat(q[0], q[1], q[2], q[3]).ToMatrix();
    const float rotated[3] = {
        m.m[0][0] * v[0] + m.m[1][0] * v[1] + m.m[2][0] * v[2],
        m.m[0][1] * v[0] + m.m[1][1] * v[1] + m.m[2][1] * v[2],
        m.m[0][2] * v[0] + m.m[1][2] * v[1] + m.m[2][2] * v[2],
    };
    PushCopy<Vec3Type>(state, rotated);
    return 1;
}

int QuatConjugateOf(lua_State* state, const float* q) {
    const float conjugate[4] = {-q[0], -q[1], -q[2], q[3]};
    PushCopy<QuatType>(state, conjugate);
    return 1;
}

int QuatGetConjugate(lua_State* state) {
    return QuatConjugateOf(
        state, Self<QuatType>(state, "GetConjugate", 0, "Quat:GetConjugate must have 0 arguments"));
}

// The inverse of a unit quaternion is its conjugate.
int QuatGetInversed(lua_State* state) {
    return QuatConjugateOf(state,
                           Self<QuatType>(state, "GetInversed", 0, "Quat:GetInversed must have 0 arguments"));
}

// The w of a unit quaternion from its vector part.
int QuatCalcW(lua_State* state) {
    const float* q = Self<QuatType>(state, "CalcW", 0, "Quat:CalcW must have 0 arguments");
    lua_pushnumber(state, std::sqrt(std::fabs(1.0 - SquaredSum(q, 3))));
    return 1;
}

// ---------------------------------------------------------------------------
// Global constructors and functions

// One value of the type (copied), or exactly T::kCount components, each nil
// (read as 0) or a number.
template <class T> int Construct(lua_State* state) {
    const int count = lua_gettop(state);
    if (count == 1) {
        const float* source = To<T>(state, 1);
        if (!source) return luaL_error(state, "invalid number of arguments to %s", T::kName);
        float copy[T::kCount];
        std::memcpy(copy, source, sizeof(copy));
        PushCopy<T>(state, copy);
        return 1;
    }
    if (count != T::kCount) return luaL_error(state, "invalid number of arguments to %s", T::kName);
    float components[T::kCount];
    for (int i = 0; i < T::kCount; ++i) components[i] = float(luaL_optnumber(state, i + 1, 0.0));
    PushCopy<T>(state, components);
    return 1;
}

int DotProduct(lua_State* state) {
    if (lua_gettop(state) != 2) return luaL_error(state, "invalid number of arguments to DotProduct");
    const float* a = To<Vec3Type>(state, 1);
    const float* b = To<Vec3Type>(state, 2);
    if (!a || !b) {
        return luaL_error(state, "bad arguments type to DotProduct, expect Vec3 types, got '%s' and '%s'",
                          luaL_typename(state, 1), luaL_typename(state, 2));
    }
    lua_pushnumber(state, double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]);
    return 1;
}

int CrossProduct(lua_State* state) {
    if (lua_gettop(state) != 2) return luaL_error(state, "invalid number of arguments to CrossProduct");
    const float* a = To<Vec3Type>(state, 1);
    const float* b = To<Vec3Type>(state, 2);
    if (!a || !b) {
        return luaL_error(state, "bad arguments type to CrossProduct, expect Vec3 types, got '%s' and '%s'",
                          luaL_typename(state, 1), luaL_typename(state, 2));
    }
    const float cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    PushCopy<Vec3Type>(state, cross);
    return 1;
}

// ---------------------------------------------------------------------------
// Registration

struct Entry {
    const char* name;
    lua_CFunction function;
};

constexpr Entry kVec3Operators[] = {
    {"__add", &Add<Vec3Type>},    {"__sub", &Sub<Vec3Type>}, {"__mul", &Scale<Vec3Type>},
    {"__unm", &Negate<Vec3Type>}, {"__len", &Vec3Length},    {"__newindex", &NewIndex<Vec3Type>},
};
constexpr Entry kVec2Operators[] = {
    {"__add", &Add<Vec2Type>},    {"__sub", &Sub<Vec2Type>},           {"__mul", &Scale<Vec2Type>},
    {"__unm", &Negate<Vec2Type>}, {"__newindex", &NewIndex<Vec2Type>},
};
constexpr Entry kQuatOperators[] = {
    {"__add", &Add<QuatType>},
    {"__mul", &QuatMultiply},
    {"__newindex", &NewIndex<QuatType>},
};
constexpr Entry kVec3Methods[] = {
    {"GetNormalized", &Vec3GetNormalized},
    {"Length", &Vec3MethodLength},
    {"LengthSq", &Vec3LengthSq},
    {"Zero", &Vec3Zero},
};
constexpr Entry kQuatMethods[] = {
    {"Identity", &QuatIdentity},
    {"Magnitude", &QuatMagnitude},
    {"GetNormalized", &QuatGetNormalized},
    {"RotX", &QuatRot<0>},
    {"RotY", &QuatRot<1>},
    {"RotZ", &QuatRot<2>},
    {"VecRot", &QuatVecRot},
    {"GetConjugate", &QuatGetConjugate},
    {"CalcW", &QuatCalcW},
    {"GetInversed", &QuatGetInversed},
};
constexpr Entry kGlobals[] = {
    {"Vec3", &Construct<Vec3Type>}, {"Vec2", &Construct<Vec2Type>},  {"Quat", &Construct<QuatType>},
    {"DotProduct", &DotProduct},    {"CrossProduct", &CrossProduct},
};

// Stack positions of the three metatables while they are built.
struct Metatables {
    int vec3;
    int vec2;
    int quat;
};

// Pushes a closure over the three metatables plus `extra` values taken from
// the top of the stack (which it pops).
void PushClosure(lua_State* state, const Metatables& tables, lua_CFunction function, int extra = 0) {
    lua_pushvalue(state, tables.vec3);
    lua_pushvalue(state, tables.vec2);
    lua_pushvalue(state, tables.quat);
    for (int i = 0; i < extra; ++i) lua_pushvalue(state, -3 - extra);
    lua_pushcclosure(state, function, 3 + extra);
    if (extra) {
        lua_insert(state, -1 - extra);
        lua_pop(state, extra);
    }
}

void SetFunctions(lua_State* state, const Metatables& tables, int table, const Entry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        PushClosure(state, tables, entries[i].function);
        lua_setfield(state, table, entries[i].name);
    }
}

template <size_t N>
void SetFunctions(lua_State* state, const Metatables& tables, int table, const Entry (&entries)[N]) {
    SetFunctions(state, tables, table, entries, N);
}

// Fills one metatable: the tag, the operators and "__index" over a table of
// the type's methods.
template <class T, size_t N>
void FillMetatable(lua_State* state, const Metatables& tables, int metatable, const char* tag,
                   const Entry (&operators)[N], const Entry* methods, size_t methodCount) {
    lua_pushlightuserdata(state, const_cast<char*>(KYV_SCRIPT_TYPE_TAG));
    lua_pushlightuserdata(state, const_cast<char*>(tag));
    lua_rawset(state, metatable);
    lua_pushboolean(state, 0);
    lua_setfield(state, metatable, "__metatable");
    SetFunctions(state, tables, metatable, operators);
    lua_newtable(state);
    SetFunctions(state, tables, lua_gettop(state), methods, methodCount);
    PushClosure(state, tables, &Index<T>, 1);
    lua_setfield(state, metatable, "__index");
}

} // namespace

void ScriptServer::RegisterVectorTypes(ScriptServer& server) {
    lua_State* state = server.m_state;
    const int top = lua_gettop(state);
    lua_newtable(state);
    lua_newtable(state);
    lua_newtable(state);
    const Metatables tables = {top + 1, top + 2, top + 3};
    FillMetatable<Vec3Type>(state, tables, tables.vec3, VECTOR_TAG, kVec3Operators, kVec3Methods,
                            std::size(kVec3Methods));
    FillMetatable<Vec2Type>(state, tables, tables.vec2, VEC2_TAG, kVec2Operators, nullptr, 0);
    FillMetatable<QuatType>(state, tables, tables.quat, QUAT_TAG, kQuatOperators, kQuatMethods,
                            std::size(kQuatMethods));
    SetFunctions(state, tables, LUA_GLOBALSINDEX, kGlobals);

    lua_pushvalue(state, tables.vec3);
    server.m_vec3Metatable = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushvalue(state, tables.vec2);
    server.m_vec2Metatable = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushvalue(state, tables.quat);
    server.m_quatMetatable = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_settop(state, top);
}

} // namespace kyv
