#pragma once

#include <string>
#include <vector>

#include "dbf/directory_listings.h"
#include "dbf/table_header.h"
#include "platform/host/host_io.h"

namespace korvelin::dbf {

// The long field names of a Visual FoxPro table that belongs to a database container (.DBC,
// itself a table), whose backlink names it. The container is looked for beside the table only,
// by its file name, in any case.
struct LongFieldNames {
  std::vector<std::string> names;  // one per field of the header (_NullFlags: its own), or none
  std::string container;           // the container's path, when found
  std::string problem;             // why there are none, for a warning; empty when none are named
};

// `listings`: the run's, to find the container in.
LongFieldNames ReadLongFieldNames(host::HostIo& io, const std::string& tablePath,
                                  const TableHeader& header, DirectoryListings* listings = nullptr);

}  // namespace korvelin::dbf
