#include "charts/charts.hpp"

namespace zelorv::charts {

void register_draw(ClassBuilder &) {}

}  // namespace zelorv::charts
