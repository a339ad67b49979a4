#include "capability/capability.hpp"

namespace zelorv::capability {

void register_sheet(py::module_ &) {}

}  // namespace zelorv::capability
