// Remote calls between the server's and the clients' scripts.
//
// Two kinds travel on channel 2, reliable: the call by name (messages 3 and
// 11), whose typed arguments the receiver turns into an argument text and
// reads back as literals, and the Lua remote call (4 and 12), whose script
// values arrive as they were sent. Either way a received call only runs a
// function of the global script table NetRpc, named by a plain identifier;
// nothing received is ever run as a chunk.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/Cvar.h"
#include "core/Log.h"
#include "net/BitStream.h"
#include "net/NetScriptValues.h"
#include "net/NetworkSystem.h"
#include "net/Transport.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

namespace kyvNet {

namespace {

// Each send in this code passes this channel with the reliable flag set, so both kinds of call
// travel together.
constexpr uint8_t kChannelRpc = 2;
// The call by name: the function's name and a text argument as read, and the
// argument text's buffer (with its terminator).
constexpr int32_t kMaxRpcNameBytes = 2048;
constexpr int32_t kMaxRpcTextBytes = 512;
constexpr size_t kArgumentTextBytes = 2048;
// The Lua remote call's function name.
constexpr int32_t kMaxLuaRpcNameBytes = 512;
// The argument count is a u8.
constexpr int32_t kMaxRpcArguments = 255;

const char* const kHandlerTable = "NetRpc";

// Accepts ASCII letters, digits and underscores, with no digit first: "OnHit_2" passes while "2nd"
// and "a.b" fail. An empty name fails on its terminator, before the loop could step past it.
// Explicit ranges keep the answer independent of the C locale.
bool IsPlainIdentifier(const char* name) {
    if (name == nullptr) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (const char* c = name + 1; *c != '\0'; ++c)
        if (!letter(*c) && !(*c >= '0' && *c <= '9')) return false;
    return true;
}

// Pushes NetRpc[name] when the name is a plain identifier and the entry a
// function; else pushes nothing and answers false. Raw reads: no metamethod
// runs outside a protected call.
bool PushRegisteredFunction(lua_State* state, const char* name) {
    // The name is checked before anything is pushed, so a refusal here leaves the stack as it was.
    // The later failure paths pop whatever they pushed, which lets callers rely on one extra value
    // on success and none on failure.
    if (!IsPlainIdentifier(name) || !lua_checkstack(state, 3)) return false;
    lua_pushstring(state, kHandlerTable);
    lua_rawget(state, LUA_GLOBALSINDEX);
    // lua_rawget needs a real table under the key, so a global that is missing or of another type
    // has to stop here.
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return false;
    }
    lua_pushstring(state, name);
    lua_rawget(state, -2);
    // Takes the table out from under the entry, so the function ends up directly above the error
    // handler, where the protected call expects it once the arguments follow.
    lua_remove(state, -2);
    if (!lua_isfunction(state, -1)) {
        lua_pop(state, 1);
        return false;
    }
    return true;
}

// Runs the function below its argCount arguments with the error handler
// under it at handlerIndex; the stack is cut back to handlerIndex - 1.
bool RunCall(lua_State* state, int handlerIndex, int argCount) {
    // Asks for no results, so whatever the script function returns is discarded.
    const int status = kyv::ScriptServer::ProtectedCall(state, argCount, 0, handlerIndex);
    if (status != 0) {
        // lua_tostring gives null when the error value is neither a string nor a number, for
        // example a table. The text belongs to the value on the stack, so it is logged before
        // lua_settop drops that value.
        const char* message = lua_tostring(state, -1);
        KYV_LOG_ERROR("%s", message != nullptr ? message : "(error without a message)");
    }
    lua_settop(state, handlerIndex - 1);
    return status == 0;
}

// Null while the script server is not started. Both receivers test for that before touching the
// stack.
lua_State* ScriptState() {
    kyv::ScriptServer& server = kyv::GetScriptServer();
    return server.IsStarted() ? server.GetState() : nullptr;
}

// Reads the setting anew on each call, so a change takes effect with the next remote call.
bool LogCalls() {
    return g_netLogLuaRpc.GetInt() != 0;
}

} // namespace

// ---- the call by name ------------------------------------------------------------------------------------

