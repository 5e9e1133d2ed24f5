#pragma once
// Whether an IPv4 address lies in one of this machine's own subnets: the
// LAN locator answers only such sources. Main thread only.
#include <cstdint>

namespace kyv::sockets {

// True when host (network byte order) is in 127.0.0.0/8 or in the subnet
// (address & netmask; a zero netmask is ignored) of an IPv4 address of one
// of this machine's interfaces that are up. False for anything else, and
// for all but loopback when the interfaces cannot be listed.
bool IsLocalSubnetAddress(uint32_t host);

} // namespace kyv::sockets
