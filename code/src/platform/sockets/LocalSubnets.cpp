// Local subnets from the interface list (see LocalSubnets.h).
#include "platform/sockets/LocalSubnets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace kyv::sockets {

bool IsLocalSubnetAddress(uint32_t host) {
    // Loopback is local even where the interface list leaves it out.
    if ((ntohl(host) >> 24) == 127) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool local = false;
    for (const ifaddrs* entry = list; entry != nullptr && !local; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr) continue;
        if (entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0) continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        const uint32_t mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        // A zero mask would take in every address of the internet.
        if (mask == 0) continue;
        local = (host & mask) == (address & mask);
    }
    freeifaddrs(list);
    return local;
}

} // namespace kyv::sockets
