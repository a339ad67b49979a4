#include "charts/charts.hpp"

namespace zelorv::charts {

void register_overlays(ClassBuilder &) {}

}  // namespace zelorv::charts