bool NetworkSystem::WriteRpcArgument(const kyv::ScriptDict& rpcCall, int32_t index, BitStream& stream) {
    // Each argument is a u32 type code followed by its value; FormatRpcArgument reads the same
    // layout. On false the stream may already hold earlier arguments, so the callers drop the
    // whole message.
    switch (rpcCall.GetValueTypeAt(index)) {
    case kyv::ScriptValueType::Number: {
        double value = 0.0;
        if (!rpcCall.GetNumberAt(index, value)) return false;
        stream.WriteU32(kWireNumber);
        // Numbers are narrowed to a 32-bit float: 16777217 arrives as 16777216.
        stream.WriteF32(float(value));
        return true;
    }
    case kyv::ScriptValueType::String: {
        const char* text = nullptr;
        if (!rpcCall.GetStringAt(index, text)) return false;
        stream.WriteU32(kWireText);
        stream.WriteString(text);
        return true;
    }
    case kyv::ScriptValueType::Boolean: {
        bool value = false;
        if (!rpcCall.GetBoolAt(index, value)) return false;
        stream.WriteU32(kWireBoolean);
        stream.WriteBool(value);
        return true;
    }
    case kyv::ScriptValueType::Vec3: {
        kyv::Vec3 value;
        if (!rpcCall.GetVec3At(index, value)) return false;
        stream.WriteU32(kWireVec3);
        stream.WriteCompressedVec3(value);
        return true;
    }
    case kyv::ScriptValueType::Quat: {
        kyv::Quat value;
        if (!rpcCall.GetQuatAt(index, value)) return false;
        stream.WriteU32(kWireQuat);
        stream.WriteCompressedQuat(value);
        return true;
    }
    // A value of another type, such as a nested table, makes the whole call fail instead of being
    // skipped, which would shift the later arguments.
    default:
        return false;
    }
}

namespace {

// The call table's name (element 1) and its argument count; false when the
// name is no text or the count does not fit the message.
bool ReadCallName(const kyv::ScriptDict& rpcCall, int32_t argCount, std::string& name) {
    // Positions in the dictionary count from 0 here: the name is at 0 and the arguments run from 1
    // to argCount. The name is copied into a std::string, so it no longer depends on the
    // dictionary's pointer.
    const char* text = nullptr;
    if (rpcCall.GetValueTypeAt(0) != kyv::ScriptValueType::String || !rpcCall.GetStringAt(0, text)) return false;
    name = text;
    return argCount >= 0 && argCount <= kMaxRpcArguments;
}

// The copy of a built message read back from after its id byte.
template <class Process> void RunLocally(const BitStream& message, Process process) {
    // The length is in bits and is rounded up to whole bytes: 41 bits need 6 bytes. The up to 7
    // padding bits are harmless because the reader goes by the argument count, not by the end of
    // the data.
    std::vector<uint8_t> bytes(size_t(message.GetLength() + 7) / 8);
    message.CopyOut(bytes.data());
    BitStream in(bytes.data(), uint32_t(bytes.size()));
    uint8_t id = 0;
    // The id byte is consumed first because the processing functions expect a stream that starts
    // at the call number.
    if (in.ReadU8Checked(id)) process(in);
}

} // namespace

// Sends to one slot when target is below kMaxSlots, and to each slot in game when it is kMaxSlots
// or more. The message is built completely before the first send, so an argument that cannot be
// written means nobody receives anything.
bool NetworkSystem::ServerLuaRpc(const kyv::ScriptDict& rpcCall, int32_t target) {
    if (!m_host.IsOpen()) {
        KYV_LOG_ERROR("Mp game is not running!");
        return false;
    }
    if (m_role != kRoleServer) {
        KYV_LOG_ERROR("Command is valid only at server-side!");
        return false;
    }
    std::string name;
    const int32_t argCount = rpcCall.GetSize() - 1;
    if (target < 0 || !ReadCallName(rpcCall, argCount, name)) return false;
    BitStream message;
    message.WriteU8(kMsgRpcByName);
    // The number is used up even if an argument then fails, so gaps can occur. The receiver only
    // logs it.
    message.WriteU32(m_rpcCounter++);
    message.WriteString(name.c_str());
    message.WriteU8(uint8_t(argCount));
    for (int32_t i = 1; i <= argCount; ++i)
        if (!WriteRpcArgument(rpcCall, i, message)) return false;
    if (LogCalls()) KYV_LOG_INFO("server: rpc '%s' to %d", name.c_str(), target);

    if (target < kMaxSlots) {
        // On a server that is not dedicated, target 0 is the server itself: the call runs here
        // through the same parsing a remote receiver uses, so its arguments undergo the same
        // rounding and limits.
        if (target == 0 && !m_dedicated) {
            RunLocally(message, [this](BitStream& in) { ProcessRpc(in); });
            return true;
        }
        // A slot that is not in game counts as success with nothing sent. True therefore does not
        // prove that anyone received the call.
        if (m_slots[target].state != kSlotInGame) return true;
        return SendMessage(m_slots[target].peer, message, kChannelRpc, true);
    }
    // A failed send does not stop the loop; the remaining slots still get the call and the result
    // turns false.
    bool sent = true;
    for (int32_t slot = 0; slot < kMaxSlots; ++slot)
        if (m_slots[slot].state == kSlotInGame && !SendMessage(m_slots[slot].peer, message, kChannelRpc, true))
            sent = false;
    // The local run comes after the sends, so a handler that makes further calls issues them only
    // once this one has been handed to each slot in game. It happens on a dedicated server too.
    RunLocally(message, [this](BitStream& in) { ProcessRpc(in); });
    return sent;
}

