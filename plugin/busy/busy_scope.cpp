#include "busy/busy_indicator.h"

namespace irvane {

TAnimationThread *BusyIndicator = nullptr;

BusyScope::BusyScope(uint32_t barcolour) { (void)barcolour; }

BusyScope::~BusyScope() { Stop(); }

void BusyScope::Stop() { thread_ = nullptr; }

} // namespace irvane
