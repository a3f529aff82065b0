#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/host/host_io.h"

namespace korvelin::exporter {

// Reads the workbook `path` back, as far as its sheets go: each sheet's XML (the zip members
// xl/worksheets/sheetN.xml, in order) must inflate whole, end its worksheet and hold
// `rows[N - 1]` rows. The library assembles a sheet from temporary files whose failed writes it
// does not notice, so a full or limited disk can leave a workbook that opens with rows lost;
// this is what tells. Empty when the workbook is whole, else what is wrong with it; throws
// OutputError when it cannot be read.
std::string CheckSheets(host::HostIo& io, const std::string& path,
                        std::span<const std::uint64_t> rows);

}  // namespace korvelin::exporter