// The client's counterpart: the same message layout under another id, sent to the one peer in slot
// 0, with no local run.
bool NetworkSystem::ClientLuaRpc(const kyv::ScriptDict& rpcCall) {
    if (!m_host.IsOpen()) {
        KYV_LOG_ERROR("Mp game is not running!");
        return false;
    }
    if (m_role != kRoleClient) {
        KYV_LOG_ERROR("Command is valid only at client-side!");
        return false;
    }
    std::string name;
    const int32_t argCount = rpcCall.GetCount() - 1;
    if (!ReadCallName(rpcCall, argCount, name)) return false;
    BitStream message;
    message.WriteU8(kMsgClientRpcByName);
    message.WriteU32(m_rpcCounter++);
    message.WriteString(name.c_str());
    message.WriteU8(uint8_t(argCount));
    for (int32_t i = 1; i <= argCount; ++i)
        if (!WriteRpcArgument(rpcCall, i, message)) return false;
    if (LogCalls()) KYV_LOG_INFO("client: rpc '%s' to the server", name.c_str());
    return SendMessage(m_slots[0].peer, message, kChannelRpc, true);
}

// Reads one argument and appends it to text as a literal that PushArgumentLiterals can parse. An
// unknown code fails the whole call, since its length cannot be known. It also takes kWireInteger,
// which WriteRpcArgument does not produce.
bool NetworkSystem::FormatRpcArgument(BitStream& stream, std::string& text) {
    uint32_t code = 0;
    if (!stream.ReadU32Checked(code)) return false;
    char number[160];
    switch (code) {
    case kWireInteger: {
        uint32_t value = 0;
        if (!stream.ReadU32Checked(value)) return false;
        // The 32 bits are reinterpreted as signed: 0xFFFFFFFF becomes "-1".
        std::snprintf(number, sizeof(number), "%d", int32_t(value));
        text += number;
        return true;
    }
    case kWireNumber: {
        float value = 0.0f;
        if (!stream.ReadF32Checked(value)) return false;
        // Six decimals survive the trip through text: 0.1234567 becomes "0.123457", and 0.0000001
        // becomes "0.000000".
        std::snprintf(number, sizeof(number), "%f", double(value));
        text += number;
        return true;
    }
    case kWireText: {
        char value[kMaxRpcTextBytes];
        if (!stream.ReadString(value, kMaxRpcTextBytes)) return false;
        // The received text must go in quoted, so that commas or quotes inside it stay part of one
        // argument instead of splitting the list.
        AppendQuotedText(text, value);
        return true;
    }
    case kWireBoolean: {
        const bool value = stream.ReadBool();
        // ReadBool returns the value itself and cannot report a short stream, so the stream's
        // state is tested before the value is used.
        if (!stream.IsOk()) return false;
        text += value ? "true" : "false";
        return true;
    }
    case kWireVec3: {
        // The compressed read has no failure result here, so the bits are counted beforehand.
        // Components are then printed with three decimals: 1.23456 becomes "1.235".
        if (stream.GetBitsLeft() < kWireVec3Bits) return false;
        const kyv::Vec3 v = stream.ReadCompressedVec3();
        text += "Vec3( ";
        std::snprintf(number, sizeof(number), "%.3f, %.3f, %.3f", double(v.x), double(v.y), double(v.z));
        text += number;
        text += " )";
        return true;
    }
    case kWireQuat: {
        if (stream.GetBitsLeft() < kWireQuatBits) return false;
        const kyv::Quat q = stream.ReadCompressedQuat();
        text += "Quat( ";
        std::snprintf(number, sizeof(number), "%.3f, %.3f, %.3f, %.3f", double(q.x), double(q.y), double(q.z),
                      double(q.w));
        text += number;
        text += " )";
        return true;
    }
    default:
        return false;
    }
}

