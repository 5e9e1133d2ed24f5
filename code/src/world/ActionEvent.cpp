/*
 * Answers the action event interface with a queue that holds nothing. AllocEvent gives null, Queue
 * passes its record to FreeEvent and returns false, and the count is 0. InitQueue still returns
 * true, while saving and restoring return false and leave the image untouched.
 */
#include "world/ActionEvent.h"

namespace kyv::ai {

bool ActionEvent::InitQueue() { return true; }
void ActionEvent::ClearQueue() {}
void ActionEvent::DestroyQueue() {}
BaseEntity* ActionEvent::FindTarget(const char* name, BaseEntity* activator, BaseEntity* caller) {
    (void)name, (void)activator, (void)caller;
    return nullptr;
}
bool ActionEvent::Queue(ActionEvent* event) {
    FreeEvent(event);
    return false;
}
void ActionEvent::ProcessQueue(float dt) { (void)dt; }
void ActionEvent::Dispatch(const ActionEvent& event) { (void)event; }
FixedString<187> ActionEvent::Describe(const ActionEvent& event) {
    (void)event;
    return {};
}
int32_t ActionEvent::GetQueuedCount() { return 0; }
bool ActionEvent::SaveQueue(BinaryBuffer& image) {
    (void)image;
    return false;
}
bool ActionEvent::RestoreQueue(BinaryBuffer& image) {
    (void)image;
    return false;
}
ActionEvent* ActionEvent::AllocEvent() { return nullptr; }
void ActionEvent::FreeEvent(ActionEvent* event) { (void)event; }

} // namespace kyv::ai
