#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvelin::exporter {

// Whether an output names a PostgreSQL server: a libpq URI, postgresql:// or postgres://.
bool IsServerUri(std::string_view output);
// Whether the URI holds a password (user:secret@, or a parameter password=...).
bool HoldsPassword(std::string_view uri);
// The URI for messages: without the password of its user part and without parameters that
// name a password.
std::string RedactedUri(std::string_view uri);

// What the server (or libpq) said when a statement failed: its message with detail and hint,
// and the line of the COPY data it names, or 0.
struct PgsqlFailure {
  std::string message;
  std::uint64_t line = 0;
  std::string state;  // SQLSTATE, when the server gave one
};

// The host's errno nearest a failure, for the error number: EEXIST for a table that exists,
// EACCES for a refused login or right, ENOSPC for a full disk, else 0.
int ErrnoOf(const PgsqlFailure& failure);

// One connection to a PostgreSQL server, for the tables of one run. libpq reads the URI
// (host, port, user, database, options) and the password from ~/.pgpass or PGPASSWORD; the
// client encoding is UTF-8 and strings are standard. Made by ConnectPgsql
// (loaded_modules.h): libpq lives in the pgsql module, export/libpq/.
class PgsqlConnection {
 public:
  virtual ~PgsqlConnection() = default;

  // The URI without its password.
  virtual const std::string& Name() const = 0;
  virtual bool Usable() const = 0;

  // Runs one statement (or a COPY FROM STDIN, which leaves the connection taking its data).
  virtual std::optional<PgsqlFailure> Execute(const std::string& sql) = 0;
  virtual std::optional<PgsqlFailure> CopyData(std::string_view rows) = 0;
  // Ends the COPY; with `abandon`, the server undoes it with that message.
  virtual std::optional<PgsqlFailure> EndCopy(const char* abandon = nullptr) = 0;
};

}  // namespace korvelin::exporter
