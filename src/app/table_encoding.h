#pragma once

#include <optional>
#include <string>

#include "codepage/code_page.h"
#include "dbf/table_header.h"
#include "platform/host/host_io.h"

namespace korvelin::app {

// The code page of a table's text: `option` (--encoding) when given, else the table's .cpg
// file, its language driver byte, its dBASE 7 driver name, or a guess from the text of its
// first records. Every host call goes through `io`.
codepage::CodePageChoice ChooseTableEncoding(host::HostIo& io, const std::string& table,
                                             const dbf::TableHeader& header,
                                             std::optional<codepage::CodePage> option);

}  // namespace korvelin::app
