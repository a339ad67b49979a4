#include "capability/capability.hpp"

namespace zelorv::capability {

void register_clusters(py::module_ &) {}

}  // namespace zelorv::capability
