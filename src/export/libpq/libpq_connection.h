/*
 * Declares the libpq-backed connection, which owns one server session from construction to
 * destruction and reports later failures as return values.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/pgsql_connection.h"

// Declared here so that users of this header need not include libpq's own.
struct pg_conn;

namespace korvelin::exporter {

// PgsqlConnection through libpq: the pgsql module.
class LibpqConnection final : public PgsqlConnection {
 public:
  // Throws OutputError: EACCES when the server refuses the login, else 0.
  explicit LibpqConnection(const std::string& uri);
  ~LibpqConnection() override;
  // A copy would close the same session twice.
  LibpqConnection(const LibpqConnection&) = delete;
  LibpqConnection& operator=(const LibpqConnection&) = delete;

  const std::string& Name() const override { return name_; }
  bool Usable() const override;
  std::optional<PgsqlFailure> Execute(const std::string& sql) override;
  std::optional<PgsqlFailure> CopyData(std::string_view rows) override;
  std::optional<PgsqlFailure> EndCopy(const char* abandon) override;

 private:
  std::optional<PgsqlFailure> ConnectionFailure() const;
  // Reads the results still pending after a COPY and returns the first failure.
  std::optional<PgsqlFailure> Results();

  pg_conn* conn_ = nullptr;
  std::string name_;
};

}  // namespace korvelin::exporter
