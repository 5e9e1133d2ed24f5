// The video writer (see VideoGen.h).
#include "tools/videogen/VideoGen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kyv::videogen {

namespace {

// Turns a recipe into a complete video file held in memory, and saves the demo recipe to disk.
// WriteVideo checks the recipe and hands it to a Writer, which opens the encoders, writes the
// container header, then encodes all the sound, then the pictures, then the trailer. Pictures come
// pixel by pixel from PixelAt. Both encoders share one frame and one packet, and Drain moves
// finished packets into the muxer, whose output reaches MemoryFile through the two callbacks. An
// empty result means failure.
constexpr int kIoBufferSize = 65536;

// The muxer writes into memory and seeks back for its index.
struct MemoryFile {
    Bytes bytes;
    // May lie before the end of bytes after a seek back, or past it, since SeekFile sets no upper
    // limit.
    int64_t position = 0;
};

int WritePacket(void* opaque, uint8_t* buffer, int size) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const size_t end = size_t(file->position) + size_t(size);
    // Grows only when the write passes the end, so going back to patch earlier bytes keeps what
    // follows them. With 100 bytes held, 8 bytes written at 40 leave the size at 100; written at
    // 96 they make it 104.
    if (file->bytes.size() < end) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, buffer, size_t(size));
    file->position = int64_t(end);
    return size;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(opaque);
    // The force flag can be combined with any whence value and would make the comparisons below
    // miss.
    whence &= ~AVSEEK_FORCE;
    // A size query, not a seek: the position must stay where it is.
    if (whence == AVSEEK_SIZE) return int64_t(file->bytes.size());
    int64_t target = offset;
    if (whence == SEEK_CUR) target = file->position + offset;
    else if (whence == SEEK_END) target = int64_t(file->bytes.size()) + offset;
    if (target < 0) return AVERROR(EINVAL);
    file->position = target;
    return target;
}

