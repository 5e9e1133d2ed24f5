#pragma once
// Cursor resources for the cursor tests: a cursor block read into a CURSOR
// resource of the UI manager (its frame textures must be entered first).
#include <gtest/gtest.h>

#include <cstring>

#include "core/Lexan.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv::test {

// The handle of the new CURSOR resource read from block, or -1.
inline int32_t AddCursorResource(UiResourceManager& resources, const char* block) {
    Cursor* cursor = new Cursor(&resources);
    Lexan lexan;
    const bool read = lexan.LoadMemory(block, std::strlen(block), "cursor") && cursor->Load(lexan);
    EXPECT_TRUE(read) << block;
    if (!read) {
        delete cursor;
        return kUiNoResource;
    }
    UiResourceCursor* resource = new UiResourceCursor();
    resource->SetName(cursor->GetName());
    resource->SetResourceType(int32_t(kUiResCursor));
    resource->SetCursor(cursor);
    int32_t handle = kUiNoResource;
    if (!resources.RegisterResource(resource, -1, &handle)) {
        ADD_FAILURE() << "not entered: " << block;
        delete resource;
        return kUiNoResource;
    }
    return handle;
}

} // namespace kyv::test
