// Fuzz target: the image readers (DDS, TGA, BMP, PNG, JPG). Each input is
// read for its header and loaded as the game loads textures: on the recording
// device, as a texture of the kind its header names, once as the file has it
// and, for a 2-D image, once more converted to A8R8G8B8 with a colour key and
// a full mip chain. A file whose header fits the device is also decoded on
// its own, and a file that decodes must have a header that reads.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxImage.h"
#include "platform/gfx/RecordingDevice.h"

namespace fuzz_image {

using namespace kyv;
using namespace kyv::gfx;

Device* OpenDevice() {
    fuzz::Setup();
    Object* object = CreateObject(DeviceKind::Recording);
    if (object == nullptr) std::abort();
    PresentParams pp;
    Device* device = nullptr;
    if (object->CreateDevice(nullptr, 0, &pp, &device) != kOk) std::abort();
    return device;
}

void Done(RefCounted* resource) {
    if (resource) resource->Release();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Device* const device = OpenDevice();

    static const Caps caps = [] {
        Caps c;
        device->GetDeviceCaps(&c);
        return c;
    }();
    fuzz::Reached();
    ImageInfo info;
    if (Failed(GetImageInfoFromFileInMemory(data, size, &info))) {
        ImageData image;
        if (DecodeImageFile(data, size, &image) == kOk) std::abort(); // a file that decodes has a header
        return 0;
    }
    // DecodeImageFile knows no device, so only a size the device holds is
    // decoded here; the texture loads below must refuse larger ones themselves.
    const uint32_t edge = info.resourceType == ResourceType::VolumeTexture ? caps.maxVolumeExtent : caps.maxTextureWidth;
    if (info.width <= edge && info.height <= edge && info.depth <= edge) {
        ImageData image;
        if (DecodeImageFile(data, size, &image) == kOk) {
            for (const std::vector<uint8_t>& level : image.levels) {
                volatile uint8_t last = level.empty() ? 0 : level.back();
                (void)last;
            }
        }
    }

    switch (info.resourceType) {
    case ResourceType::CubeTexture: {
        CubeTexture* cube = nullptr;
        CreateCubeTextureFromFileInMemoryEx(device, data, size, kDefault, kDefault, 0, Format::Unknown, Pool::Managed,
                                            FILTER_Triangle, FILTER_Box, 0, nullptr, &cube);
        Done(cube);
        break;
    }
    case ResourceType::VolumeTexture: {
        VolumeTexture* volume = nullptr;
        CreateVolumeTextureFromFileInMemoryEx(device, data, size, kDefault, kDefault, kDefault, kDefault, 0,
                                              Format::Unknown, Pool::Managed, FILTER_Triangle, FILTER_Box, 0,
                                              nullptr, &volume);
        Done(volume);
        break;
    }
    default: {
        Texture* texture = nullptr;
        CreateTextureFromFileInMemoryEx(device, data, size, kDefault, kDefault, kFromFile, 0, Format::Unknown,
                                        Pool::Managed, FILTER_None, FILTER_None, 0, nullptr, &texture);
        Done(texture);
        texture = nullptr;
        CreateTextureFromFileInMemoryEx(device, data, size, kDefaultNonPow2, kDefaultNonPow2, kDefault, 0,
                                        Format::A8R8G8B8, Pool::Managed, FILTER_Triangle, FILTER_Box, 0xFF000000u,
                                        nullptr, &texture);
        Done(texture);
        break;
    }
    }
    AsRecording(device)->ClearCalls();
    return 0;
}

} // namespace fuzz_image
