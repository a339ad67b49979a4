#include "reports/reports.hpp"

namespace zelorv::reports {

void register_report(ClassBuilder &) {}

}  // namespace zelorv::reports