// Parses the whole message into text before touching the Lua state, then stacks error handler,
// function and arguments in that order and runs the call. Each failure after the stack is touched
// cuts it back to its starting height.
void NetworkSystem::ProcessRpc(BitStream& stream) {
    const char* side = m_role == kRoleServer ? "server" : "client";
    uint32_t callNumber = 0;
    // Zeroed so that the error line below prints an empty name, not leftover memory, when the read
    // fails before reaching the name.
    char name[kMaxRpcNameBytes] = {};
    uint8_t argCount = 0;
    if (!stream.ReadU32Checked(callNumber) || !stream.ReadString(name, kMaxRpcNameBytes) ||
        !stream.ReadU8Checked(argCount)) {
        KYV_LOG_ERROR("%s: rpc failed to parse params %s", side, name);
        return;
    }
    std::string arguments;
    for (uint32_t i = 0; i < argCount; ++i) {
        arguments += ", ";
        // The size is tested after each argument, so a long list stops early. At most 2047
        // characters pass, separators included.
        if (!FormatRpcArgument(stream, arguments) || arguments.size() >= kArgumentTextBytes) {
            KYV_LOG_ERROR("%s: rpc failed to parse params %s", side, name);
            return;
        }
    }
    // Each argument was prefixed with ", ", so the first comma is blanked: ", 1, 2" becomes "  1,
    // 2". Without arguments the string is empty and has no character to overwrite.
    if (argCount > 0) arguments[0] = ' ';
    if (LogCalls()) KYV_LOG_INFO("%s: rpc %" PRIu32 " %s(%s)", side, callNumber, name, arguments.c_str());

    lua_State* state = ScriptState();
    if (state == nullptr || !lua_checkstack(state, 2)) {
        KYV_LOG_ERROR("%s: rpc failed to call function %s", side, name);
        return;
    }
    // The height to return to. The error handler goes in at top + 1, which is the index RunCall
    // receives.
    const int top = lua_gettop(state);
    kyv::ScriptServer::PushErrorHandler(state);
    if (!PushRegisteredFunction(state, name)) {
        lua_settop(state, top);
        KYV_LOG_ERROR("%s: rpc failed to call function %s", side, name);
        return;
    }
    // Returns how many values were pushed, which becomes the argument count of the call, or a
    // negative number when the text does not parse. A partial list may then be on the stack, hence
    // the cut to top.
    const int32_t pushed = PushArgumentLiterals(state, arguments.c_str());
    if (pushed < 0) {
        lua_settop(state, top);
        KYV_LOG_ERROR("%s: rpc failed to parse params %s", side, name);
        return;
    }
    if (!RunCall(state, top + 1, pushed)) KYV_LOG_ERROR("%s: rpc failed to call function %s", side, name);
}

// ---- the Lua remote call ---------------------------------------------------------------------------------

bool NetworkSystem::WriteLuaRpcArguments(int32_t first, BitStream& stream, kyv::ScriptCall& call) {
    // first is how many leading values of the call are not arguments: 2 on the server (target and
    // name), 1 on the client (name). Five values with first 2 give a count of 3.
    const int32_t count = int32_t(call.GetCount()) - first;
    if (count > kMaxRpcArguments) return false;
    stream.WriteU8(uint8_t(count > 0 ? count : 0));
    lua_State* state = call.GetState();
    for (int32_t i = first; i < int32_t(call.GetCount()); ++i) {
        // Positions in the call count from 0 but Lua stack slots from 1, hence i + 1. Code 0 marks
        // a type that cannot travel; the call is then abandoned, because the count already written
        // would no longer match.
        const uint8_t code = WireCodeOf(state, i + 1);
        if (code == 0) {
            KYV_LOG_ERROR("Unsupported script value type %d for send through BitStream",
                          int32_t(kyv::ScriptServer::GetValueType(state, i + 1)));
            return false;
        }
        stream.WriteU8(code);
        WriteScriptValue(stream, state, i + 1);
    }
    return true;
}

