/*
 * Turns stored runs into Write calls: BeginStored, which must come first, sizes one row of values
 * that WriteRun refills per chosen record.
 */
#include "export/record_writer.h"

namespace korvelin::exporter {

void RecordWriter::BeginStored(std::span<const dbf::FieldInfo> fields,
                               std::span<const dbf::Codec> /*codecs*/,
                               std::size_t /*recordLength*/) {
  values_.resize(fields.size());
  Begin(fields);
}

bool RecordWriter::WriteRun(const StoredRun& run, ValueSource& source, std::uint64_t& written) {
  std::uint32_t number = run.firstNumber;
  // Skipped records advance the number too: if firstNumber is 5 and that record is skipped, the
  // next is 6.
  for (std::size_t at = 0; at < run.records.size(); at += run.recordLength, ++number) {
    const std::span<const std::uint8_t> record = run.records.subspan(at, run.recordLength);
    if (!Chosen(run.deleted, record[0])) continue;
    for (std::size_t k = 0; k < values_.size(); ++k) {
      // Leaving before Write keeps a half-decoded row out of the output.
      if (!source.Decode(record, number, k, values_[k])) return false;
    }
    recordNumber_ = number;
    Write(record[0] == '*', values_);
    ++written;
  }
  return true;
}

}  // namespace korvelin::exporter
