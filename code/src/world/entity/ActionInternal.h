#pragma once
// What the action lists and the action event queue share: their log source.
#include "core/Log.h"

#define ACTION_LOG_ERROR(...) ::kyv::LogPrint("ActionEvent", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)
