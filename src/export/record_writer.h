#pragma once

#include <span>

#include "dbf/field_value.h"

namespace korvelin::exporter {

// One output format. The batch command reads a table and hands each record to a writer:
// Begin once with the fields selected for output, in output order (the table's _NullFlags is
// never among them), Write once per record with its deletion flag and one value per field given
// to Begin, in the same order, then Finish after the last record. A writer writes what it is
// given: which records and fields to pass is the caller's choice. Any call may throw
// OutputError (output_file.h); the output is then discarded, never left under its final name.
class RecordWriter {
 public:
  virtual ~RecordWriter() = default;

  // `fields` stays valid until Finish.
  virtual void Begin(std::span<const dbf::FieldInfo> fields) = 0;
  // `values` (and the bytes they view) are valid only during the call.
  virtual void Write(bool deleted, std::span<const dbf::FieldValue> values) = 0;
  // Everything written; for a file, the output stands under its final name when this returns.
  virtual void Finish() = 0;
};

}  // namespace korvelin::exporter
