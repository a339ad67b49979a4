#include "charts/charts.hpp"

namespace zelorv::charts {

void register_documents(ClassBuilder &) {}

}  // namespace zelorv::charts
