#include "capability/capability.hpp"

namespace zelorv::capability {

void register_eo(ClassBuilder &) {}

}  // namespace zelorv::capability
