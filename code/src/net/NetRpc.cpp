// Remote calls between the server's and the clients' scripts.
#include "net/NetworkSystem.h"

#include "net/BitStream.h"

namespace kyvNet {

bool NetworkSystem::ServerLuaRpc(const kyv::ScriptDict&, int32_t) { return false; }
bool NetworkSystem::ClientLuaRpc(const kyv::ScriptDict&) { return false; }
bool NetworkSystem::ServerLuaRpcEx(kyv::ScriptCall&) { return false; }
bool NetworkSystem::ClientLuaRpcEx(kyv::ScriptCall&) { return false; }
void NetworkSystem::ProcessRpc(BitStream&) {}
void NetworkSystem::ProcessLuaRpc(BitStream&) {}

} // namespace kyvNet
