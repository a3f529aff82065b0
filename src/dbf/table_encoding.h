#pragma once

#include <optional>
#include <string>

#include "codepage/code_page.h"
#include "dbf/table_reader.h"
#include "platform/host/host_io.h"

namespace korvelin::dbf {

// The code page of an open table's text and why: `--encoding` (given as `option`), else a
// .cpg file beside the table, else the language driver byte, else dBASE 7's driver name,
// else a guess from the bytes of its character fields.
codepage::CodePageChoice ChooseTableEncoding(host::HostIo& io, const std::string& tablePath,
                                             TableReader& reader,
                                             std::optional<codepage::CodePage> option);

}  // namespace korvelin::dbf
