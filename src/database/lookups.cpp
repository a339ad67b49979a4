#include "database/database.hpp"

namespace zelorv::database {

void register_lookups(ClassBuilder &) {}

}  // namespace zelorv::database
