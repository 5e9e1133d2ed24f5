#pragma once
// Logging: one call, LogPrint, formats a message once and hands it to up to
// 20 log targets, each accepting a mask of levels.
#include <cstdint>

namespace kyv {

enum LogLevel : uint32_t {
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARNING = 4,
    LOG_ERROR = 8,
    LOG_FATAL = 16,
    LOG_CONSOLE = 32,
};

void LogPrint(const char* file, int line, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void ConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kyv

#define KYV_LOG(level, ...) ::kyv::LogPrint(__FILE__, __LINE__, (level), __VA_ARGS__)
#define KYV_LOG_DEBUG(...) KYV_LOG(::kyv::LOG_DEBUG, __VA_ARGS__)
#define KYV_LOG_INFO(...) KYV_LOG(::kyv::LOG_INFO, __VA_ARGS__)
#define KYV_LOG_WARNING(...) KYV_LOG(::kyv::LOG_WARNING, __VA_ARGS__)
#define KYV_LOG_ERROR(...) KYV_LOG(::kyv::LOG_ERROR, __VA_ARGS__)
#define KYV_LOG_FATAL(...) KYV_LOG(::kyv::LOG_FATAL, __VA_ARGS__)
