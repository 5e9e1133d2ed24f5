#include "net/BitStream.h"

namespace kyvNet {

CompressedVec3 CompressedVec3::Pack(const kyv::Vec3& v) { (void)v; return {}; }
kyv::Vec3 CompressedVec3::Unpack() const { return {}; }
CompressedQuat CompressedQuat::Pack(const kyv::Quat& q) { (void)q; return {}; }
kyv::Quat CompressedQuat::Unpack() const { return {}; }
uint16_t QuantiseUnit(float v) { (void)v; return 0; }
float UnquantiseUnit(uint16_t q) { (void)q; return 0.0f; }

BitStream::BitStream() = default;
BitStream::BitStream(const uint8_t* data, uint32_t byteCount) { (void)data; (void)byteCount; }
BitStream::BitStream(CallerBuffer, uint8_t* buffer, uint32_t byteCount) { (void)buffer; (void)byteCount; }
BitStream::~BitStream() = default;
void BitStream::Reset() {}
void BitStream::Reserve(int32_t bits) { (void)bits; }
void BitStream::WriteBool(bool value) { (void)value; }
void BitStream::WriteZeroBit() {}
void BitStream::WriteOneBit() {}
void BitStream::WriteU8(uint8_t value) { (void)value; }
void BitStream::WriteU16(uint16_t value) { (void)value; }
void BitStream::WriteU32(uint32_t value) { (void)value; }
void BitStream::WriteF32(float value) { (void)value; }
void BitStream::WriteU64(uint64_t value) { (void)value; }
void BitStream::WriteBits(const void* buffer, int32_t bits) { (void)buffer; (void)bits; }
void BitStream::WriteString(const char* text, int32_t maximum) { (void)text; (void)maximum; }
void BitStream::WriteCompressedVec3(const kyv::Vec3& v) { (void)v; }
void BitStream::WriteCompressedQuat(const kyv::Quat& q) { (void)q; }
void BitStream::WriteTransform(const kyv::Matrix4& m) { (void)m; }
bool BitStream::ReadBits(void* buffer, int32_t bits) { (void)buffer; (void)bits; return false; }
bool BitStream::ReadBool() { return false; }
uint64_t BitStream::ReadU64() { return 0; }
bool BitStream::ReadU8Checked(uint8_t& out) { (void)out; return false; }
bool BitStream::ReadU16Checked(uint16_t& out) { (void)out; return false; }
bool BitStream::ReadU32Checked(uint32_t& out) { (void)out; return false; }
bool BitStream::ReadF32Checked(float& out) { (void)out; return false; }
bool BitStream::ReadString(char* buffer, int32_t maximum) { if (buffer && maximum > 0) buffer[0] = '\0'; return false; }
kyv::Vec3 BitStream::ReadCompressedVec3() { return {}; }
kyv::Quat BitStream::ReadCompressedQuat() { return {}; }
kyv::Matrix4 BitStream::ReadTransform() { return kyv::Matrix4::Identity(); }
bool BitStream::PeekBitUnchecked() { return false; }
int32_t BitStream::CopyOut(uint8_t* buffer) const { (void)buffer; return 0; }
uint8_t* BitStream::CopyOutNew(int32_t& bits) const { bits = 0; return nullptr; }

} // namespace kyvNet
