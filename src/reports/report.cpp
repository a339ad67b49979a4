#include "reports/reports.hpp"

namespace zelorv::reports {

void register_report(ClassBuilder &report) { register_eo_results(report); }

}  // namespace zelorv::reports
