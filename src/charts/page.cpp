#include "charts/charts.hpp"

namespace zelorv::charts {

void register_page(ClassBuilder &) {}

}  // namespace zelorv::charts
