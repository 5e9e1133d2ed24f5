// The camera recorder.
#include "cameras/CameraRecorder.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "render/Camera.h"

namespace kyv {

namespace {

// Samples the current camera's pose while recording and writes the result as a camera file that
// AnimatedCamera can read. StartRecording stores the start pose and sets the clocks; kernel update
// events then drive Sample, which appends keys to a chain of fixed-size blocks, newest first.
// StopRecording turns the chain into one record, saves it and frees the blocks. Sampling, counting
// and writing share one rule: m_blockFill counts the keys of the newest block, and the older
// blocks are full. The Put helpers emit the lowest byte first whatever the host's byte order.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int32_t shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

void PutF32(std::vector<uint8_t>& out, float value) { PutU32(out, std::bit_cast<uint32_t>(value)); }

void PutVec3(std::vector<uint8_t>& out, const Vec3& value) {
    PutF32(out, value.x);
    PutF32(out, value.y);
    PutF32(out, value.z);
}

} // namespace

CameraRecorder::CameraRecorder() {
    Kernel* kernel = GetKernel();
    if (!kernel) return;
    // The index is kept for the destructor; a negative one means the recorder was not registered.
    m_moduleIndex = kernel->AddModule(this);
    // A reused slot keeps its last module's flag: the update event must come.
    if (m_moduleIndex >= 0) kernel->EnableModule(m_moduleIndex, true);
}

CameraRecorder::~CameraRecorder() {
    if (m_moduleIndex >= 0) {
        // The kernel is fetched again, since it may be gone by the time the recorder is destroyed.
        if (Kernel* kernel = GetKernel()) {
            kernel->EnableModule(m_moduleIndex, false);
            kernel->RemoveModule(m_moduleIndex);
        }
    }
    // Iteratively: a long recording's chain of blocks would otherwise be
    // freed by one nested destructor call per block.
    while (m_blocks) m_blocks = std::move(m_blocks->older);
}

void CameraRecorder::StartRecording(const char* path) {
    const Camera* camera = GetCurrentCamera();
    if (!camera || !path) return;
    m_path = path;
    m_step = kStep;
    m_header = Header();
    m_header.name = FixedString<31>(m_path.GetBaseName().c_str());
    m_header.position = camera->m_position;
    m_header.target = camera->m_target;
    m_header.up = camera->m_up;
    m_header.fov = camera->m_fov;
    m_header.aspect = camera->m_aspect;
    m_startTime = GetRealTime();
    // The first sample falls one step after the start; the pose at time 0 is the one in the
    // header.
    m_sampleClock = m_startTime;
    m_recording = 1;
}

void CameraRecorder::Sample(float now) {
    if (!m_recording || now - m_sampleClock < m_step) return;
    // Moves on by one step rather than to now, so late updates don't stretch the rate: with a step
    // of 0.1 s, an update at 0.13 s leaves the next sample due at 0.2 s, not 0.23 s. A step that
    // finds no camera is used up without a key.
    m_sampleClock += m_step;
    const Camera* camera = GetCurrentCamera();
    if (!camera) return;
    // A full count also stands for "no block yet", so m_blockFill must equal kBlockSamples
    // whenever the chain is empty. The new block takes ownership of the older ones.
    if (m_blockFill >= kBlockSamples) {
        auto block = std::make_unique<Block>();
        block->older = std::move(m_blocks);
        m_blocks = std::move(block);
        m_blockFill = 0;
    }
    // The key gets the real elapsed time, not the nominal step; StopRecording scales it to the
    // path's length.
    const float time = now - m_startTime;
    m_blocks->position[m_blockFill] = Key{time, camera->m_position};
    m_blocks->target[m_blockFill] = Key{time, camera->m_target};
    m_blocks->up[m_blockFill] = Key{time, camera->m_up};
    ++m_blockFill;
}

bool CameraRecorder::HandleEvent(const KernelEvent& event) {
    if (event.id == EV_UPDATE && m_recording) Sample(GetRealTime());
    return false;
}

int32_t CameraRecorder::GetSampleCount() const {
    if (!m_blocks) return 0;
    int32_t full = 0;
    for (const Block* block = m_blocks->older.get(); block; block = block->older.get()) ++full;
    // Three blocks with 5 keys in the newest give 2 x kBlockSamples + 5.
    return full * kBlockSamples + m_blockFill;
}

void CameraRecorder::StopRecording() {
    m_recording = 0;
    if (!m_blocks) return;
    const int32_t count = GetSampleCount();
    // A sample adds one key to each of the three tracks, so a single count serves them.
    m_header.positionCount = m_header.targetCount = m_header.upCount = count;
    m_header.fovCount = 0;
    m_header.length = GetRealTime() - m_startTime;
    // Restarted and stopped at once, the length is 0: the times stay 0
    // rather than becoming NaN, which no reader would take.
    const float scale = m_header.length > 0.0f ? 1.0f / m_header.length : 0.0f;

    // Oldest block first: the keys go out in recording order.
    std::vector<const Block*> blocks;
    for (const Block* block = m_blocks.get(); block; block = block->older.get()) blocks.insert(blocks.begin(), block);

    std::vector<uint8_t> record;
    // The extra 16 bytes are the four tracks' size words.
    record.reserve(AnimatedCamera::kRecordHeaderSize + 16 + size_t(count) * 3 * AnimatedCamera::kPositionKeySize);
    // Zero-filled, so the name is padded to its fixed width and, at 31 characters at most, stays
    // terminated.
    char name[AnimatedCamera::kNameSize] = {};
    std::memcpy(name, m_header.name.c_str(), m_header.name.Length());
    record.insert(record.end(), name, name + sizeof(name));
    // The order is the file layout: 32 bytes of name, then length at 32, start pose at 36, field
    // of view and aspect at 72, key counts at 80.
    PutF32(record, m_header.length);
    PutVec3(record, m_header.position);
    PutVec3(record, m_header.target);
    PutVec3(record, m_header.up);
    PutF32(record, m_header.fov);
    PutF32(record, m_header.aspect);
    for (int32_t keys : {m_header.positionCount, m_header.targetCount, m_header.upCount, m_header.fovCount})
        PutU32(record, uint32_t(keys));
    // Pads the reserved bytes from 96 to 112 with zeros, so the first size word lands where the
    // reader expects it.
    record.resize(AnimatedCamera::kRecordHeaderSize, 0);
    for (Key(Block::*track)[kBlockSamples] : {&Block::position, &Block::target, &Block::up}) {
        PutU32(record, uint32_t(count) * AnimatedCamera::kPositionKeySize);
        for (size_t b = 0; b < blocks.size(); ++b) {
            // Only the last block in this order, the newest, can be partly filled.
            const int32_t filled = b + 1 == blocks.size() ? m_blockFill : kBlockSamples;
            for (int32_t i = 0; i < filled; ++i) {
                const Key& key = (blocks[b]->*track)[i];
                // Times become fractions of the path: a key at 2 s of an 8 s recording is written
                // as 0.25.
                PutF32(record, key.time * scale);
                PutVec3(record, key.value);
            }
        }
    }
    PutU32(record, 0); // no field-of-view keys

    std::string file = std::string(m_path.c_str()) + ".cam";
    PathString fullPath;
    bool saved = false;
    ChunkFileWriter writer;
    const int32_t chunk = writer.AddChunk(AnimatedCamera::kRecordKind);
    if (chunk >= 0 && writer.WriteChunkData(uint32_t(chunk), uint32_t(record.size()), record.data())) {
        writer.SetTypeName(AnimatedCamera::kFileType);
        writer.SetVersion(AnimatedCamera::kFileVersion);
        // An absolute path (a user-folder file) is written as it is; a data
        // name where the file server keeps (or would keep) that name.
        saved = GetFileServer()->GetFullPath(file.c_str(), fullPath) && writer.Save(fullPath.c_str()) == CHUNKFILE_SAVED;
    }
    while (m_blocks) m_blocks = std::move(m_blocks->older);
    // With the chain empty again, this makes the next sample allocate a block. The keys are gone
    // even when saving failed, so a failed recording cannot be written again.
    m_blockFill = kBlockSamples;
    if (!saved) {
        KYV_LOG_ERROR("CameraRecorder: could not write the recording to '%s'", file.c_str());
        return;
    }
    ConsolePrint("^2Camera recording complete to %s\n", file.c_str());
}

} // namespace kyv
