#include "net/BitStreamDelta.h"

namespace kyvNet {

void BitStreamDelta::WriteU8(uint8_t value) { (void)value; }
void BitStreamDelta::WriteU16(uint16_t value) { (void)value; }
void BitStreamDelta::WriteU32(uint32_t value) { (void)value; }
void BitStreamDelta::WriteF32(float value) { (void)value; }
void BitStreamDelta::WriteBool(bool value) { (void)value; }
void BitStreamDelta::WriteString(const char* text) { (void)text; }
void BitStreamDelta::WriteCompressedVec3(const kyv::Vec3& v) { (void)v; }
void BitStreamDelta::WriteCompressedQuat(const kyv::Quat& q) { (void)q; }
uint8_t BitStreamDelta::ReadU8() { m_failed = true; return 0; }
uint16_t BitStreamDelta::ReadU16() { m_failed = true; return 0; }
uint32_t BitStreamDelta::ReadU32() { m_failed = true; return 0; }
float BitStreamDelta::ReadF32() { m_failed = true; return 0.0f; }
bool BitStreamDelta::ReadBool() { m_failed = true; return false; }
void BitStreamDelta::ReadString(char* buffer) { m_failed = true; if (buffer) buffer[0] = '\0'; }
kyv::Vec3 BitStreamDelta::ReadCompressedVec3() { m_failed = true; return {}; }
kyv::Quat BitStreamDelta::ReadCompressedQuat() { m_failed = true; return {}; }
void BitStreamDelta::OnWriteFailed() {}
void BitStreamDelta::OnReadFailed() {}

} // namespace kyvNet
