// Web-service parts of the driver until the client proxy is in the tree.
#include "driver/halvex_models.h"

int CHalvexBase::Connect(unsigned) { return rc(ResultCode::CommunicationError); }
int CHalvexBase::GetConfigInfo(char*, int, int*) { return rc(ResultCode::NotImplemented); }
void CHalvexBase::DestroyMainProxy() {}
void CHalvexBase::EnsureMainProxy(const std::string&, const std::string&) {}
void CHalvexBase::PrepareMainProxy() {}
bool CHalvexBase::FetchPtzDomeId() { return false; }
int CHalvexBase::PTZTakeControl() { return rc(ResultCode::NotImplemented); }
void CHalvexAnalytic::DestroyEventProxy() {}
