// RuvoReport: stored EO results and report rows.
#pragma once

#include "module/classes.hpp"

namespace zelorv::reports {

void register_report(ClassBuilder &report);

}  // namespace zelorv::reports
