// Fuzz target: motor sound descriptions. Each input is a script that defines
// a table `M`, run on a freshly started script server under an instruction
// budget; MotorSound::Load reads `M`, then the motor runs a few frames
// through gear changes without a sound system. Checks: the sample counts
// stay within 0..5, a failed load leaves the motor reset, every loaded band
// has a finite start and length and a positive natural speed, the range is
// upward, the position stays within 0..1, and the script stack is left as
// it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/Timer.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/vehicles/MotorSound.h"

namespace fuzz_motorsound {

using namespace kyv;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckSet(const ai::MotorSound::SampleSet& set) {
    Check(set.count >= 0 && set.count <= ai::MotorSound::kMaxSamples);
    for (int32_t i = 0; i < set.count; ++i) {
        Check(std::isfinite(set.start[i]) && std::isfinite(set.length[i]));
        Check(std::isfinite(set.natural[i]) && set.natural[i] > 0.0f);
        Check(set.names[i].Length() <= 35);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    lua_State* state = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    const int top = lua_gettop(state);
    fuzz::Reached();
    GetScriptServer().ExecuteString(text.c_str(), "M");
    {
        ai::MotorSound motor;
        ScriptDict table;
        if (GetScriptServer().GetGlobals().GetTable("M", table)) {
            const bool loaded = motor.Load(table, "M");
            CheckSet(motor.GetOnLoad());
            CheckSet(motor.GetOffLoad());
            if (!loaded) {
                Check(motor.GetOnLoad().count == 0 && motor.GetOffLoad().count == 0);
                Check(motor.GetNameIndex() == -1 && motor.GetMaxRpm() == 10000.0f);
            } else {
                Check(motor.GetMinRpm() >= 0.0f && motor.GetMaxRpm() > motor.GetMinRpm());
                Check(std::isfinite(motor.GetMaxRpm()));
            }
            GetGameTimer().SetDelta(0.05f);
            const int32_t gears[] = {0, 1, 5, 2, 6, -1, 3};
            for (int frame = 0; frame < 40; ++frame) {
                motor.Update(gears[frame % 7], Vec3{}, float(frame % 11) / 8.0f, frame % 5, frame % 2 == 0,
                             frame % 3 == 0, 1.0f);
                Check(motor.GetPosition() >= 0.0f && motor.GetPosition() <= 1.0f);
                Check(motor.GetLoadFactor() >= 1.0f && motor.GetLoadFactor() <= 1.2f);
            }
            GetGameTimer().SetDelta(0.0f);
        }
    }
    Check(lua_gettop(state) == top);
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_motorsound