// Picks its targets like ServerLuaRpc but runs nothing locally: target 0 is treated as a slot like
// the others.
bool NetworkSystem::ServerLuaRpcEx(kyv::ScriptCall& call) {
    if (!m_host.IsOpen()) {
        KYV_LOG_ERROR("Mp game is not running!");
        return false;
    }
    if (m_role != kRoleServer) {
        KYV_LOG_ERROR("Command is valid only at server-side!");
        return false;
    }
    // The count is tested first, so the two type reads only concern values that are present. A
    // wrong signature returns false without a log line.
    if (call.GetCount() < 2 || call.GetType(0) != kyv::ScriptValueType::Number ||
        call.GetType(1) != kyv::ScriptValueType::String)
        return false;
    const int32_t target = call.GetInt(0);
    if (target < 0) return false;
    BitStream message;
    message.WriteU8(kMsgLuaRpc);
    message.WriteU32(m_rpcCounter++);
    message.WriteString(call.GetString(1));
    if (!WriteLuaRpcArguments(2, message, call)) return false;
    if (LogCalls()) KYV_LOG_INFO("server: Lua rpc '%s' to %d", call.GetString(1), target);
    if (target < kMaxSlots) {
        // A slot that is not in game gets nothing; the call is not for the others.
        if (m_slots[target].state != kSlotInGame) return true;
        return SendMessage(m_slots[target].peer, message, kChannelRpc, true);
    }
    bool sent = true;
    for (int32_t slot = 0; slot < kMaxSlots; ++slot)
        if (m_slots[slot].state == kSlotInGame && !SendMessage(m_slots[slot].peer, message, kChannelRpc, true))
            sent = false;
    return sent;
}

bool NetworkSystem::ClientLuaRpcEx(kyv::ScriptCall& call) {
    if (!m_host.IsOpen()) {
        KYV_LOG_ERROR("Mp game is not running!");
        return false;
    }
    if (m_role != kRoleClient) {
        KYV_LOG_ERROR("Command is valid only at client-side!");
        return false;
    }
    if (call.GetCount() < 1 || call.GetType(0) != kyv::ScriptValueType::String) return false;
    BitStream message;
    message.WriteU8(kMsgClientLuaRpc);
    message.WriteU32(m_rpcCounter++);
    message.WriteString(call.GetString(0));
    if (!WriteLuaRpcArguments(1, message, call)) return false;
    if (LogCalls()) KYV_LOG_INFO("client: Lua rpc '%s' to the server", call.GetString(0));
    return SendMessage(m_slots[0].peer, message, kChannelRpc, true);
}

// Unlike ProcessRpc, this pushes the values straight from the stream, so the function has to be
// found and pushed first for the arguments to land above it.
void NetworkSystem::ProcessLuaRpc(BitStream& stream) {
    uint32_t callNumber = 0;
    char name[kMaxLuaRpcNameBytes] = {};
    if (!stream.ReadU32Checked(callNumber) || !stream.ReadString(name, kMaxLuaRpcNameBytes)) {
        KYV_LOG_ERROR("Process Lua RPC (rpc id %d): failed to call function '%s'", int32_t(callNumber), name);
        return;
    }
    lua_State* state = ScriptState();
    if (state == nullptr || !lua_checkstack(state, 2)) {
        KYV_LOG_ERROR("Process Lua RPC (rpc id %d): failed to call function '%s'", int32_t(callNumber), name);
        return;
    }
    const int top = lua_gettop(state);
    kyv::ScriptServer::PushErrorHandler(state);
    if (!PushRegisteredFunction(state, name)) {
        lua_settop(state, top);
        KYV_LOG_ERROR("Process Lua RPC (rpc id %d): failed to call function '%s'", int32_t(callNumber), name);
        return;
    }
    uint8_t count = 0;
    // Reserves room for up to 255 arguments plus two spare slots. A failed read or reservation
    // clears whole, which also keeps the loop from starting.
    bool whole = stream.ReadU8Checked(count) && lua_checkstack(state, int(count) + 2);
    for (uint32_t i = 0; whole && i < count; ++i) {
        uint8_t code = 0;
        if (!stream.ReadU8Checked(code)) {
            whole = false;
        } else if (code != kWireInteger && code != kWireNumber && code != kWireText && code != kWireBoolean &&
                   code != kWireTable && code != kWireVec3 && code != kWireQuat && code != kWireNil) {
            // Nothing says how long such a value is: the rest cannot be read.
            KYV_LOG_ERROR("Unsupported script value type %d for send through BitStream", int32_t(code));
            whole = false;
        } else {
            whole = ReadScriptValue(stream, state, code);
        }
    }
    // Drops the handler, the function and the arguments read so far, so a function is not run with
    // only part of its arguments.
    if (!whole) {
        lua_settop(state, top);
        KYV_LOG_ERROR("Process Lua RPC (rpc id %d): arguments of '%s' cut short, dropped", int32_t(callNumber),
                      name);
        return;
    }
    if (LogCalls()) KYV_LOG_INFO("Process Lua RPC (rpc id %d): %s with %d arguments", int32_t(callNumber), name,
                                 int32_t(count));
    // Passing count relies on each successful read having left exactly one value, nil included.
    // The result can be ignored because RunCall logs the script error and restores the stack
    // itself.
    RunCall(state, top + 1, int(count));
}

} // namespace kyvNet
