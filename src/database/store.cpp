#include "database/database.hpp"

namespace zelorv::database {

void register_store(ClassBuilder &) {}

}  // namespace zelorv::database
