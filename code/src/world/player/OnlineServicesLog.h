#pragma once
// The online layer's log lines (source "SteamServices").
#include "core/Log.h"

#define ONLINE_LOG_ERROR(...) ::kyv::LogPrint("SteamServices", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)
#define ONLINE_LOG_WARNING(...) ::kyv::LogPrint("SteamServices", __LINE__, ::kyv::LOG_WARNING, __VA_ARGS__)
