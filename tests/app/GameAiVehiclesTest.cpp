// The AI service's vehicle names (the completion of veh_drive): the AI
// manager's vehicles in registration order, none without a manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/GameEntities.h"
#include "world/ai/AIManager.h"
#include "world/vehicles/Vehicle.h"

namespace kyv {
namespace {

// The names are copied into the vector behind user, so the list outlives the vehicles they came
// from.
void CollectVehicleName(const char* name, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(name);
}

TEST(GameAiVehiclesTest, VehicleNamesAreTheManagersVehiclesInOrder) {
    std::vector<std::string> names;
    GetGameAiService().ListVehicleNames(&CollectVehicleName, &names);
    EXPECT_TRUE(names.empty()) << "no manager";

    ASSERT_NE(ai::AIManager::Create(), nullptr);
    {
        // Nothing here adds the vehicles to the manager, so construction itself must register
        // them, and the order of these two lines is the expected order of names.
        auto first = std::make_unique<ai::Vehicle>();
        auto second = std::make_unique<ai::Vehicle>();
        first->m_name = "red_truck";
        second->m_name = "blue_truck";
        GetGameAiService().ListVehicleNames(&CollectVehicleName, &names);
        EXPECT_EQ(names, (std::vector<std::string>{"red_truck", "blue_truck"}));
        // Destroying a vehicle has to take it out of the manager's list and leave the other in
        // place.
        first.reset();
        names.clear();
        GetGameAiService().ListVehicleNames(&CollectVehicleName, &names);
        EXPECT_EQ(names, std::vector<std::string>{"blue_truck"});
        // A null visitor must be tolerated.
        GetGameAiService().ListVehicleNames(nullptr, nullptr);
    }
    // The block above has ended, so the vehicles are gone before their manager is.
    ai::AIManager::Destroy();
}

} // namespace
} // namespace kyv
