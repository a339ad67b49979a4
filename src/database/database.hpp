// Configuration, connection, the embedded monitoring database and OrvStore.
#pragma once

#include "module/classes.hpp"

namespace zelorv::database {

void register_connection(py::module_ &m);           // connect, gethostbyconfig
void register_config_methods(ClassBuilder &store);  // OrvStore.gethostbyconfig, getconfig, ...
void register_store(ClassBuilder &store);           // construction, calling, factories, listings
void register_lookups(ClassBuilder &store);         // getpoid ... getbatchstatusbyid

// The host a store connects to when it is given none: what `gethostbyconfig` (the module function
// or a store's method) returns, refused as connect refuses a host but naming the configuration
// file, since that is where it must be mended.
py::object configured_host(py::handle gethostbyconfig);

// A host written "sqlite:<path>" names an embedded monitoring database file.
bool is_embedded_host(py::handle host);
py::object connect_embedded(py::str host);

}  // namespace zelorv::database