std::string Describe(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

// Everything one write holds.
struct Writer {
    const VideoRecipe& recipe;
    // The I/O context keeps this member's address, so a Writer must stay in place once Write has
    // begun.
    MemoryFile file;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int32_t encodedWidth = 0, encodedHeight = 0;

    explicit Writer(const VideoRecipe& s) : recipe(s) {}
    // Runs after success and after a failure at any step, so each pointer may still be null. The
    // I/O context goes after the format context that points to it.
    ~Writer() {
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (format) avformat_free_context(format);
        if (io) {
            // libavformat may have replaced the buffer it was given, so the context's current one
            // is freed, not the pointer Write allocated.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Used for the first size and again at a size change, hence the release of an earlier encoder
    // first. The format context must already exist, because its flags decide where the codec
    // headers go.
    int OpenVideoEncoder(int32_t width, int32_t height) {
        avcodec_free_context(&video);
        const AVCodec* codec = recipe.codec == VideoCodec::Vp8 ? avcodec_find_encoder_by_name("libvpx")
                                                              : avcodec_find_encoder(AV_CODEC_ID_FFV1);
        if (!codec) return AVERROR_ENCODER_NOT_FOUND;
        video = avcodec_alloc_context3(codec);
        if (!video) return AVERROR(ENOMEM);
        video->width = width;
        video->height = height;
        video->time_base = AVRational{1, recipe.framesPerSecond};
        video->framerate = AVRational{recipe.framesPerSecond, 1};
        // One thread keeps the encoder from splitting its work by the machine's core count.
        video->thread_count = 1;
        if (recipe.codec == VideoCodec::Vp8) {
            video->pix_fmt = AV_PIX_FMT_YUV420P;
            video->bit_rate = 1000000;
            // At most one second between key frames.
            video->gop_size = recipe.framesPerSecond;
            av_opt_set(video->priv_data, "deadline", "realtime", 0);
            av_opt_set_int(video->priv_data, "cpu-used", 8, 0);
        } else {
            video->pix_fmt = AV_PIX_FMT_BGR0;
            // Each lossless frame is a key frame and decodes on its own.
            video->gop_size = 1;
        }
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        encodedWidth = width;
        encodedHeight = height;
        return avcodec_open2(video, codec, nullptr);
    }

    int OpenSoundEncoder() {
        const AVCodec* codec = avcodec_find_encoder_by_name("libvorbis");
        if (!codec) return AVERROR_ENCODER_NOT_FOUND;
        sound = avcodec_alloc_context3(codec);
        if (!sound) return AVERROR(ENOMEM);
        sound->sample_rate = recipe.soundRate;
        sound->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&sound->ch_layout, 1);
        sound->time_base = AVRational{1, recipe.soundRate};
        // With the QSCALE flag below, this asks for variable bit rate at quality 4 in place of a
        // fixed rate.
        sound->global_quality = 4 * FF_QP2LAMBDA;
        sound->flags |= AV_CODEC_FLAG_QSCALE;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return avcodec_open2(sound, codec, nullptr);
    }

    // Takes packets until the encoder wants more input (EAGAIN) or, after a null frame, has given
    // its last (EOF); both count as success.
    int Drain(AVCodecContext* encoder, AVStream* stream) {
        for (;;) {
            const int code = avcodec_receive_packet(encoder, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return 0;
            if (code < 0) return code;
            // Encoder ticks become stream ticks, which the muxer may have changed while writing
            // the header. At 25 frames per second, frame 10 in a stream of 1/1000 s ticks becomes
            // 400.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the same one can be
            // filled again.
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) return written;
        }
    }

    int EncodeVideoFrame(int32_t index) {
        // With resizeFrame 30, frames 0 to 29 keep the recipe's size and 30 onwards take the new
        // one. An FFV1 recipe ignores the setting.
        const bool resized = recipe.resizeFrame >= 0 && index >= recipe.resizeFrame && recipe.codec == VideoCodec::Vp8;
        const int32_t width = resized ? recipe.resizeWidth : recipe.width;
        const int32_t height = resized ? recipe.resizeHeight : recipe.height;
        if (width != encodedWidth || height != encodedHeight) {
            // The old encoder's last packets first, then a new one (its first
            // frame a key frame of the new size).
            avcodec_send_frame(video, nullptr);
            if (int code = Drain(video, videoStream); code < 0) return code;
            if (int code = OpenVideoEncoder(width, height); code < 0) return code;
        }
        // The encoder may still hold the previous picture's buffer, so each frame gets a new one
        // instead of being drawn over.
        av_frame_unref(frame);
        frame->format = video->pix_fmt;
        frame->width = width;
        frame->height = height;
        if (int code = av_frame_get_buffer(frame, 0); code < 0) return code;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t c = PixelAt(recipe, index, x, y, width, height);
                const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
                if (recipe.codec == VideoCodec::Ffv1) {
                    // Rows are linesize bytes apart, which can be more than width * 4 because of
                    // padding.
                    uint8_t* p = frame->data[0] + size_t(y) * size_t(frame->linesize[0]) + size_t(x) * 4u;
                    p[0] = uint8_t(b);
                    p[1] = uint8_t(g);
                    p[2] = uint8_t(r);
                    p[3] = 0xFF;
                    continue;
                }
                // Integer RGB to limited-range YUV, where luma runs from 16 for black to 235 for
                // white. Pure red gives (66 * 255 + 128) / 256 + 16 = 82.
                frame->data[0][y * frame->linesize[0] + x] = uint8_t((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
                // The chroma planes have half the width and height. Each 2 x 2 block takes its
                // chroma from its top left pixel, without averaging.
                if ((x % 2) == 0 && (y % 2) == 0) {
                    frame->data[1][(y / 2) * frame->linesize[1] + x / 2] =
                        uint8_t((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
                    frame->data[2][(y / 2) * frame->linesize[2] + x / 2] =
                        uint8_t((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
                }
            }
        }
        // Counts from the start of the video, not of the current encoder, so time runs on across a
        // size change.
        frame->pts = index;
        if (int code = avcodec_send_frame(video, frame); code < 0) return code;
        return Drain(video, videoStream);
    }

    int EncodeSound() {
        // The tone lasts as long as the pictures: 75 frames at 25 per second and 44100 Hz make
        // 132300 samples.
        const int64_t total =
            int64_t(std::llround(double(recipe.frameCount) / recipe.framesPerSecond * recipe.soundRate));
        // The encoder sets frame_size when it opens; 0 means it takes any length. In steps of
        // 1024, the 132300 samples end with a short block of 204.
        const int step = sound->frame_size > 0 ? sound->frame_size : 1024;
        for (int64_t at = 0; at < total; at += step) {
            av_frame_unref(frame);
            frame->format = sound->sample_fmt;
            frame->sample_rate = sound->sample_rate;
            frame->nb_samples = int(std::min<int64_t>(step, total - at));
            av_channel_layout_copy(&frame->ch_layout, &sound->ch_layout);
            if (int code = av_frame_get_buffer(frame, 0); code < 0) return code;
            auto* out = reinterpret_cast<float*>(frame->data[0]);
            // The phase comes from the absolute sample number, so the sine has no jump between
            // blocks.
            for (int i = 0; i < frame->nb_samples; ++i)
                out[i] = recipe.toneAmplitude * float(std::sin(2.0 * M_PI * recipe.toneHz * double(at + i) / recipe.soundRate));
            frame->pts = at;
            if (int code = avcodec_send_frame(sound, frame); code < 0) return code;
            if (int code = Drain(sound, soundStream); code < 0) return code;
        }
        avcodec_send_frame(sound, nullptr);
        return Drain(sound, soundStream);
    }

    Bytes Write(std::string* error) {
        auto fail = [&](const char* what, int code) {
            if (error) *error = Describe(what, code);
            return Bytes{};
        };
        const bool webm = recipe.codec == VideoCodec::Vp8;
        int code = avformat_alloc_output_context2(&format, nullptr, webm ? "webm" : "matroska", nullptr);
        if (code < 0) return fail("output", code);
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &file, nullptr, &WritePacket, &SeekFile) : nullptr;
        if (!io) {
            av_free(buffer);
            return fail("output", AVERROR(ENOMEM));
        }
        format->pb = io;
        // Keeps the muxer from writing varying data such as random ids, so equal recipes can give
        // equal files.
        format->flags |= AVFMT_FLAG_BITEXACT;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!frame || !packet) return fail("frames", AVERROR(ENOMEM));

        if (recipe.withVideo) {
            // The encoder opens before its stream is described, since opening produces the codec
            // headers that are copied into codecpar and then into the file header.
            if ((code = OpenVideoEncoder(recipe.width, recipe.height)) < 0) return fail("video encoder", code);
            videoStream = avformat_new_stream(format, nullptr);
            if (!videoStream) return fail("video stream", AVERROR(ENOMEM));
            videoStream->time_base = video->time_base;
            if ((code = avcodec_parameters_from_context(videoStream->codecpar, video)) < 0)
                return fail("video stream", code);
        }
        if (recipe.toneHz > 0.0) {
            if ((code = OpenSoundEncoder()) < 0) return fail("sound encoder", code);
            soundStream = avformat_new_stream(format, nullptr);
            if (!soundStream) return fail("sound stream", AVERROR(ENOMEM));
            soundStream->time_base = sound->time_base;
            if ((code = avcodec_parameters_from_context(soundStream->codecpar, sound)) < 0)
                return fail("sound stream", code);
        }
        if ((code = avformat_write_header(format, nullptr)) < 0) return fail("header", code);
        // All sound is encoded before the first picture, so ordering the two streams by time is
        // left to the interleaved write.
        if (soundStream && (code = EncodeSound()) < 0) return fail("sound", code);
        if (videoStream) {
            for (int32_t i = 0; i < recipe.frameCount; ++i)
                if ((code = EncodeVideoFrame(i)) < 0) return fail("video frame", code);
            // A null frame ends the input, and the encoder then releases the packets it still
            // holds.
            avcodec_send_frame(video, nullptr);
            if ((code = Drain(video, videoStream)) < 0) return fail("video frame", code);
        }
        if ((code = av_write_trailer(format)) < 0) return fail("trailer", code);
        // Bytes still in the I/O buffer must reach file.bytes before it is moved out.
        avio_flush(io);
        return std::move(file.bytes);
    }
};

} // namespace

uint32_t PixelAt(const VideoRecipe& recipe, int32_t frame, int32_t x, int32_t y, int32_t width, int32_t height) {
    uint32_t colour = 0xFF000000u;
    if (!recipe.colours.empty()) {
        // With three colours and 25 frames per field, frame 30 falls in field 1 and shows the
        // second colour; frame 75 would start over with the first.
        const int32_t field = recipe.fieldFrames > 0 ? frame / recipe.fieldFrames : 0;
        colour = recipe.colours[size_t(field) % recipe.colours.size()];
    }
    if (recipe.movingSquare && recipe.frameCount > 0) {
        const int32_t side = std::max(2, height / 10);
        // Runs from the left edge on the first frame to the right edge on the last. At 640 x 360
        // with 75 frames the side is 36, so left is 302 at frame 37 and 604 at frame 74. The max
        // avoids dividing by zero for a single frame, and the 64-bit product avoids overflow.
        const int32_t left = int32_t(int64_t(width - side) * frame / std::max(1, recipe.frameCount - 1));
        const int32_t top = (height - side) / 2;
        if (x >= left && x < left + side && y >= top && y < top + side) colour = 0xFFFFFFFFu;
    }
    return colour;
}

Bytes WriteVideo(const VideoRecipe& recipe, std::string* error) {
    // A recipe without pictures needs a tone. The frame and sample rates must be positive in
    // either case, as both are divisors or time bases.
    if ((recipe.withVideo && (recipe.width <= 0 || recipe.height <= 0 || recipe.frameCount <= 0)) ||
        recipe.framesPerSecond <= 0 || (!recipe.withVideo && recipe.toneHz <= 0.0) || recipe.soundRate <= 0) {
        if (error) *error = "the description makes no video";
        return {};
    }
    // The encoders' banners stay out of the tool's and the tests' output.
    av_log_set_level(AV_LOG_ERROR);
    Writer writer(recipe);
    return writer.Write(error);
}

VideoRecipe DemoVideoRecipe() { return VideoRecipe{}; }

bool WriteDemoData(const std::string& dataFolder, std::string* error) {
    const Bytes bytes = WriteVideo(DemoVideoRecipe(), error);
    // Returns before the file is opened, so a failed encode leaves an earlier demo file as it was.
    if (bytes.empty()) return false;
    const std::filesystem::path path = std::filesystem::path(dataFolder) / "videos" / "demo.webm";
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Also catches a folder that could not be created: the open fails then, and the stream stays
    // failed through the write.
    if (!out) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace kyv::videogen
